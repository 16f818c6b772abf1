// The setup records byte by byte: packing rules, defaults, reading and writing the record files
// and the conversion of an old card.
#include "common/PCommon.h"
#include "lantern/LanternRecords.h"
#include "lantern/SetupParams.h"
#include "tests/lantern/LanternFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Bytes come out as upper-case pairs parted by blanks, so a failed comparison shows which byte
// differs.
QByteArray Hex(const QByteArray &Bytes) {
    return Bytes.toHex(' ').toUpper();
}

// A file that cannot be opened gives an empty array, which fails any comparison with expected
// content.
QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

} // namespace

TEST(LanternRecords, SerialPacking) {
    uint8_t Bytes[8];
    // The packed serial takes eight bytes, but unpacking returns the first six and leaves out the
    // "A0" at the end.
    PackSN(QStringLiteral("G01_C2A0"), Bytes);
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char *>(Bytes), 8)), "47 30 31 5F 43 32 41 30");
    EXPECT_EQ(UnpackSN(Bytes), QStringLiteral("G01_C2"));
    uint16_t W1, W2, W3, W4;
    PackSN(QStringLiteral("AB"), W1, W2, W3, W4); // padded with blanks
    // The first character goes into the low byte: "A" is 0x41 and "B" is 0x42, so the word is
    // 0x4241. The last word holds "A0" although the text was too short to contain it.
    EXPECT_EQ(W1, 0x4241);
    EXPECT_EQ(W2, 0x2020);
    EXPECT_EQ(W4, 0x3041);
    // In byte order the words hold "A", four zero bytes and "1"; each zero becomes the character
    // "0".
    EXPECT_EQ(UnpackSN(0x0041, 0, 0x3100, 0), QStringLiteral("A00001")); // zero bytes read as "0"
    EXPECT_EQ(CarSerial(12, 0), QStringLiteral("G12_C0A0"));
}

TEST(LanternRecords, DialPacking) {
    // Each character takes four bits. A dialled 0 is stored as A, because a zero place means no
    // digit, and the star is stored as B. A "#" leaves its place empty: "12#4" packs to 0x1204 and
    // reads back as "124". The seventeenth digit does not fit and is dropped.
    const struct {
        const char *Text;
        uint16_t Words[4];
        const char *Unpacked;
    } Cases[] = {
        {"0019", {0xAA19, 0, 0, 0}, "0019"},
        {"", {0, 0, 0, 0}, ""},
        {"*", {0xB000, 0, 0, 0}, "*"},
        {"#", {0, 0, 0, 0}, ""},
        {"12#4", {0x1204, 0, 0, 0}, "124"},
        {"12345678901234567", {0x1234, 0x5678, 0x9A12, 0x3456}, "1234567890123456"},
    };
    for (const auto &C : Cases) {
        uint16_t W[4];
        PackCode(QString::fromLatin1(C.Text), W);
        for (int I = 0; I < 4; ++I)
            EXPECT_EQ(W[I], C.Words[I]) << C.Text << " word " << I;
        EXPECT_EQ(UnpackCode(W), QString::fromLatin1(C.Unpacked)) << C.Text;
    }
}

TEST(LanternRecords, AccessCodes) {
    // Five digits fill the first five places and a C follows them: 46917 gives 0x4691 and 0x7C00.
    // Unlike in phone numbers, a zero is stored as plain 0. In "4x9y7" the second and fourth
    // digits come from the default 46917, as 6 and 1.
    const struct {
        const char *Code;
        uint16_t W0, W1;
        int Shown;
    } Cases[] = {
        {"46917", 0x4691, 0x7C00, 46917},
        {"10203", 0x1020, 0x3C00, 10203}, // zeros stay in their place
        {"00007", 0x0000, 0x7C00, 7},
        {"4x9y7", 0x4691, 0x7C00, 46917}, // non-digits take the default's digit
    };
    for (const auto &C : Cases) {
        uint16_t W[2];
        PackRemote(QString::fromLatin1(C.Code), W);
        EXPECT_EQ(W[0], C.W0) << C.Code;
        EXPECT_EQ(W[1], C.W1) << C.Code;
        EXPECT_EQ(UnpackRemote(W), C.Shown) << C.Code;
    }
    // The code is held as a number, so its leading zeros have to be put back for display.
    EXPECT_EQ(RemoteText(7), QStringLiteral("00007"));

    TSetUp4 SU4;
    // This number needs more than 16 bits: 99999999 is 0x05F5E0FF, split into 0xE0FF and 0x05F5.
    SetUSBAccessCode(SU4, 99999999);
    EXPECT_EQ(SU4.AD_KeyL, 99999999 & 0xFFFF);
    EXPECT_EQ(SU4.AD_KeyH, 99999999 >> 16);
    EXPECT_EQ(USBAccessCode(SU4), 99999999u);
}

