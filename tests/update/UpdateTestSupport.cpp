/*
 * Builds zip archives with libzip and runs the FTPS server script as a child process for the
 * update tests. Start first stops a server that is still running, creates the certificate only if
 * this object has none yet, and then takes the port from the first line the script prints. The
 * certificate stays in the object's temporary folder, so a restart keeps the same one. Stop sets
 * the port back to 0, which also marks a server that is not running.
 */
#include "tests/update/UpdateTestSupport.h"

#include <QFile>
#include <list>
#include <zip.h>

bool WriteTestZip(const QString &Path, const TZipContent &Entries) {
    QFile::remove(Path);
    int Code = 0;
    zip_t *Zip = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &Code);
    if (!Zip)
        return false;
    std::list<QByteArray> Buffers; // libzip reads them when the archive is closed
    for (const auto &[Name, Bytes] : Entries) {
        const QByteArray RawName = Name.toUtf8();
        if (Name.endsWith(QLatin1Char('/'))) {
            if (zip_dir_add(Zip, RawName.constData(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(Zip);
                return false;
            }
            continue;
        }
        // A std::list never moves its elements, so the pointer handed to libzip stays valid while
        // more entries are added. The 0 in the next call leaves ownership of the bytes here.
        const QByteArray &Data = Buffers.emplace_back(Bytes);
        zip_source_t *Source = zip_source_buffer(Zip, Data.constData(), Data.size(), 0);
        if (!Source || zip_file_add(Zip, RawName.constData(), Source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over the source only when zip_file_add succeeds; after a failure
            // it must be freed here. Freeing null does nothing.
            zip_source_free(Source);
            zip_discard(Zip);
            return false;
        }
    }
    return zip_close(Zip) == 0;
}

bool TFtpsTestServer::Start(const QString &Root, const QString &User, const QString &Password,
                            const QString &CutName, const QStringList &Options) {
    Stop();
    const QString Python = QStringLiteral("/usr/bin/python3");
    const QString Script = QStringLiteral(FTPS_SERVER_SCRIPT);
    if (!QFile::exists(CertFile())) {
        QProcess Make;
        Make.start(Python, {Script, QStringLiteral("make-cert"), FCertDir.path()});
        if (!Make.waitForFinished(60000) || Make.exitCode() != 0) {
            Error = QString::fromUtf8(Make.readAllStandardError());
            return false;
        }
    }
    QStringList Args = {Script,
                        QStringLiteral("serve"),
                        Root,
                        CertFile(),
                        FCertDir.filePath(QStringLiteral("key.pem")),
                        User,
                        Password};
    if (!CutName.isEmpty())
        Args << CutName;
    Args << Options;
    FProcess.start(Python, Args);
    if (!FProcess.waitForStarted(10000)) {
        Error = FProcess.errorString();
        return false;
    }
    QByteArray Line;
    // The line may arrive in pieces, so reading goes on until a newline. The loop also ends when
    // the script exits or stays silent for 30 seconds.
    while (!Line.contains('\n') && FProcess.waitForReadyRead(30000))
        Line += FProcess.readAllStandardOutput();
    FPort = Line.trimmed().toInt();
    // Empty or non-numeric text converts to 0, so one test covers every way of not getting a port.
    // The error text is read before Stop ends the process.
    if (FPort <= 0) {
        Error = QString::fromUtf8(FProcess.readAllStandardError());
        Stop();
        return false;
    }
    return true;
}

void TFtpsTestServer::Stop() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.closeWriteChannel(); // the server ends when its input closes
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    FPort = 0;
}
