/*
 * Loads, defaults, saves and converts the setup records of one car. SU4 is the master record:
 * SetDefaults and WriteSUs derive SU and SU2 from it, so a lasting change to a shared value has to
 * be made in SU4. ReadSUs falls back to WriteDefFiles when a folder has no usable pair of files,
 * and WriteDefFiles in turn saves through WriteSUs. ConvertOldCard only fills the records in
 * memory; saving them is a separate WriteSUs call.
 */
#include "lantern/LanternRecords.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/LanternModels.h"
#include "lantern/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

TLanternRecords::TLanternRecords() {
    IDR.Clear();
    std::memset(&SU, 0, sizeof(SU));
    // SetDefaults does not touch SU2O, so it is zeroed here and stays so until ConvertOldCard
    // fills it.
    std::memset(&SU2O, 0, sizeof(SU2O));
    SetDefaults();
}

void TLanternRecords::SetDefaults() {
    IDR.Clear();
    // SU4 has to be filled first, since the next two lines derive SU and SU2 from it.
    DefaultSetUp4(SU4, CurGroup, CurCar, FirmwareWord(LineFirmwareVer));
    SU = SetUpFromSetUp4(SU4);
    SU2 = SetUp2FromSetUp4(SU4);
}

bool TLanternRecords::ReadSUs(const QString &SourcePath, bool LoadDefaults, QString &ErrStr) {
    ErrStr.clear();
    const QString Path = ExcludeTrailingSeparator(SourcePath);
    const QString IDFile = Path + QStringLiteral("/ID.DAT");
    const QString CfgFile = Path + QStringLiteral("/SETUP.CFG");
    bool Result = true;
    // Only these two files decide; a missing SETUP.DAT or SETUP2.DAT does not matter, as WriteSUs
    // rebuilds both.
    if (LoadDefaults || !QFileInfo::exists(IDFile) || !QFileInfo::exists(CfgFile)) {
        Result = WriteDefFiles(Path, ErrStr);
    } else {
        QByteArray IDBytes, CfgBytes;
        // Both files are read into buffers before either is unpacked, so a damaged SETUP.CFG
        // cannot leave the new identity beside the previous car's setup.
        if (!ReadRecordFile(IDFile, sizeof(TIDRec), IDBytes, ErrStr) ||
            !ReadRecordFile(CfgFile, sizeof(TSetUp4), CfgBytes, ErrStr)) {
            SetDefaults();
            Result = false;
        } else {
            IDR.FromBytes(IDBytes);
            SU4.FromBytes(CfgBytes);
        }
    }
    // These repairs run on every path, defaults and failures included, and change memory only.
    // After a plain read SU and the rest of SU2 keep their earlier values until WriteSUs.
    if (SU4.FirmwareVer == 0)
        SU4.FirmwareVer = uint16_t(FirmwareWord(LineFirmwareVer));
    SU4.TTIn_Scale = SaneTTInScale(SU4.TTIn_Scale);
    SU2.Count = 3;
    return Result;
}

bool TLanternRecords::WriteSUs(const QString &DestPath, QString &ErrStr) {
    const QString Path = ExcludeTrailingSeparator(DestPath);
    SU = SetUpFromSetUp4(SU4);
    const TSetUp2 Fresh = SetUp2FromSetUp4(SU4);
    // Only the fields named here are taken over; SU2 is not replaced as a whole.
    SU2.Count = Fresh.Count;
    SU2.PIVol = Fresh.PIVol;
    SU2.AltFlags = Fresh.AltFlags;
    SU2.TTIn_Scale = Fresh.TTIn_Scale;
    std::memset(SU2.Other, 0, sizeof(SU2.Other));
    // The chain stops at the first failure. Each file is replaced whole but the four are not one
    // unit: if SETUP.DAT fails, ID.DAT and SETUP.CFG are already new.
    return WriteFileAtomic(Path + QStringLiteral("/ID.DAT"), IDR.ToBytes(), ErrStr) &&
           WriteFileAtomic(Path + QStringLiteral("/SETUP.CFG"), SU4.ToBytes(), ErrStr) &&
           WriteFileAtomic(Path + QStringLiteral("/SETUP.DAT"), SU.ToBytes(), ErrStr) &&
           WriteFileAtomic(Path + QStringLiteral("/SETUP2.DAT"), SU2.ToBytes(), ErrStr);
}

