// Graphical PI records: bytes, defaults, the older-layout upgrade and the file operations.
#include "gpi/GPIRecords.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Reads the two bytes at a byte offset as a little-endian word whatever the byte order of the
// host. It checks no bounds, so Offset + 2 must not exceed the size of Bytes.
quint16 WordAt(const QByteArray &Bytes, int Offset) {
    return qFromLittleEndian<quint16>(Bytes.constData() + Offset);
}

class GPIRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        // The working folder is shared by the tests, and several of them check whether a SETUP.CFG
        // turns up there, so a leftover would give a false result.
        ClearFolder(GPICurrentDir);
        ASSERT_TRUE(Scratch.isValid());
    }
    QString Folder() const { return Scratch.path(); }
    QByteArray Read(const QString &Dir, const QString &Name) {
        return ReadTestFile(Dir + QLatin1Char('/') + Name);
    }
    QTemporaryDir Scratch;
};

TEST_F(GPIRecordsTest, DefaultsHaveTheDocumentedBytes) {
    struct Case {
        bool ChangeOrient, NewOrient;
        quint16 Flags;
    };
    // With FNewOrient false and a change requested, the defaults swap bit 0x0040 for 0x1000,
    // giving 0x9020 in place of 0x8060.
    const Case Cases[] = {{false, true, 0x8060}, {true, true, 0x8060}, {true, false, 0x9020}};
    for (const Case &C : Cases) {
        TGPIRecords R;
        // Data[4] would show at bytes 8 and 9 of CROSS.DAT, so the comparison with 198 zero bytes
        // proves that DefaultSUs clears the codes as well as the settings.
        R.CrossData.Data[4] = 7; // whatever a previous profile held
        R.FChangeOrient = C.ChangeOrient;
        R.FNewOrient = C.NewOrient;
        R.DefaultSUs();
        const QByteArray Setup = Read(GPICurrentDir, QStringLiteral("SETUP.CFG"));
        const QByteArray Old = Read(GPICurrentDir, QStringLiteral("ZR35.DAT"));
        const QByteArray Cross = Read(GPICurrentDir, QStringLiteral("CROSS.DAT"));
        // The sizes are asserted before a word is read, because WordAt would otherwise run past
        // the end of a short file.
        ASSERT_EQ(Setup.size(), 264);
        ASSERT_EQ(Old.size(), 264);
        ASSERT_EQ(Cross, QByteArray(198, '\0'));
        EXPECT_EQ(WordAt(Setup, 0), 83);
        EXPECT_EQ(Setup.mid(2, 100), QByteArray(100, '\0'));
        EXPECT_EQ(WordAt(Setup, 102), 1);
        EXPECT_EQ(WordAt(Setup, 104), C.Flags);
        EXPECT_EQ(WordAt(Setup, 106), 5);
        // Four arrays of seven words follow each other, for start hour, start minute, end hour and
        // end minute. Each takes 14 bytes: day 6 of the start hours is at 108 + 12 = 120, and the
        // minutes begin at 122.
        for (int Day = 0; Day < 7; ++Day) {
            EXPECT_EQ(WordAt(Setup, 108 + 2 * Day), 7);
            EXPECT_EQ(WordAt(Setup, 122 + 2 * Day), 0);
            EXPECT_EQ(WordAt(Setup, 136 + 2 * Day), 19);
            EXPECT_EQ(WordAt(Setup, 150 + 2 * Day), 0);
        }
        EXPECT_EQ(Setup.mid(164), QByteArray(100, '\0'));
        // The older record on disk describes the same defaults.
        EXPECT_EQ(WordAt(Old, 0), 81);
        EXPECT_EQ(Old.mid(2, 100), QByteArray(100, '\0'));
        EXPECT_EQ(Old.mid(102, 2), Setup.mid(102, 2));
        // The 58 bytes are the time-out word and 4 x 7 day words, 2 + 56, which ends the
        // comparison at byte 164.
        EXPECT_EQ(Old.mid(106, 58), Setup.mid(106, 58)) << "timeout and days";
        // The older record keeps the low 13 bits only: 0x8060 becomes 0x0060 and 0x9020 becomes
        // 0x1020.
        EXPECT_EQ(WordAt(Old, 104), C.Flags & 0x1FFF);
        EXPECT_EQ(Old.mid(164), QByteArray(100, '\xFF'));
    }
}

