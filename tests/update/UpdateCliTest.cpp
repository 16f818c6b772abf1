// plv update check as a user runs it, against the FTPS test server.
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"
#include "tests/update/UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

// A full round trip through the built program: a local FTPS server offers one driver archive, plv
// runs once with the right password and once with a wrong one, and each run is judged by exit
// code, output and the file left in USBDir.
TEST(PlvUpdateCheck, SynchronisesAndReportsFailures) {
    QString ErrStr;
    ASSERT_TRUE(PrepareTestFolders(ErrStr)) << ErrStr.toStdString();
    QTemporaryDir Root;
    TFtpsTestServer Server;
    ASSERT_TRUE(Server.Start(Root.path(), QStringLiteral("tech"), QStringLiteral("secret")))
        << Server.Error.toStdString();
    ASSERT_TRUE(WriteTestZip(Root.filePath(QStringLiteral("QV64ROM.ZIP")),
                             {{QStringLiteral("VDAP.ROM"), "vdap"}}));
    // QFile::copy never overwrites, so a certificate left from an earlier run has to go first or
    // the copy fails.
    QFile::remove(DataDir + QStringLiteral("/FTP-CA.pem"));
    ASSERT_TRUE(QFile::copy(Server.CertFile(), DataDir + QStringLiteral("/FTP-CA.pem")));
    // With the old file gone, finding VDAP.ROM later proves that this run fetched and unpacked it.
    QFile::remove(USBDir + QStringLiteral("/VDAP.ROM"));

    // Each call rewrites FTP.cfg before starting plv, so the password is the only thing that
    // changes between runs. The host is read from FTPHost at call time, so FTPHost must be set
    // before the first call.
    auto Run = [](const QString &Password, QByteArray &Out, QByteArray &Err) {
        TFTPAccount Account;
        Account.Host = FTPHost;
        Account.User = QStringLiteral("tech");
        Account.Password = Password;
        QString WriteErr;
        EXPECT_TRUE(WriteFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Account, WriteErr));
        QProcess P;
        P.setWorkingDirectory(QStringLiteral(PLV_BINARY_DIR));
        P.start(QStringLiteral(PLV_TOOL), {QStringLiteral("update"), QStringLiteral("check")});
        P.waitForFinished(120000);
        Out = P.readAllStandardOutput();
        Err = P.readAllStandardError();
        return P.exitCode();
    };
    // The port is known only once the server has started, so this cannot move above Start.
    FTPHost = QStringLiteral("127.0.0.1:") + QString::number(Server.Port());
    QByteArray Out, Err;
    EXPECT_EQ(Run(QStringLiteral("secret"), Out, Err), 0) << Out.toStdString() << Err.toStdString();
    // The whole output is compared, so one extra line fails. The driver archive is installed
    // without being announced: the text still says that no update was found.
    EXPECT_EQ(Out, "Connecting to Server...\nChecking for Updates...\nNo update found.\n"
                   "No Firmware Updates Found on Site!\n");
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/VDAP.ROM")), "vdap");

    EXPECT_EQ(Run(QStringLiteral("not-it"), Out, Err), 1);
    EXPECT_TRUE(Err.contains("FTP error")) << Err.toStdString();
    // The rejected password must not be echoed on either stream.
    EXPECT_FALSE(Out.contains("not-it") || Err.contains("not-it"));
}

// libcurl is loaded by the first transfer: a libcurl.so.4 that cannot be loaded (here a file
// that is no library, found first through LD_LIBRARY_PATH) leaves every other command working
// and makes the update check fail with a clear message instead of the program not starting.
TEST(PlvUpdateCheck, AnFtpLibraryThatCannotBeLoadedIsReported) {
    QString ErrStr;
    ASSERT_TRUE(PrepareTestFolders(ErrStr)) << ErrStr.toStdString();
    QTemporaryDir Broken;
    QFile Fake(Broken.filePath(QStringLiteral("libcurl.so.4")));
    ASSERT_TRUE(Fake.open(QIODevice::WriteOnly));
    Fake.write("not a library\n");
    Fake.close();
    TFTPAccount Account;
    Account.Host = QStringLiteral("127.0.0.1:9");
    Account.User = QStringLiteral("tech");
    Account.Password = QStringLiteral("secret");
    ASSERT_TRUE(WriteFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Account, ErrStr));
    // Recognisable content, so that the last check can tell an untouched file from a replaced one.
    WriteTestFile(USBDir + QStringLiteral("/VDAP.ROM"), "vdap kept");

    // Starting from the full system environment keeps everything else as usual; insert replaces an
    // LD_LIBRARY_PATH that is already set.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("LD_LIBRARY_PATH"), Broken.path());
    auto Run = [&](const QStringList &Args, QByteArray &Out, QByteArray &Err) {
        QProcess P;
        P.setProcessEnvironment(Env);
        P.setWorkingDirectory(QStringLiteral(PLV_BINARY_DIR));
        P.start(QStringLiteral(PLV_TOOL), Args);
        EXPECT_TRUE(P.waitForFinished(120000));
        Out = P.readAllStandardOutput();
        Err = P.readAllStandardError();
        // A crash becomes -1, so it cannot pass for the exit code 1 expected from a reported
        // failure.
        return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    };
    QByteArray Out, Err;
    // The same broken environment is used here, which shows that starting the program does not
    // need the library.
    EXPECT_EQ(Run({QStringLiteral("--version")}, Out, Err), 0) << Err.toStdString();
    EXPECT_EQ(Out, "plv 2.09\n");
    EXPECT_EQ(Run({QStringLiteral("update"), QStringLiteral("check")}, Out, Err), 1)
        << Out.toStdString() << Err.toStdString();
    // Only the start is compared, which leaves room for further text after the first line.
    EXPECT_TRUE(Err.startsWith("The FTP library (libcurl.so.4) could not be loaded.\n"))
        << Err.toStdString();
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/VDAP.ROM")), "vdap kept");
}