bool TLanternRecords::WriteDefFiles(const QString &DestPath, QString &ErrStr) {
    const QString Path = ExcludeTrailingSeparator(DestPath);
    // SiteOpen is held false during the work and put back near the end, so an early return added
    // in between would leave it false.
    const bool WasOpen = SiteOpen;
    SiteOpen = false;
    SetDefaults();
    QString WriteErr;
    bool Ok = WriteSUs(Path, WriteErr);
    // The car's lists are replaced by the templates: whoever holds them open lets go first.
    if (DM) {
        DM->PIs1.Close();
        DM->PIsDB1.Disconnect();
        DM->ADs1.Close();
        DM->ADsDB1.Disconnect();
    }
    QStringList Sources, Dests;
    for (const QString &Name : CarTemplateFiles) {
        const QString Source = CustomDir + QStringLiteral("/SITE/") + Name;
        // One missing template skips the whole copy below, but by then the default records are
        // already written and the lists closed.
        if (!QFileInfo(Source).isFile())
            Ok = false;
        Sources << Source;
        Dests << Path + QLatin1Char('/');
    }
    if (Ok) {
        QStringList From, To, Log;
        Ok = CopyFileGroups(Sources, Dests, From, To, Log, nullptr, false, false, false, false,
                            false);
        // The result also depends on each template being present in the car folder after the copy.
        for (const QString &Name : CarTemplateFiles)
            Ok = Ok && QFileInfo(Path + QLatin1Char('/') + Name).isFile();
    }
    SiteOpen = WasOpen;
    // Any failure ends in this one message; the detail in WriteErr is dropped.
    if (!Ok)
        ErrStr = ProfileCreateError;
    return Ok;
}

// Names must match exactly. Both branches agree on known names: Smartrise is index 1 + 1 = 2 in
// the full list, and index 0 + 2 = 2 once Alpha is removed. They differ for an unknown name, which
// gives 1 without Alpha and 0 otherwise.
int OldCardController(const QString &Name, bool NumberedWithoutAlpha) {
    QStringList Names = ControllerNames();
    if (NumberedWithoutAlpha) {
        Names.removeFirst();
        const int Found = int(Names.indexOf(Name));
        return Found < 0 ? 1 : Found + 2;
    }
    return int(Names.indexOf(Name)) + 1;
}

bool TLanternRecords::ConvertOldCard(const QByteArray &SetupDat, const QByteArray &Setup2Dat,
                                     QStringList &IDLines, int Group, int Car, TOldCardInfo &Info,
                                     QString &ErrStr) {
    if (!SU.FromBytes(SetupDat)) {
        ErrStr = QStringLiteral("The old card's SETUP.DAT is damaged!");
        return false;
    }
    if (!SU2O.FromBytes(Setup2Dat)) {
        ErrStr = QStringLiteral("The old card's SETUP2.DAT is damaged!");
        return false;
    }
    while (IDLines.size() < 8)
        IDLines.append(QString());
    CurGroup = Group;
    CurCar = Car;
    IDLines[0] = CarSerial(Group, Car);
    PackSN(IDLines[0], SU4.SN);

    Info.StateID = IDLines[1].left(30);
    Info.Address = IDLines[3].left(40);
    bool IsNumber = false;
    const int Stops = IDLines[4].trimmed().toInt(&IsNumber);
    // Text that is not a whole number gives 10 stops. A number is taken as it is, with no range
    // check here.
    Info.Stops = IsNumber ? Stops : 10;
    Info.Dealer = IDLines[6].left(30);
    Info.ControllerName = IDLines[7];
    IDR.SetID(Info.StateID);
    IDR.SetCity(Info.Address);
    IDR.SetDealer(Info.Dealer);

    // HardwareVer 5 is model index 4, lmWQZ3, whatever board the old card came from.
    SU4.HardwareVer = 5;
    SU4.SetupVer = 2;
    SU4.BackColorIdx = 0;
    SU4.Controller = uint16_t(OldCardController(IDLines[7], SU2O.V2Hdw == 0xFFFF));
    SU4.SU_AD_MAX = SU.SU_AD_MAX;
    SU4.PIVol = SU2O.EnunVol;
    SU4.AltFlags = SU2O.AltFlags;
    SU4.TTIn_Scale = SaneTTInScale(SU2O.TTIn_Scale);

    // FirmwareVer and the words at offsets 14-48 and 52-98 come from the old record.
    SU4.FirmwareVer = SU.FirmwareVer;
    const QByteArray Old = SU.ToBytes();
    QByteArray New = SU4.ToBytes();
    // Bytes 14-49 and 52-99 are taken from the old record; bytes 50-51 between them stay as SU4
    // has them. Each replacement is as long as what it replaces, so the record keeps its size for
    // FromBytes.
    New.replace(14, 36, Old.mid(14, 36));
    New.replace(52, 48, Old.mid(52, 48));
    SU4.FromBytes(New);
    // Set after the splice, so the new car's number stands whatever the copied bytes held.
    SU4.SU_ExNo = uint16_t(Car);
    std::memset(SU4.Other, 0xFF, sizeof(SU4.Other));
    return true;
}

bool ReadRecordFile(const QString &Path, qint64 Size, QByteArray &Bytes, QString &ErrStr) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("The setup file %1 could not be read!").arg(Path);
        return false;
    }
    // Asking for one byte more than Size exposes a file that is too long without reading all of
    // it: with Size 100, a 5000-byte file yields 101 bytes and is refused. The message uses
    // F.size() because Bytes is cut short.
    Bytes = F.read(Size + 1);
    if (Bytes.size() != Size) {
        ErrStr = QStringLiteral("The setup file %1 is damaged\r\n(%2 bytes instead of %3)!")
                     .arg(Path)
                     .arg(F.size())
                     .arg(Size);
        return false;
    }
    return true;
}
