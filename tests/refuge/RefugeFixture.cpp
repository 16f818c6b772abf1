/*
 * Builds the state the refuge tests start from and captures results for comparison. Preparation
 * extends the lantern tree first, then empties the refuge store and loads the PI list last. Folder
 * trees become maps, and tool runs become exit codes with output.
 */
#include "tests/refuge/RefugeFixture.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

bool TRefugeFixture::Prepare(TDM &Data) {
    if (!TLanternFixture::Prepare())
        return false;
    // The databases are closed before the store's files are deleted beneath them.
    Data.CloseDBs();
    ClearFolder(RFGSitesDir);
    WriteTestFile(FirmwareDir + QStringLiteral("/QV64RFG.ROM"), "refuge firmware");
    WriteTestFile(FirmwareDir + QStringLiteral("/R_V01_08.TXT"), "refuge release notes");
    FWVerRFG = 1.08;
    // The stock graphics count as copied, so plv leaves the test's sources alone.
    WriteTestFile(CustomDir + QStringLiteral("/GLOAD.DAT"), "stock");
    return Data.LoadPIList(Error);
}

QMap<QString, QByteArray> TreeContent(const QString &Folder) {
    QMap<QString, QByteArray> Out;
    QDirIterator It(Folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        QFile F(Path);
        // Keys are relative and keep their leading slash, as in "/1/SETUP.CFG", so trees in
        // different places compare equal. Unreadable files yield "?".
        Out.insert(Path.mid(Folder.size()),
                   It.fileInfo().isDir() ? QByteArray("<dir>")
                                         : (F.open(QIODevice::ReadOnly) ? F.readAll() : "?"));
    }
    return Out;
}

TToolRun RunTool(const QString &Program, const QStringList &Args) {
    QProcess P;
    P.start(Program, Args);
    P.waitForFinished(120000);
    const QByteArray Out = P.readAllStandardOutput();
    return {P.exitCode(), QString::fromLocal8Bit(Out),
            QString::fromLocal8Bit(P.readAllStandardError()), Out};
}