TEST(LanternRecords, DefaultsAndDerivedRecords) {
    // The firmware version is set here so that the expected bytes do not depend on an earlier
    // value. 5.07 becomes 507, or 0x01FB, seen below as FB 01.
    LineFirmwareVer = 5.07;
    TSetUp4 SU4;
    DefaultSetUp4(SU4, 1, 2, FirmwareWord(LineFirmwareVer));
    const QByteArray B = SU4.ToBytes();
    ASSERT_EQ(B.size(), 512);
    EXPECT_EQ(Hex(B.left(16)), "47 30 31 5F 43 32 41 30 05 00 FB 01 02 00 00 00");
    EXPECT_EQ(SU4.SU_ExNo, 2);
    EXPECT_EQ(SU4.SU_Flag1, 0x0DCD);
    EXPECT_EQ(UnpackCode(SU4.SU_PhoneNo1), QStringLiteral("0012345"));
    EXPECT_EQ(UnpackCode(SU4.SU_PhoneNo2).size(), 13);
    EXPECT_EQ(UnpackRemote(SU4.SU_Remote), 46917);
    EXPECT_EQ(USBAccessCode(SU4), 8069u);
    // The named fields end at byte 108; the other 404 bytes of the 512 are filled with 0xFF.
    EXPECT_EQ(B.mid(108), QByteArray(404, char(0xFF)));
    EXPECT_EQ(DisplayParameterA(SU4), QStringLiteral("5-3-20-1-1-1-1-0-0"));
    EXPECT_EQ(DisplayParameterB(SU4), QStringLiteral("2-1-0-1-6-4-8-1-4-4"));
    EXPECT_EQ(DisplayParameterC(SU4, 0), QStringLiteral("0-0-0-00-00-0-0-0"));
    EXPECT_EQ(DisplayParameterD(SU4), QStringLiteral("10-01-7-4-4-16-0"));
    // The defaults are given both in the parameter table and by DefaultSetUp4. A default changed
    // in one place only fails here with the control's name.
    for (const TWordParam &P : WordParams()) {
        EXPECT_EQ(ParamValue(P, SU4), P.Default) << P.Control;
    }

    const QByteArray Old = SetUpFromSetUp4(SU4).ToBytes();
    ASSERT_EQ(Old.size(), 102);
    EXPECT_EQ(Hex(Old.mid(8, 6)), "01 00 35 01 01 00"); // HardwareVer 1, 309, SetupVer 1
    // After the 14 bytes of serial and versions, the remaining 88 bytes keep the same offsets in
    // both layouts: 14 + 88 = 102.
    EXPECT_EQ(Old.mid(14), B.mid(14, 88));
    SU4.PIVol = 30, SU4.AltFlags = 5, SU4.TTIn_Scale = 20;
    const QByteArray Second = SetUp2FromSetUp4(SU4).ToBytes();
    // The first word is 3, then come the three values set above: 30 is 1E, 5 is 05 and 20 is 14.
    // The other 94 bytes stay zero.
    EXPECT_EQ(Hex(Second.left(8)), "03 00 1E 00 05 00 14 00");
    EXPECT_EQ(Second.mid(8), QByteArray(94, 0));
}

class LanternFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString(); }
    TLanternFixture Fixture;
};

