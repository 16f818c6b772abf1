/*
 * Opens a car's folder as the current profile and translates between the setup window's controls
 * and the fields of SETUP.CFG. LoadProfile first forgets the previous car, then reads records,
 * tops up files and loads lists, and sets CurPath only after the last step that can fail. CurPath
 * thus decides whether WriteSUs writes anything. ApplyEditor and EditorValue are the two
 * directions of one mapping by control name, and they change or read only the record they are
 * given.
 */
#include "lantern/Profile.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Creates a folder when missing; true when it had to be created.
bool MakeFolder(const QString &Path) {
    if (QFileInfo(Path).isDir())
        return false;
    QDir().mkpath(Path);
    return true;
}

// Lets go of the previous car's tables before others are loaded, and of half-loaded ones after a
// failure. Without a data module there is nothing to release.
void ReleaseCarLists() {
    if (!DM)
        return;
    DM->PIs1.Close();
    DM->PIsDB1.Disconnect();
    DM->ADs1.Close();
    DM->ADsDB1.Disconnect();
}

// Pictures delivered with an imported card wait in the site's SOURCE.ADS: each one the library
// does not hold yet joins it. The import's three source folders are removed afterwards.
QStringList HarvestSourceAds(const QString &SitePath) {
    QStringList Added;
    const QDir Source(SitePath + QStringLiteral("/SOURCE.ADS"));
    if (Source.exists()) {
        QDir().mkpath(AdsSrcDir);
        for (const QFileInfo &File : Source.entryInfoList(QDir::Files)) {
            if (!IsValidFileName(File.fileName()))
                continue;
            const QString Target = AdsSrcDir + QLatin1Char('/') + File.fileName();
            // A picture already in the library wins over the delivered one and is not reported as
            // new.
            if (QFileInfo::exists(Target))
                continue;
            // Other file types are copied as well, but only PNG files are reported, by base name:
            // LOBBY.PNG gives LOBBY.
            if (QFile::copy(File.filePath(), Target) &&
                File.suffix().compare(QStringLiteral("PNG"), Qt::CaseInsensitive) == 0)
                Added << File.completeBaseName();
        }
    }
    for (const char *Name : {"SOURCE.ADS", "SOURCE.FLR", "SOURCE.WAV"}) {
        const QFileInfo Folder(SitePath + QLatin1Char('/') + QLatin1String(Name));
        // A symbolic link is left alone, since removing recursively through it would empty the
        // folder it points to.
        if (Folder.isDir() && !Folder.isSymLink())
            QDir(Folder.filePath()).removeRecursively();
    }
    return Added;
}

// The match is exact, including case. Null means the control is not in this table, so the callers
// go on to the flag table.
const TWordParam *WordParam(const QString &Control) {
    for (const TWordParam &P : WordParams())
        if (Control == QLatin1String(P.Control))
            return &P;
    return nullptr;
}

const TFlagParam *FlagParam(const QString &Control) {
    for (const TFlagParam &P : FlagParams())
        if (Control == QLatin1String(P.Control))
            return &P;
    return nullptr;
}

} // namespace

