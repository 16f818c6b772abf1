/*
 * Checks the stored FTP account from the cipher up to the settings in use. The cipher tests
 * compare exact bytes; the fixture tests then go through FTP.cfg in the prepared data folder. The
 * FTP globals are shared by all of them, so tests set a global to a marker value before loading to
 * see that the load really replaced it. A refused file leads to the program defaults and stays on
 * disk as it was.
 */
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/Security.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The first output byte is the start position, so the result is one byte longer than the input and
// DecBytes needs nothing but the key. Positions count from 1 and wrap from 3 back to 1 with this
// key.
TEST(Cipher, ByteExactFromAGivenStart) {
    TASecurity C;
    C.SetKey(QStringLiteral("ABC"));
    // p = 2: 'B' (66); bytes advance p: 2, 3, 1.
    const QByteArray Out = C.EncBytesAt(QByteArray("\x00\x01\xFF", 3), 2);
    EXPECT_EQ(Out, QByteArray("\x02\x44\x47\x41", 4)); // 0+2+66, 1+3+67, 255+1+65 mod 256
    EXPECT_EQ(C.DecBytes(Out), QByteArray("\x00\x01\xFF", 3));
    EXPECT_TRUE(C.EncBytes(QByteArray()).isEmpty());
    // A lone position byte carries no data and decodes to nothing.
    EXPECT_TRUE(C.DecBytes(QByteArray("\x02", 1)).isEmpty());
}

TEST(Cipher, StartPositionStaysInsideTheKey) {
    TASecurity C;
    C.SetKey(ProgramDefaults().CipherKey);
    ASSERT_TRUE(C.HasKey());
    // The start position differs from call to call, so one call would prove little; 500 draws test
    // both ends of the range.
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
        // Path depends on DataDir, which this call sets. A failed ASSERT in SetUp keeps the test
        // body from running with a wrong path.
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ASSERT_TRUE(ProgramDefaults().Loaded) << ProgramDefaults().ErrStr.toStdString();
        Path = DataDir + QStringLiteral("/FTP.cfg");
        // Each test starts without an account file, also after a test that left a broken one.
        QFile::remove(Path);
    }
    QString Path, Err;
};

// Takes the edge cases together: a host of the full 50 characters, a user name with a non-ASCII
// letter and an empty folder.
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
    // The user's length byte is at 52, one field after the host's at 0, and four fields of 52
    // bytes make 208. It counts characters: the name has 18, though UTF-8 would need 19 bytes.
    EXPECT_EQ(First[52], char(FTPUser.size()));
    // The same account gives other bytes on the next save, so files cannot be compared to find out
    // whether two accounts are equal.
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
        EXPECT_FALSE(LoadFTPSettings(Err));
        // The message names the file and says what is used instead.
        EXPECT_TRUE(Err.startsWith(Path)) << Err.toStdString();
        EXPECT_TRUE(Err.contains(QStringLiteral("208 bytes"))) << Err.toStdString();
        EXPECT_TRUE(Err.contains(QStringLiteral("default FTP settings"))) << Err.toStdString();
        EXPECT_EQ(FTPHost, ProgramDefaults().FTPHost) << Size;
        EXPECT_EQ(FTPPassword, QStringLiteral("MQ83TXVR27KB")) << Size;
        EXPECT_EQ(ReadTestFile(Path).size(), Size);
    }
}

// Only a missing file is created on loading, and from the values in use, not from the defaults.
TEST_F(FTPConfig, MissingFileIsWrittenFromCurrentSettings) {
    FTPHost = QStringLiteral("ftp.local.test");
    LoadFTPSettings();
    EXPECT_EQ(ReadTestFile(Path).size(), 208);
    EXPECT_EQ(FTPHost, QStringLiteral("ftp.local.test"));
}