TEST_F(LanternFolderTest, WriteDefFilesAndReadBack) {
    const QString Car = Fixture.Root.filePath(QStringLiteral("car"));
    QDir().mkpath(Car);
    TLanternRecords R;
    // Group and car are set before reading because the default serial is built from them, giving
    // "G03_C1A0".
    R.CurGroup = 3, R.CurCar = 1;
    QString Err;
    ASSERT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString(); // missing: defaults
    for (const QString &Name : LanternRecordFiles + CarTemplateFiles)
        EXPECT_TRUE(QFile::exists(Car + QLatin1Char('/') + Name)) << Name.toStdString();
    EXPECT_EQ(ReadAll(Car + QStringLiteral("/SETUP.CFG")).left(8), QByteArray("G03_C1A0"));
    EXPECT_EQ(ReadAll(Car + QStringLiteral("/ID.DAT")), QByteArray(144, 0));

    R.IDR.SetCity(QStringLiteral("1 Main Street"));
    R.SU4.TTIn_Scale = 40;
    R.SU4.RingDelay = 7;
    ASSERT_TRUE(R.WriteSUs(Car, Err));
    TLanternRecords Back;
    // Extra slashes at the end of the folder name do not matter.
    ASSERT_TRUE(Back.ReadSUs(Car + QStringLiteral("//"), false, Err));
    EXPECT_EQ(Back.IDR.GetCity(), QStringLiteral("1 Main Street"));
    EXPECT_EQ(Back.SU4.RingDelay, 7);
    // The value 40 is not pulled to the nearest limit, 32, but replaced by the default, 16. The
    // loop below shows that the limits 8 and 32 themselves are kept.
    EXPECT_EQ(Back.SU4.TTIn_Scale, 16); // out of 8-32 on reading
    for (int Kept : {8, 32}) {
        Back.SU4.TTIn_Scale = uint16_t(Kept);
        ASSERT_TRUE(Back.WriteSUs(Car, Err));
        ASSERT_TRUE(Back.ReadSUs(Car, false, Err));
        EXPECT_EQ(Back.SU4.TTIn_Scale, Kept);
    }
}

TEST_F(LanternFolderTest, MissingOrDamagedFiles) {
    const QString Car = Fixture.Root.filePath(QStringLiteral("car"));
    QDir().mkpath(Car);
    TLanternRecords R;
    QString Err;
    ASSERT_TRUE(R.ReadSUs(Car, false, Err));
    // Both values differ from the defaults, so the next read shows whether they were discarded.
    R.IDR.SetDealer(QStringLiteral("Dealer"));
    R.SU4.RingDelay = 9;
    ASSERT_TRUE(R.WriteSUs(Car, Err));

    // SETUP.CFG without ID.DAT: all defaults, including a new identity.
    QFile::remove(Car + QStringLiteral("/ID.DAT"));
    // The two files count as one set: without ID.DAT the intact SETUP.CFG is not used either, and
    // RingDelay goes from 9 back to 2.
    TLanternRecords Fresh;
    ASSERT_TRUE(Fresh.ReadSUs(Car, false, Err));
    EXPECT_EQ(Fresh.IDR.GetDealer(), QString());
    EXPECT_EQ(Fresh.SU4.RingDelay, 2);

    // A damaged SETUP.CFG is reported and left as it was.
    const QByteArray Torn(100, 'x');
    QFile F(Car + QStringLiteral("/SETUP.CFG"));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Torn);
    F.close();
    TLanternRecords Damaged;
    EXPECT_FALSE(Damaged.ReadSUs(Car, false, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("SETUP.CFG"))) << Err.toStdString();
    EXPECT_EQ(ReadAll(Car + QStringLiteral("/SETUP.CFG")), Torn);
    // After the failed read the record in memory holds the default 2, so only the return value
    // tells the caller that the file was bad.
    EXPECT_EQ(Damaged.SU4.RingDelay, 2);
    // Loading the defaults on purpose replaces it.
    EXPECT_TRUE(Damaged.ReadSUs(Car, true, Err));
    EXPECT_EQ(ReadAll(Car + QStringLiteral("/SETUP.CFG")).size(), 512);
}

TEST_F(LanternFolderTest, MissingTemplateFailsTheDefaults) {
    QFile::remove(CustomDir + QStringLiteral("/SITE/I001.PNG"));
    const QString Car = Fixture.Root.filePath(QStringLiteral("car"));
    QDir().mkpath(Car);
    TLanternRecords R;
    QString Err;
    // One missing template is enough to fail the whole call, with the general error text.
    EXPECT_FALSE(R.WriteDefFiles(Car, Err));
    EXPECT_EQ(Err, ProfileCreateError);
}

