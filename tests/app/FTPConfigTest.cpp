#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/Security.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(Cipher, ByteExactFromAGivenStart) {
    TASecurity C;
    C.SetKey(QStringLiteral("ABC"));
    // p = 2: 'B' (66); bytes advance p: 2, 3, 1.
    const QByteArray Out = C.EncBytesAt(QByteArray("\x00\x01\xFF", 3), 2);
    EXPECT_EQ(Out, QByteArray("\x02\x44\x47\x41", 4)); // 0+2+66, 1+3+67, 255+1+65 mod 256
    EXPECT_EQ(C.DecBytes(Out), QByteArray("\x00\x01\xFF", 3));
    EXPECT_TRUE(C.EncBytes(QByteArray()).isEmpty());
    EXPECT_TRUE(C.DecBytes(QByteArray("\x02", 1)).isEmpty());
}

TEST(Cipher, StartPositionStaysInsideTheKey) {
    TASecurity C;
    C.SetKey(ProgramDefaults().CipherKey);
    ASSERT_TRUE(C.HasKey());
    for (int I = 0; I < 500; ++I) {
        const int P = static_cast<unsigned char>(C.EncBytes(QByteArray(1, 'x'))[0]);
        ASSERT_GE(P, 1);
        ASSERT_LE(P, 67);
    }
}

class FTPConfig : public testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ASSERT_TRUE(ProgramDefaults().Loaded) << ProgramDefaults().ErrStr.toStdString();
        Path = DataDir + QStringLiteral("/FTP.cfg");
        QFile::remove(Path);
    }
    QString Path;
};

TEST_F(FTPConfig, RoundTripKeepsFiftyCharactersAndDiffersEachSave) {
    FTPHost = QString(50, QLatin1Char('h'));
    FTPUser = QString::fromUtf8("tech@wqz.example é");
    FTPPassword = QStringLiteral("secret");
    FTPDir = QString();
    ASSERT_TRUE(SaveFTPSettings());
    const QByteArray First = ReadTestFile(Path);
    ASSERT_TRUE(SaveFTPSettings());
    const QByteArray Second = ReadTestFile(Path);
    EXPECT_EQ(First.size(), 208);
    EXPECT_EQ(First[0], char(50));
    EXPECT_EQ(First[52], char(FTPUser.size()));
    EXPECT_NE(First, Second);

    FTPHost = FTPUser = FTPPassword = FTPDir = QStringLiteral("changed");
    LoadFTPSettings();
    EXPECT_EQ(FTPHost, QString(50, QLatin1Char('h')));
    EXPECT_EQ(FTPUser, QString::fromUtf8("tech@wqz.example é"));
    EXPECT_EQ(FTPPassword, QStringLiteral("secret"));
    EXPECT_EQ(FTPDir, QString());
}

TEST_F(FTPConfig, WrongSizesLeaveDefaultsAndTheFileAlone) {
    for (int Size : {0, 207, 209}) {
        WriteTestFile(Path, QByteArray(Size, 'x'));
        FTPHost = QStringLiteral("changed");
        LoadFTPSettings();
        EXPECT_EQ(FTPHost, ProgramDefaults().FTPHost) << Size;
        EXPECT_EQ(FTPPassword, QStringLiteral("MQ83TXVR27KB")) << Size;
        EXPECT_EQ(ReadTestFile(Path).size(), Size);
    }
}

TEST_F(FTPConfig, MissingFileIsWrittenFromCurrentSettings) {
    FTPHost = QStringLiteral("ftp.local.test");
    LoadFTPSettings();
    EXPECT_EQ(ReadTestFile(Path).size(), 208);
    EXPECT_EQ(FTPHost, QStringLiteral("ftp.local.test"));
}

} // namespace
