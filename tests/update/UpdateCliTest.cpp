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

TEST(PlvUpdateCheck, SynchronisesAndReportsFailures) {
    QString ErrStr;
    ASSERT_TRUE(PrepareTestFolders(ErrStr)) << ErrStr.toStdString();
    QTemporaryDir Root;
    TFtpsTestServer Server;
    ASSERT_TRUE(Server.Start(Root.path(), QStringLiteral("tech"), QStringLiteral("secret")))
        << Server.Error.toStdString();
    ASSERT_TRUE(WriteTestZip(Root.filePath(QStringLiteral("QV64ROM.ZIP")),
                             {{QStringLiteral("VDAP.ROM"), "vdap"}}));
    QFile::remove(DataDir + QStringLiteral("/FTP-CA.pem"));
    ASSERT_TRUE(QFile::copy(Server.CertFile(), DataDir + QStringLiteral("/FTP-CA.pem")));
    QFile::remove(USBDir + QStringLiteral("/VDAP.ROM"));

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
    FTPHost = QStringLiteral("127.0.0.1:") + QString::number(Server.Port());
    QByteArray Out, Err;
    EXPECT_EQ(Run(QStringLiteral("secret"), Out, Err), 0) << Out.toStdString() << Err.toStdString();
    EXPECT_EQ(Out, "Connecting to Server...\nChecking for Updates...\nNo update found.\n"
                   "No Firmware Updates Found on Site!\n");
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/VDAP.ROM")), "vdap");

    EXPECT_EQ(Run(QStringLiteral("not-it"), Out, Err), 1);
    EXPECT_TRUE(Err.contains("FTP error")) << Err.toStdString();
    EXPECT_FALSE(Out.contains("not-it") || Err.contains("not-it"));
}