TEST(LanternRecords, OldCardConversion) {
    TSetUp4 Source;
    DefaultSetUp4(Source, 1, 0, 309);
    // These values differ from what the conversion would otherwise give, so each check below shows
    // whether a field is carried over or set anew.
    Source.RingDelay = 6;
    Source.SU_AD_MAX = 12;
    Source.BackColorIdx = 9;
    Source.Controller = 4;
    Source.LT_DueDate = 0x1905;
    const QByteArray SetupDat = SetUpFromSetUp4(Source).ToBytes();

    // The name is matched with its case: "Smartrise" gives 2, "smartrise" does not match. Without
    // a match the result is 0 when V2Hdw is 0, and 1 when it is 0xFFFF. No row expects 4, the
    // value in the old record, so the name decides.
    const struct {
        uint16_t V2Hdw;
        const char *Controller;
        int Expected;
    } Cases[] = {
        {0, "Smartrise", 2},      {0, "GENERIC", 6},        {0, "smartrise", 0},
        {0xFFFF, "Smartrise", 2}, {0xFFFF, "Alpha", 1},     {0xFFFF, "GALaxy", 5},
        {0xFFFF, "Unknown", 1},   {0, "Motion Control", 3},
    };
    for (const auto &C : Cases) {
        TSetUp2Old Old{};
        Old.EnunVol = 70;
        Old.V2Hdw = C.V2Hdw;
        Old.AltFlags = 1;
        Old.TTIn_Scale = 50;
        // The lines are read by position, and the conversion writes the new serial into the first
        // one, so they are built again for each case.
        QStringList Lines{QStringLiteral("OLDSERIAL"),
                          QStringLiteral("ST-1234"),
                          QString(),
                          QStringLiteral("12 Elm Road"),
                          QStringLiteral("x"),
                          QString(),
                          QStringLiteral("Acme"),
                          QString::fromLatin1(C.Controller)};
        TLanternRecords R;
        TOldCardInfo Info;
        QString Err;
        ASSERT_TRUE(R.ConvertOldCard(SetupDat, Old.ToBytes(), Lines, 4, 2, Info, Err));
        EXPECT_EQ(R.SU4.Controller, C.Expected) << C.Controller << " " << C.V2Hdw;
        EXPECT_EQ(Lines[0], QStringLiteral("G04_C2A0"));
        EXPECT_EQ(UnpackSN(R.SU4.SN), QStringLiteral("G04_C2"));
        EXPECT_EQ(Info.Stops, 10);
        EXPECT_EQ(R.IDR.GetCity(), QStringLiteral("12 Elm Road"));
        EXPECT_EQ(R.IDR.GetID(), QStringLiteral("ST-1234"));
        // The hardware version is raised from the old record's 1 to 5 and the background colour
        // goes from 9 to 0, while the firmware version stays 309.
        EXPECT_EQ(R.SU4.HardwareVer, 5);
        EXPECT_EQ(R.SU4.FirmwareVer, 309);
        EXPECT_EQ(R.SU4.BackColorIdx, 0);
        EXPECT_EQ(R.SU4.RingDelay, 6);
        EXPECT_EQ(R.SU4.LT_DueDate, 0x1905);
        EXPECT_EQ(R.SU4.SU_AD_MAX, 12);
        EXPECT_EQ(R.SU4.SU_ExNo, 2);
        EXPECT_EQ(R.SU4.PIVol, 70);
        EXPECT_EQ(R.SU4.AltFlags, 1);
        // The old card's 50 is outside 8 to 32 and becomes 16, as when a record file is read.
        EXPECT_EQ(R.SU4.TTIn_Scale, 16);
    }
    TLanternRecords R;
    TOldCardInfo Info;
    QStringList Lines;
    QString Err;
    // The second record has its full 102 bytes, so it is the first, cut to 50 of its 102, that
    // makes the conversion refuse.
    EXPECT_FALSE(R.ConvertOldCard(SetupDat.left(50), QByteArray(102, 0), Lines, 1, 0, Info, Err));
}
