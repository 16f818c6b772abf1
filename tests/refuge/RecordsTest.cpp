// The refuge unit's records: serial, defaults, access code and read-back without repairs.
#include "common/PCommon.h"
#include "refuge/RefugeParams.h"
#include "refuge/RefugeRecords.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *Text) {
    return QByteArray::fromHex(QByteArray(Text));
}

TEST(RefugeRecords, SerialOfGroupAndStop) {
    EXPECT_EQ(RefugeSerial(3, 12), QStringLiteral("G03C12A0"));
    TRefugeRecords R;
    R.CurGroup = 3;
    R.SetDefaults();
    EXPECT_EQ(R.SU.ToBytes().left(8), QByteArray("G03C01A0"));
    R.SetStop(12);
    EXPECT_EQ(R.SU.ToBytes().left(8), Hex("4730334331324130"));
    EXPECT_EQ(R.SU.SU_ExNo, 12);
    // The group comes back from the serial as a number, never as text.
    EXPECT_EQ(RefugeGroupOfSerial(UnpackSN(R.SU.SN)), 3);
    for (const char *Bad : {"G0xC01", "G..C01", "G00C01", "G51C01", "G", "G٣3C01"})
        EXPECT_EQ(RefugeGroupOfSerial(QString::fromUtf8(Bad)), 0) << Bad;
}

TEST(RefugeRecords, DefaultsFixedBytes) {
    FWVerRFG = 1.08;
    TRefugeRecords R;
    R.CurGroup = 3;
    R.CurStop = 12;
    R.SetDefaults();
    const QByteArray B = R.SU.ToBytes();
    ASSERT_EQ(B.size(), 512);
    struct TCase {
        int Offset;
        const char *Bytes;
    };
    const TCase Cases[] = {
        {0, "4730334331324130"},      // G03C12A0
        {8, "0700"},                  // HardwareVer 7
        {10, "6c00"},                 // FirmwareVer 108
        {12, "01000000"},             // SetupVer 1, Validated 0
        {16, "02000a000a000e000100"}, // RingDelay, Sensitivity, Speaker, Mic, Min_Dig_Time
        {26, "0f0d"},                 // SU_Flag1 0x0D0F
        {28, "32005000580201000000"}, // SyPrVol 50, XWaitingVol 80, AD_TO 600, AD_MAX 1, DType 0
        {38, "0c00c012"},             // SU_ExNo 12, SU_TimeOut 4800
        {42, "320003009600320000000500"}, // TTVol, DLoops, TT_ON 150, TT_VOL, BackColor, Loops
        {54, "12aa503400000000"},         // SU_PhoneNo1
        {62, "0000000000000060"},         // SU_PhoneNo2
        {70, "00000000000000000000000000000000"}, // SU_PhoneNo3, SU_PhoneNo4
        {86, "9146007c"},                         // access code 46917
        {90, "851f0000"},                         // USB access code 8069
        {94, "0800000000000100"},                 // ELU_Duty 8, LT_DueDate, SU_Flag2, Controller 1
        {102, "320000001000"},                    // PIVol 50, AltFlags 0, TTIn_Scale 16
    };
    for (const TCase &C : Cases) {
        const QByteArray Want = Hex(C.Bytes);
        EXPECT_EQ(B.mid(C.Offset, Want.size()).toHex(), Want.toHex()) << "offset " << C.Offset;
    }
    EXPECT_EQ(B.mid(108), QByteArray(404, char(0xFF)));
    EXPECT_EQ(R.IDR.ToBytes().count(char(0)), 144);
    EXPECT_EQ(UnpackCode(R.SU.SU_PhoneNo1), QStringLiteral("0012345"));
}

TEST(RefugeRecords, AccessCodeRoundTripAndReadBackAsStored) {
    QTemporaryDir Dir;
    QString Err;
    TRefugeRecords R;
    ASSERT_TRUE(R.ReadSUs(Dir.path(), false, Err)) << Err.toStdString(); // defaults written
    EXPECT_EQ(RemoteText(UnpackRemote(R.SU.SU_Remote)), QStringLiteral("46917"));
    PackRemote(QStringLiteral("10203"), R.SU.SU_Remote);
    // Values the lantern line would repair are the refuge unit's own: kept as stored.
    R.SU.TTIn_Scale = 40;
    R.SU.FirmwareVer = 0;
    R.IDR.SetCity(QStringLiteral("12 Main St"));
    ASSERT_TRUE(R.WriteSUs(Dir.path(), Err)) << Err.toStdString();
    TRefugeRecords Back;
    ASSERT_TRUE(Back.ReadSUs(Dir.path(), false, Err)) << Err.toStdString();
    EXPECT_EQ(RemoteText(UnpackRemote(Back.SU.SU_Remote)), QStringLiteral("10203"));
    EXPECT_EQ(Back.SU.TTIn_Scale, 40);
    EXPECT_EQ(Back.SU.FirmwareVer, 0);
    EXPECT_EQ(Back.IDR.GetCity(), QStringLiteral("12 Main St"));
    EXPECT_EQ(ReadTestFile(Dir.filePath(QStringLiteral("SETUP.CFG"))), R.SU.ToBytes());
    // Only the unit's two files are written.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("ID.DAT"), QStringLiteral("SETUP.CFG")}));
}

TEST(RefugeRecords, DamagedFileIsNotOverwritten) {
    QTemporaryDir Dir;
    WriteTestFile(Dir.filePath(QStringLiteral("ID.DAT")), QByteArray(144, 0));
    WriteTestFile(Dir.filePath(QStringLiteral("SETUP.CFG")), QByteArray(100, 'x'));
    TRefugeRecords R;
    QString Err;
    EXPECT_FALSE(R.ReadSUs(Dir.path(), false, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("damaged"))) << Err.toStdString();
    EXPECT_EQ(ReadTestFile(Dir.filePath(QStringLiteral("SETUP.CFG"))), QByteArray(100, 'x'));
}

TEST(RefugeRecords, ControlScales) {
    TRefugeRecords R;
    struct TCase {
        const char *Control;
        int Shown, Stored;
    };
    // Defaults shown, then a new value stored with the control's scale.
    const TCase Cases[] = {{"ASpinEdit3", 20, 9 * 240},
                           {"ASpinEdit9", 1, 9 * 50 + 100},
                           {"ASpinEdit4", 6, 9 * 2 + 2},
                           {"ASpinEdit5", 4, 9 * 2 + 2},
                           {"ASpinEdit6", 4, 9 * 10 + 10},
                           {"Edit15", 7, 9 * 10 + 10},
                           {"Edit18", 16, 9}};
    for (const TCase &C : Cases)
        for (const TRefugeParam &P : RefugeParams())
            if (QLatin1String(P.Control) == QLatin1String(C.Control)) {
                EXPECT_EQ(ShownValue(R.SU, P), C.Shown) << C.Control;
                EXPECT_EQ(ShownValue(R.SU, P), P.Default) << C.Control;
                StoreValue(R.SU, P, 9);
                EXPECT_EQ(R.SU.*P.Field, C.Stored) << C.Control;
                StoreValue(R.SU, P, 1000); // clamped to the control's range
                EXPECT_EQ(ShownValue(R.SU, P), P.Max) << C.Control;
            }
}

} // namespace