TEST_F(GPIRecordsTest, OlderRecordDropsTheModelAndScreenBits) {
    TGPIRecords R;
    // Each pair is the current flags and what the mask 0x1FFF leaves of them. 0x5FFF loses only
    // 0x4000, which shows that all 13 lower bits pass through.
    const quint16 Flags[][2] = {{0xE060, 0x0060}, {0x9020, 0x1020}, {0x5FFF, 0x1FFF}};
    for (const auto &F : Flags) {
        R.GPISU.SU_Flags1 = F[0];
        R.GPISU.StopFloor = 12;
        R.GPISU.End_Minute[6] = 45;
        R.SetOldSUs();
        const QByteArray Old = GPI::ToBytes(R.ZR35SU);
        EXPECT_EQ(WordAt(Old, 104), F[1]);
        EXPECT_EQ(WordAt(Old, 102), 12);
        // Day 6 is the last word of the end minutes, 6 x 2 = 12 bytes into the array.
        EXPECT_EQ(WordAt(Old, 150 + 12), 45);
    }
}

TEST_F(GPIRecordsTest, AddressOfFiftyCharactersUsesEveryWord) {
    TGPIRecords R;
    // Fifty characters fill the words at bytes 2 to 101 and leave no room for a terminating zero,
    // so reading the text back has to stop at the field's end.
    const QString Fifty = QString(49, QLatin1Char('A')) + QChar(0xE9); // e acute is 0xE9
    GPI::SetAddressText(R.GPISU, Fifty);
    const QByteArray Bytes = GPI::ToBytes(R.GPISU);
    EXPECT_EQ(WordAt(Bytes, 2), 'A');
    EXPECT_EQ(WordAt(Bytes, 100), 0xE9);
    TGPISetup4 Back;
    ASSERT_TRUE(GPI::FromBytes(Bytes, Back));
    EXPECT_EQ(GPI::AddressText(Back), Fifty);
    GPI::SetAddressText(R.GPISU, QStringLiteral("Lobby"));
    EXPECT_EQ(GPI::AddressText(R.GPISU), QStringLiteral("Lobby"));
    // Address[5] still held an 'A' from the longer text. Without a zero here the shorter text
    // would read back with the old tail.
    EXPECT_EQ(R.GPISU.Address[5], 0);
}

TEST_F(GPIRecordsTest, OlderLayoutIsUpgradedAndWrittenBackWhereItWasRead) {
    TGPIRecords Source;
    // A marker below 83 is what makes LoadSUs upgrade the record. The 0xFFFF words set below stand
    // for old content after byte 164 that must be cleared and not taken for settings.
    Source.GPISU.WordsToRead = 81;
    Source.GPISU.SU_Flags1 = 0x4060;
    Source.GPISU.Flags2 = 0xFFFF;
    std::fill(std::begin(Source.GPISU.Future), std::end(Source.GPISU.Future), 0xFFFF);
    Source.CrossData.Data[2] = 101;
    Source.SetOldSUs();
    ASSERT_TRUE(Source.WriteSUs(Folder()));

    TGPIRecords R;
    // The doubled trailing slash checks that the path is still resolved to the same folder, both
    // for reading and for writing the upgraded record back.
    EXPECT_TRUE(R.LoadSUs(Folder() + QStringLiteral("//")));
    EXPECT_EQ(R.GPISU.WordsToRead, 83);
    EXPECT_EQ(R.GPISU.Flags2, 0);
    EXPECT_EQ(R.CrossData.Data[2], 101);
    const QByteArray Setup = Read(Folder(), QStringLiteral("SETUP.CFG"));
    EXPECT_EQ(WordAt(Setup, 0), 83);
    EXPECT_EQ(WordAt(Setup, 104), 0x4060);
    EXPECT_EQ(Setup.mid(164), QByteArray(100, '\0'));
    EXPECT_FALSE(QFile::exists(GPICurrentDir + QStringLiteral("/SETUP.CFG")));

    // A marker of 83 or more is left as it is.
    Source.GPISU.WordsToRead = 0xFFFF;
    // Set again so that a wrongly run upgrade would show as a zero here.
    Source.GPISU.Flags2 = 0xFFFF;
    Source.WriteSUs(Folder());
    R.LoadSUs(Folder());
    EXPECT_EQ(R.GPISU.WordsToRead, 0xFFFF);
    EXPECT_EQ(R.GPISU.Flags2, 0xFFFF);
}