bool TLanternProfile::LoadProfile(const QString &SitePath, const QString &Site, int Group, int Car,
                                  QString &ErrStr) {
    const QString SiteFolder = ExcludeTrailingSeparator(SitePath);
    const QString GroupFolder = SiteFolder + QLatin1Char('/') + QString::number(Group);
    const QString Path = GroupFolder + QLatin1Char('/') + QString::number(Car);
    // A defaults request belongs to one car: loading any car uses it up.
    bool LoadDef = DefaultsRequested(Path);
    // Has to follow the DefaultsRequested test, because Close drops the request. It also clears
    // CurPath, so after a failure further down no car is open and WriteSUs writes nothing.
    Close();
    // MakeFolder stands left of the || on purpose: with LoadDef first, a true value would skip the
    // call and the folder would not be created. A folder missing at any of the three levels means
    // a new car, which gets defaults.
    LoadDef = MakeFolder(SiteFolder) || LoadDef;
    LoadDef = MakeFolder(GroupFolder) || LoadDef;
    LoadDef = MakeFolder(Path) || LoadDef;
    ReleaseCarLists();

    Records.CurGroup = Group;
    Records.CurCar = Car;
    // A damaged record file stays as it is: the car is not opened.
    if (!Records.ReadSUs(Path, LoadDef, ErrStr))
        return false;
    // The car number replaces whatever the record file held.
    Records.SU4.SU_ExNo = uint16_t(Car);

    // Older profiles kept the location message under its old name.
    const QString OldLocation = Path + QLatin1Char('/') + OldLocationName;
    const QString Location = Path + QLatin1Char('/') + LocationName;
    // An existing S033.WAV is kept, and the old file then stays where it is.
    if (QFileInfo::exists(OldLocation) && !QFileInfo::exists(Location))
        QFile::rename(OldLocation, Location);

    // Template files the car lacks come from CUSTOM/SITE.
    QStringList Sources, Dests;
    // Sources and Dests are filled in pairs, so equal indexes belong together. A destination is
    // the car's folder with a trailing slash, not a file name.
    for (const QString &Name : CarTemplateFiles)
        if (!QFileInfo::exists(Path + QLatin1Char('/') + Name)) {
            Sources << CustomDir + QStringLiteral("/SITE/") + Name;
            Dests << Path + QLatin1Char('/');
        }
    CopySources.clear(), CopyDestinations.clear(), CopiedFiles.clear();
    if (!Sources.isEmpty()) {
        QStringList Log;
        bool Ok = CopyFileGroups(Sources, Dests, CopySources, CopyDestinations, Log, nullptr, false,
                                 false, false, false, false);
        CopiedFiles = Log;
        // The copy result alone is not enough: each template file must now exist in the car's
        // folder. A file missing from CUSTOM/SITE as well therefore fails the load.
        for (const QString &Name : CarTemplateFiles)
            Ok = Ok && QFileInfo::exists(Path + QLatin1Char('/') + Name);
        if (!Ok) {
            ErrStr = ProfileLoadError;
            return false;
        }
    }
    if (DM) {
        QString ListErr;
        // If the advertisements fail after the PIs were loaded, both lists are released again.
        if (!DM->LoadPIs(Path, ListErr) || !DM->LoadADs(Path, ListErr)) {
            ReleaseCarLists();
            ErrStr = ListErr;
            return false;
        }
    }
    // This deletes the site's source folders, so it waits until nothing can fail any more.
    NewAdNames = HarvestSourceAds(SiteFolder);

    Records.IDR.SetCar(Site.left(40));
    // The serial is worked out afresh from group and car at each successful load, so a folder
    // copied from another car does not keep the old one.
    PackSN(CarSerial(Group, Car), Records.SU4.SN);
    CurPath = Path;
    CurSite = Site;
    CurGroup = Group;
    CurCar = Car;
    return true;
}

void TLanternProfile::RequestDefaults(const QString &CarPath) {
    // Cleaning both paths the same way lets different spellings match: Site//1/2/ and Site/1/2 are
    // the same request.
    FDefaultsFor = QDir::cleanPath(CarPath);
}

bool TLanternProfile::DefaultsRequested(const QString &CarPath) const {
    return !FDefaultsFor.isEmpty() && FDefaultsFor == QDir::cleanPath(CarPath);
}

bool TLanternProfile::WriteSUs(QString &ErrStr) {
    // Having no open car counts as success, so callers need no check of their own.
    if (!IsOpen())
        return true;
    return Records.WriteSUs(CurPath, ErrStr);
}

// Records keeps its contents; only the link to a folder is cut.
void TLanternProfile::Close() {
    CurPath.clear();
    FDefaultsFor.clear();
}

void SetVoiceMailOption(TSetUp4 &SU4, int Option) {
    using namespace SetupBits;
    // A value outside 1 to 3 acts like option 0 and turns the service off.
    const bool On = Option >= 1 && Option <= 3;
    SetFlagBit(SU4, &TSetUp4::SU_Flag1, VoiceMailOn, On);
    // Option 2 sets the fire bit and clears the alarm bit, which VoiceMailOption reads back as 0 +
    // 2. Option 3 sets both and reads back as 1 + 2.
    SetFlagBit(SU4, &TSetUp4::SU_Flag2, VoiceMailFire, Option == 2 || Option == 3);
    // Bad battery and load test (options 1 and 3) are the service's alarms: bit 14 tells them,
    // so every option reads back as itself.
    SetFlagBit(SU4, &TSetUp4::SU_Flag1, VoiceMailAlarm, Option == 1 || Option == 3);
    // While the service is on, the fault bit keeps its value, because it has a check box of its
    // own.
    if (!On)
        SetFlagBit(SU4, &TSetUp4::SU_Flag1, VoiceMailFault, false);
}