TEST_F(FTPConfig, ControlCharactersAreRefusedWhenSavingAndWhenReading) {
    const TFTPAccount Good{QStringLiteral("ftp.good.test"), QStringLiteral("tech@wqz.example"),
                           QStringLiteral("secret"), QStringLiteral("updates")};
    ASSERT_TRUE(WriteFTPConfigFile(Path, Good, Err));
    const QByteArray Stored = ReadTestFile(Path);
    // The entries put CR, LF, NUL, tab and DEL into different fields. An FTP command ends at its
    // line break, so a name holding one would be sent as two commands. Caption is the field name
    // the message must show.
    const struct {
        const char *Name;
        TFTPAccount Account;
        QString Caption;
    } Cases[] = {
        {"CR LF in the user name",
         {Good.Host, QStringLiteral("tech\r\nMKD injected"), Good.Password, Good.Dir},
         QStringLiteral("FTP User Name")},
        {"LF in the password",
         {Good.Host, Good.User, QStringLiteral("pw\nDELE x"), Good.Dir},
         QStringLiteral("FTP Password")},
        {"NUL in the host",
         {QString(QStringLiteral("ftp")) + QChar(0) + QLatin1Char('x'), Good.User, Good.Password,
          Good.Dir},
         QStringLiteral("FTP Host Name")},
        {"tab in the folder",
         {Good.Host, Good.User, Good.Password, QStringLiteral("a\tb")},
         QStringLiteral("FTP Default Dir")},
        {"DEL in the user name",
         {Good.Host, QStringLiteral("a\x7f"), Good.Password, Good.Dir},
         QStringLiteral("FTP User Name")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Saving: refused, nothing written, and the refused values do not stay in use.
        EXPECT_FALSE(WriteFTPConfigFile(Path, C.Account, Err));
        EXPECT_TRUE(Err.contains(C.Caption)) << Err.toStdString();
        FTPHost = C.Account.Host;
        FTPUser = C.Account.User;
        FTPPassword = C.Account.Password;
        FTPDir = C.Account.Dir;
        // A refused save also puts the stored account back into the globals, which is why the good
        // user and password are expected below.
        EXPECT_FALSE(SaveFTPSettings(Err));
        EXPECT_EQ(ReadTestFile(Path), Stored);
        EXPECT_EQ(FTPUser, Good.User);
        EXPECT_EQ(FTPPassword, Good.Password);

        // Reading a file that holds them (written by some other tool): refused, defaults apply.
        WriteTestFile(Path, EncodeFTPConfig(C.Account));
        TFTPAccount Read;
        EXPECT_FALSE(ReadFTPConfigFile(Path, Read, Err));
        EXPECT_TRUE(Err.contains(QStringLiteral("does not hold valid FTP settings")));
        EXPECT_FALSE(LoadFTPSettings(Err));
        EXPECT_EQ(FTPUser, ProgramDefaults().FTPUser);
        EXPECT_EQ(FTPPassword, ProgramDefaults().FTPPassword);
        // The next case compares against Stored again and expects the good account after its
        // refused save.
        WriteTestFile(Path, Stored);
    }
}

TEST_F(FTPConfig, RandomBytesOfTheRightSizeAreRefused) {
    // The fixed seed makes every run use the same 50 files, so a failing round can be repeated.
    QRandomGenerator Random(208);
    for (int Round = 0; Round < 50; ++Round) {
        QByteArray Bytes(FTPConfigSize, '\0');
        for (char &B : Bytes)
            B = char(Random.bounded(256));
        WriteTestFile(Path, Bytes);
        TFTPAccount Read;
        // The size is right, so the refusal has to come from the content.
        EXPECT_FALSE(ReadFTPConfigFile(Path, Read, Err)) << Round;
        FTPHost = QStringLiteral("changed");
        EXPECT_FALSE(LoadFTPSettings(Err));
        EXPECT_EQ(FTPHost, ProgramDefaults().FTPHost);
        EXPECT_EQ(ReadTestFile(Path), Bytes); // left for the user to replace
    }
}

} // namespace