TEST_F(GPIRecordsTest, MissingFilesGiveDefaultsInTheCurrentFolder) {
    struct Case {
        const char *Files;
        bool Read;
    };
    // Which files the folder holds, and whether its settings are used.
    const Case Cases[] = {
        {"", false}, {"SETUP.CFG", false}, {"CROSS.DAT", false}, {"SETUP.CFG CROSS.DAT", true}};
    // WordsToRead is 83 so that no upgrade takes part in these cases.
    TGPIRecords Written;
    Written.GPISU.WordsToRead = 83;
    Written.GPISU.SU_Flags1 = 0x4021;
    Written.GPISU.Timeout = 9;
    for (const Case &C : Cases) {
        ClearFolder(Folder());
        ClearFolder(GPICurrentDir);
        const QStringList Files = QString::fromLatin1(C.Files).split(' ', Qt::SkipEmptyParts);
        for (const QString &Name : Files)
            WriteTestFile(Folder() + QLatin1Char('/') + Name.toLower(),
                          Name == QLatin1String("SETUP.CFG") ? GPI::ToBytes(Written.GPISU)
                                                             : GPI::ToBytes(Written.CrossData));
        TGPIRecords R;
        // The result tells whether SETUP.CFG was found, not whether it was used: with SETUP.CFG
        // alone LoadSUs returns true and still falls back to the defaults. The files are written
        // in lower case, so the lookup must not depend on case.
        EXPECT_EQ(R.LoadSUs(Folder()), Files.contains(QStringLiteral("SETUP.CFG"))) << C.Files;
        EXPECT_EQ(R.GPISU.SU_Flags1, C.Read ? 0x4021 : 0x8060) << C.Files;
        EXPECT_EQ(QFile::exists(GPICurrentDir + QStringLiteral("/SETUP.CFG")), !C.Read);
        if (C.Read) {
            // No ZR35.DAT: the older record is derived from the settings just read.
            EXPECT_EQ(R.ZR35SU.WordsToRead, 81);
            // Derived with the same mask as in SetOldSUs: 0x4021 & 0x1FFF is 0x0021.
            EXPECT_EQ(R.ZR35SU.Flags, 0x0021);
            EXPECT_EQ(R.ZR35SU.Timeout, 9);
            EXPECT_EQ(R.ZR35SU.Future[49], 0xFFFF);
        }
    }
}

TEST_F(GPIRecordsTest, LoadDefaultFlagWinsOverFilesAndIsReset) {
    TGPIRecords Written;
    Written.GPISU.WordsToRead = 83;
    Written.GPISU.SU_Flags1 = 0x4040;
    Written.WriteSUs(Folder());
    TGPIRecords R;
    // FLoadDef makes LoadSUs skip a complete pair of files and return false. The orientation
    // request is used up by that load, so a later default load does not repeat it.
    R.FLoadDef = R.FChangeOrient = true;
    R.FNewOrient = false;
    EXPECT_FALSE(R.LoadSUs(Folder()));
    EXPECT_EQ(R.GPISU.SU_Flags1, 0x9020);
    EXPECT_FALSE(R.FChangeOrient);
    EXPECT_FALSE(R.FNewOrient);
}

TEST_F(GPIRecordsTest, SaveNormalisesAndWritesAllThree) {
    TGPIRecords R;
    R.GPISU.WordsToRead = 1;
    // Future must come out as zeros while Flags2, the word just before it at byte 164, must
    // survive. The 98 bytes checked from 166 on are the 49 words of Future.
    R.GPISU.Future[10] = 5;
    R.GPISU.SU_Flags1 = 0xC000;
    R.GPISU.Flags2 = 1;
    R.SaveSUs();
    const QByteArray Setup = Read(GPICurrentDir, QStringLiteral("SETUP.CFG"));
    EXPECT_EQ(WordAt(Setup, 0), 83);
    EXPECT_EQ(WordAt(Setup, 164), 1);
    EXPECT_EQ(Setup.mid(166), QByteArray(98, '\0'));
    // 0xC000 holds only bits that the older record drops, so its flags become 0.
    EXPECT_EQ(WordAt(Read(GPICurrentDir, QStringLiteral("ZR35.DAT")), 104), 0);
    EXPECT_EQ(Read(GPICurrentDir, QStringLiteral("CROSS.DAT")).size(), 198);
}

TEST_F(GPIRecordsTest, ShortFileLeavesTheRecordAsItWas) {
    TGPIRecords Written;
    Written.GPISU.WordsToRead = 83;
    Written.GPISU.Timeout = 3;
    Written.WriteSUs(Folder());
    WriteTestFile(Folder() + QStringLiteral("/CROSS.DAT"), QByteArray(10, '\x01'));
    TGPIRecords R;
    // The short file's first word would read as 0x0101, which is 257. Finding 42 afterwards shows
    // that not even the bytes present were copied.
    R.CrossData.Data[0] = 42;
    EXPECT_TRUE(R.LoadSUs(Folder()));
    EXPECT_EQ(R.GPISU.Timeout, 3);
    EXPECT_EQ(R.CrossData.Data[0], 42);
}

} // namespace