int VoiceMailOption(const TSetUp4 &SU4) {
    using namespace SetupBits;
    if (!FlagBit(SU4, &TSetUp4::SU_Flag1, VoiceMailOn))
        return 0;
    // 1 from the alarm bit, 2 added for fire service; a service on with neither is option 1.
    const int Option = (FlagBit(SU4, &TSetUp4::SU_Flag1, VoiceMailAlarm) ? 1 : 0) +
                       (FlagBit(SU4, &TSetUp4::SU_Flag2, VoiceMailFire) ? 2 : 0);
    return Option == 0 ? 1 : Option;
}

bool ApplyEditor(TSetUp4 &SU4, const QString &Control, int Value) {
    if (Control == QLatin1String("ACombo2")) {
        SetVoiceMailOption(SU4, Value);
        return true;
    }
    // The load-test date: month in the low byte, year within the century in the high byte.
    if (Control == QLatin1String("ASpinEdit12")) {
        // Only the low byte changes. With 0x1A05 (year 26, month 5) and Value 12 the result is
        // 0x1A0C.
        SU4.LT_DueDate = uint16_t((SU4.LT_DueDate & 0xFF00) | std::clamp(Value, 0, 12));
        return true;
    }
    if (Control == QLatin1String("ASpinEdit11")) {
        // Only the high byte changes: 0x1A0C with Value 30 becomes 0x1E0C.
        SU4.LT_DueDate = uint16_t((SU4.LT_DueDate & 0x00FF) | (std::clamp(Value, 0, 99) << 8));
        return true;
    }
    if (const TWordParam *P = WordParam(Control)) {
        // The minimum always applies, while a Max of 0 or less means there is no upper limit.
        int V = std::max(Value, P->Min);
        if (P->Max > 0)
            V = std::min(V, P->Max);
        SetParamValue(*P, SU4, V);
        return true;
    }
    if (const TFlagParam *F = FlagParam(Control)) {
        SetFlagBit(SU4, F->Word, F->Bit, Value != 0);
        return true;
    }
    return false;
}

int EditorValue(const TSetUp4 &SU4, const QString &Control) {
    using namespace SetupBits;
    if (Control == QLatin1String("ACombo2"))
        return VoiceMailOption(SU4);
    if (Control == QLatin1String("ASpinEdit12"))
        return SU4.LT_DueDate & 0xFF;
    if (Control == QLatin1String("ASpinEdit11"))
        return SU4.LT_DueDate >> 8;
    // The alarm and fault boxes show their bits only while the service is on.
    if ((Control == QLatin1String("ACheckBox9") || Control == QLatin1String("ACheckBox10")) &&
        VoiceMailOption(SU4) == 0)
        return 0;
    if (const TWordParam *P = WordParam(Control))
        return ParamValue(*P, SU4);
    if (const TFlagParam *F = FlagParam(Control))
        return FlagBit(SU4, F->Word, F->Bit) ? 1 : 0;
    // An unknown control reads as 0, the same as a real zero; ApplyEditor is the one that tells
    // them apart.
    return 0;
}

QString FilterSiteName(const QString &Text, int MaxLength) {
    QString Out;
    for (QChar Ch : Text)
        if (IsSiteNameChar(Ch))
            Out += Ch;
    // The cut comes after the filter, so dropped characters do not use up the length.
    return Out.left(MaxLength);
}

QString FilterPhoneNumber(const QString &Text) {
    QString Out;
    for (QChar Ch : Text)
        if (Ch.isDigit() && Ch.unicode() < 128)
            Out += Ch;
        else if (Ch == QLatin1Char('*'))
            Out += Ch;
    return Out.left(16);
}

TButtonStates SetButtons(const TButtonInputs &In) {
    TButtonStates S;
    S.Working = In.ButtonState;
    // Common condition of the outputs to the card; each one below adds its own requirement.
    const bool Export = In.ButtonState && In.CardChosen;
    S.ExportAdPI = Export && In.HardwareVer < 6;
    S.ExportLogoLoc = Export;
    S.ExportAKC = Export && In.AccessCode != 0;
    S.USBDrivers = Export;
    S.Firmware = Export && In.FirmwareKnown;
    S.WriteSetup = Export && In.SiteOpen;
    S.WriteProfile = Export && In.SiteOpen;
    // Import looks at what was found on the card rather than at CardChosen, and is held back while
    // the progress panel is visible.
    S.Import = In.ButtonState && !In.ProgressShown &&
               (In.CardHasNewTables || In.CardHasOldTables || In.ImpNew);
    return S;
}
