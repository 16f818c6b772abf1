/*
 * Builds, loads and saves the pair of records behind a group's settings, and makes and parses the
 * serial kept in them. ReadSUs falls back to defaults when a file is absent, and SetStop moves the
 * shared record to another stop. CurGroup and CurStop feed the default serial, so they must be set
 * before ReadSUs or SetDefaults runs.
 */
#include "refuge/RefugeRecords.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/PCommon.h"
#include "lantern/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

QString RefugeSerial(int Group, int Stop) {
    // The width of 2 is only a minimum: a number of 100 or more would take three digits and shift
    // the rest of the serial.
    return QStringLiteral("G%1C%2A0")
        .arg(Group, 2, 10, QLatin1Char('0'))
        .arg(Stop, 2, 10, QLatin1Char('0'));
}

int RefugeGroupOfSerial(const QString &Serial) {
    const QString Digits = Serial.mid(1, 2);
    // isDigit also accepts digits of other scripts, hence the extra limit to ASCII. A serial too
    // short to hold two characters here gives 0.
    if (Digits.size() != 2 || !Digits.at(0).isDigit() || !Digits.at(1).isDigit() ||
        Digits.at(0).unicode() > 127 || Digits.at(1).unicode() > 127)
        return 0;
    const int Group = Digits.toInt();
    return Group >= 1 && Group <= 50 ? Group : 0;
}

int RefugeFirmwareWord() {
    return FirmwareWord(FWVerRFG);
}

void DefaultRefugeSetUp(TSetUp4 &SU, int Group, int Stop, int FirmwareVer) {
    // Fields not set below stay zero. The values are in stored scale, not as shown: SU_TimeOut
    // 4800 is 20 x 240, and Mic_Vol 14 is 6 x 2 + 2.
    std::memset(&SU, 0, sizeof(SU));
    PackSN(RefugeSerial(Group, Stop), SU.SN);
    SU.HardwareVer = RefugeHardwareVer;
    SU.FirmwareVer = uint16_t(FirmwareVer);
    SU.SetupVer = 1;
    SU.Validated = 0;
    SU.SU_Ann_Loops = 5;
    SU.RingDelay = 2;
    SU.Sensitivity = 10;
    SU.Speaker_Vol = 10;
    SU.Mic_Vol = 14;
    SU.Min_Dig_Time = 1;
    SU.SU_Flag1 = 0x0D0F;
    SU.SU_SyPrVol = 50;
    SU.SU_XWaitingVol = 80;
    SU.SU_AD_TO = 600;
    SU.SU_AD_MAX = 1;
    SU.SU_P_DType = 0;
    SU.SU_ExNo = uint16_t(Stop);
    SU.SU_TimeOut = 4800;
    SU.SU_TTVol = 50;
    SU.SU_DLoops = 3;
    SU.SU_TT_ON = 150;
    SU.SU_TT_VOL = 50;
    SU.BackColorIdx = 0;
    // A seven-digit placeholder number beginning with two zeros.
    SU.SU_PhoneNo1[0] = 0xAA12;
    SU.SU_PhoneNo1[1] = 0x3450;
    SU.SU_PhoneNo2[3] = 0x6000;
    PackRemote(DefaultRemoteCode, SU.SU_Remote);
    SetUSBAccessCode(SU, DefaultUSBAccessCode.toUInt());
    SU.ELU_Duty = 8;
    SU.LT_DueDate = 0;
    SU.SU_Flag2 = 0;
    SU.Controller = 1;
    SU.PIVol = 50;
    SU.AltFlags = 0;
    SU.TTIn_Scale = 16;
    std::memset(SU.Other, 0xFF, sizeof(SU.Other));
}

TRefugeRecords::TRefugeRecords() {
    SetDefaults();
}

void TRefugeRecords::SetDefaults() {
    IDR.Clear();
    DefaultRefugeSetUp(SU, CurGroup, CurStop, RefugeFirmwareWord());
}

// Changes memory only; WriteSUs has to follow for the files to carry the new stop.
void TRefugeRecords::SetStop(int Stop) {
    CurStop = Stop;
    SU.SU_ExNo = uint16_t(Stop);
    PackSN(RefugeSerial(CurGroup, Stop), SU.SN);
}

bool TRefugeRecords::ReadSUs(const QString &SourcePath, bool LoadDefaults, QString &ErrStr) {
    ErrStr.clear();
    const QString Path = ExcludeTrailingSeparator(SourcePath);
    const QString IDFile = Path + QStringLiteral("/ID.DAT");
    const QString CfgFile = Path + QStringLiteral("/SETUP.CFG");
    // One missing file is enough to write both, so a file that is still there is replaced by
    // defaults too.
    if (LoadDefaults || !QFileInfo::exists(IDFile) || !QFileInfo::exists(CfgFile))
        return WriteDefFiles(Path, ErrStr);
    // Both files are read into buffers before either record changes, so a failure cannot leave one
    // loaded record beside an old one.
    QByteArray IDBytes, CfgBytes;
    if (!ReadRecordFile(IDFile, sizeof(TIDRec), IDBytes, ErrStr) ||
        !ReadRecordFile(CfgFile, sizeof(TSetUp4), CfgBytes, ErrStr)) {
        SetDefaults();
        return false;
    }
    IDR.FromBytes(IDBytes);
    SU.FromBytes(CfgBytes);
    return true;
}

bool TRefugeRecords::WriteSUs(const QString &DestPath, QString &ErrStr) const {
    const QString Path = ExcludeTrailingSeparator(DestPath);
    return WriteFileAtomic(Path + QStringLiteral("/ID.DAT"), IDR.ToBytes(), ErrStr) &&
           WriteFileAtomic(Path + QStringLiteral("/SETUP.CFG"), SU.ToBytes(), ErrStr);
}

bool TRefugeRecords::WriteDefFiles(const QString &DestPath, QString &ErrStr) {
    const bool WasOpen = SiteOpen;
    SiteOpen = false;
    SetDefaults();
    const bool Ok = WriteSUs(DestPath, ErrStr);
    SiteOpen = WasOpen;
    return Ok;
}
