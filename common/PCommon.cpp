/*
 * Defines the shared folder paths, settings and state, and builds the folder tree at start-up.
 * CheckFolders drives it: LocateBaseFolders sets the base folders, the data folders are derived
 * from them, the FTP defaults and shared state are set, and MakeModelFolders adds the graphics
 * folders under GPICustomDir. Later paths are built from earlier ones, so the order matters.
 * Failures come back as false with a message in ErrStr. Two further functions convert text to and
 * from arrays of 16-bit elements.
 */
#include "common/PCommon.h"

#include "common/ACommon.h"
#include "common/CodePage.h"
#include "common/ProgramDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString DataDir, FTPTempDir, FTPTemp2Dir, FTPTemp3Dir, ManualsDir, BackgroundsDir, UpdateDir,
    TempDir, XportDir, USBDir, FirmwareDir, SitesDir, CustomDir, AdsSrcDir, FloorsSrcDir, SysSrcDir,
    DateTimeSrcDir, FloorPromptsDir, SysPromptsDir, RFGSitesDir, GPIDir, GPIFirmwareDir, GPITempDir,
    GPISitesDir, GPICurrentDir, GPIXportDir, GPICustomDir;
QString GPIAdsH, GPIPIsH, GPISysH, GPIAdsV, GPIPIsV, GPISysV, KP73AdsH, KP73SysH, KP73AdsV,
    KP73SysV, ZR35AdsH, ZR35SysH, ZR35AdsV, ZR35SysV;
QString FTPHost, FTPUser, FTPPassword, FTPDir;
QString GraphicsStamp = QStringLiteral("00000000");
bool NewGraphics = false;
int PIListExtra = 64;
QString SetupReserved5 = QStringLiteral("0000");
bool SetupReserved6 = false;
QString SetupVersion;
int ComPortNo = 0;
QString CardDrive = QStringLiteral(".");
QString CardLabel, ManualFile;
bool LineCardOK = false, GPICardOK = false, SiteOpen = false, Busy = false;
int LineModelNo = 1;
double LineFirmwareVer = 0;
double FWVerQV64 = 0, FWVerQV64WQZ2 = 0, FWVerQV64WQZ3 = 0, FWVerQV64TQN = 0, FWVerRFG = 0,
       FWVerZR35 = 0, FWVerKP73 = 0;

namespace {
const QString Nl = QStringLiteral("\r\n");

// True when the folder exists afterwards; mkpath also makes missing parents. A plain file of that
// name makes it fail.
bool ForceFolder(const QString &Path) {
    return QFileInfo(Path).isDir() || QDir().mkpath(Path);
}

QString UnableToCreate(const QString &Path) {
    return QStringLiteral("Directory ") + Path + Nl +
           QStringLiteral("does Not exist And I am Unable to Create it!") + Nl +
           QStringLiteral("Please correct this problem, Then retry.");
}
} // namespace

bool LocateBaseFolders(const QString &CompanyName, const QString &AppName, QString &ErrStr) {
    // Taken from the working directory, not from where the executable lies, so the program folder
    // must be current when this runs.
    ProgDir = ExcludeTrailingSeparator(QDir::currentPath());
    if (AppName.isEmpty()) {
        ErrStr = QStringLiteral("You MUST provide a Project Name!") + Nl +
                 QStringLiteral("Please correct this problem, Then retry.");
        return false;
    }
    DocsDir = GetSpecialFolder(0);
    if (DocsDir.isEmpty())
        DocsDir = GetSpecialFolder(1);
    if (DocsDir.isEmpty()) {
        ErrStr = QStringLiteral("There is no usableDocuments Directory!");
        return false;
    }
    // A Documents folder that the platform names but has not made yet is made here: on Linux the
    // XDG folders appear only once something uses them.
    if (!ForceFolder(DocsDir)) {
        ErrStr = QStringLiteral("The Documents Directory,") + Nl + DocsDir + Nl +
                 QStringLiteral("does Not exist!");
        return false;
    }
    // DocsDir grows in place: "D" becomes "D/Company", then "D/Company/App". On failure it keeps
    // the path that could not be made, which the message names.
    for (const QString &Name : {CompanyName, AppName}) {
        DocsDir += QLatin1Char('/') + Name;
        if (!ForceFolder(DocsDir)) {
            ErrStr = UnableToCreate(DocsDir);
            return false;
        }
    }
    DBDir = DocsDir + QStringLiteral("/Database");
    if (!ForceFolder(DBDir)) {
        ErrStr = UnableToCreate(DBDir);
        return false;
    }

    LocalDir = GetSpecialFolder(23);
    if (LocalDir.isEmpty())
        LocalDir = GetSpecialFolder(24);
    if (LocalDir.isEmpty())
        LocalDir = GetSpecialFolder(0);
    if (LocalDir.isEmpty()) {
        ErrStr = UnableToCreate(LocalDir);
        return false;
    }
    QString Company = LocalDir + QLatin1Char('/') + CompanyName;
    // When the company folder cannot be made under the first choice, the one under folder 26 is
    // tried; AppName then goes below whichever worked.
    if (!ForceFolder(Company)) {
        Company = GetSpecialFolder(26) + QLatin1Char('/') + CompanyName;
        if (!ForceFolder(Company)) {
            ErrStr = UnableToCreate(Company);
            return false;
        }
    }
    LocalDir = Company + QLatin1Char('/') + AppName;
    if (!ForceFolder(LocalDir)) {
        ErrStr = UnableToCreate(LocalDir);
        return false;
    }
    ErrStr.clear();
    return true;
}

// The values repeat the initialisers above and must change with them. GraphicsStamp and
// NewGraphics are left to CheckFolders, and the card, site and busy flags are not touched.
void ResetSharedState() {
    SetupReserved5 = QStringLiteral("0000");
    SetupReserved6 = false;
    ComPortNo = 0;
    PIListExtra = 64;
    SetupVersion.clear();
    CardDrive = QStringLiteral(".");
    CardLabel.clear();
    ManualFile.clear();
    for (double *Version : {&FWVerQV64, &FWVerQV64WQZ2, &FWVerQV64WQZ3, &FWVerQV64TQN, &FWVerRFG,
                            &FWVerZR35, &FWVerKP73})
        *Version = 0;
    LineModelNo = 1;
    LineFirmwareVer = 0;
}

// BaseFailed may be null. It becomes true only when LocateBaseFolders fails; a failure further on
// returns false and leaves it false.
bool CheckFolders(bool UnderDatabase, QString &ErrStr, bool *BaseFailed) {
    ErrStr.clear();
    NewGraphics = false;
    if (BaseFailed)
        *BaseFailed = false;
    if (!LocateBaseFolders(CompanyFolderName, AppFolderName, ErrStr)) {
        if (BaseFailed)
            *BaseFailed = true;
        return false;
    }
    GraphicsStamp = QStringLiteral("00000000");
    bool Ok = true;
    // Var receives the path even when the folder cannot be made. Ok stays false from then on, so
    // the four direct calls below can ignore the result and the check still fails at the end.
    auto Make = [&](QString &Var, const QString &Path, const char *Message) {
        Var = Path;
        if (!ForceFolder(Var)) {
            ErrStr = QString::fromLatin1(Message);
            Ok = false;
            return false;
        }
        return true;
    };

    Make(DataDir, (UnderDatabase ? DBDir : ProgDir) + QStringLiteral("/WQZ DATA"),
         "Could not create WQZ DATA Folder!");
    SetFTPDefaults();
    QFile::remove(DataDir + QStringLiteral("/FTP.dat"));
    Make(FTPTempDir, DBDir + QStringLiteral("/FTP Temp"), "Could not create FTP Temp Folder!");
    Make(FTPTemp2Dir, DBDir + QStringLiteral("/FTP Temp 2"), "Could not create FTP Temp2 Folder!");
    Make(FTPTemp3Dir, DBDir + QStringLiteral("/FTP Temp 3"), "Could not create FTP Temp3 Folder!");
    ResetSharedState();
    // These two are only named; no folder is made for them here.
    ManualsDir = ProgDir + QStringLiteral("/MANUALS");
    BackgroundsDir = ProgDir + QStringLiteral("/BACKGROUNDS");

    // Parent is a pointer because CustomDir and GPIDir are filled by earlier rows while the loop
    // runs. A row must therefore stand below the one that sets its parent: DataDir gives
    // DataDir/CUSTOM, and that gives DataDir/CUSTOM/VIDEO.ADS.
    struct Step {
        QString *Var;
        const QString *Parent;
        const char *Name;
        const char *Message;
    };
    const Step Steps[] = {
        {&UpdateDir, &DataDir, "PLVManager", "Could not create the Update Folder!"},
        {&TempDir, &DataDir, "TEMP", "Could not create the Temp Folder!"},
        {&XportDir, &DataDir, "XPORT", "Could not create the Transport Folder!"},
        {&USBDir, &DataDir, "USB", "Could not create the USB Folder!"},
        {&FirmwareDir, &DataDir, "FIRMWARE", "Could not create the Firmware Folder!"},
        {&SitesDir, &DataDir, "SITES", "Could not create the Site Data Folder!"},
        {&CustomDir, &DataDir, "CUSTOM", "Could not create the Custom Folder!"},
        {&AdsSrcDir, &CustomDir, "VIDEO.ADS", "Could not create the Source Ads Folder!"},
        {&FloorsSrcDir, &CustomDir, "VIDEO.FLR", "Could not create the Source Floors Folder!"},
        {&SysSrcDir, &CustomDir, "VIDEO.SYS", "Could not create the Source System Folder!"},
        {&DateTimeSrcDir, &CustomDir, "VIDEO.3DT", "Could not create the Source Date/Time Folder!"},
        {&FloorPromptsDir, &CustomDir, "PROMPTS.FLR",
         "Could not create the Source Floor Prompts Folder!"},
        {&SysPromptsDir, &CustomDir, "PROMPTS.SYS",
         "Could not create the Source Floor System Prompts Folder!"},
        {&RFGSitesDir, &DataDir, "RFGSITES", "Could not create the Refuge Site Data Folder!"},
        {&GPIDir, &DataDir, "GPI", "Could not create the Graphical PI Folder!"},
        {&GPIFirmwareDir, &GPIDir, "FIRMWARE",
         "Could not create the Graphical PI Firmware Folder!"},
        {&GPITempDir, &GPIDir, "TEMP", "Could not create the Graphical PI Temp Folder!"},
        {&GPISitesDir, &GPIDir, "SITES", "Could not create the Graphical PI Sites Folder!"},
        {&GPICurrentDir, &GPIDir, "CURRENT",
         "Could not create the Graphical PI Current Site Folder!"},
        {&GPIXportDir, &GPIDir, "XPORT", "Could not create the Graphical PI Import/Export Folder!"},
        {&GPICustomDir, &GPIDir, "CUSTOM", "Could not create the Custom Folder!"},
    };
    // The first failure ends the check, leaving the variables of later rows as they were.
    for (const Step &S : Steps)
        if (!Make(*S.Var, *S.Parent + QLatin1Char('/') + QString::fromLatin1(S.Name), S.Message))
            return false;

    // An empty Model drops that level of the path: "KP-73-SZZ" with "H" gives
    // GPICustomDir/KP-73-SZZ/H/Sys, the empty one GPICustomDir/H/Sys.
    struct ModelStep {
        const char *Model;
        const char *Orientation;
        QString *Sys, *PIs, *ADs;
        bool WithPIs;
    };
    // Fills the PIs parameter for models without such a folder; with WithPIs false it is never
    // written.
    QString Unused;
    const ModelStep ModelSteps[] = {
        {"KP-73-SZZ", "H", &KP73SysH, &Unused, &KP73AdsH, false},
        {"KP-73-SZZ", "V", &KP73SysV, &Unused, &KP73AdsV, false},
        {"ZR-35-SZZ", "H", &ZR35SysH, &Unused, &ZR35AdsH, false},
        {"ZR-35-SZZ", "V", &ZR35SysV, &Unused, &ZR35AdsV, false},
        {"", "H", &GPISysH, &GPIPIsH, &GPIAdsH, true},
        {"", "V", &GPISysV, &GPIPIsV, &GPIAdsV, true},
    };
    for (const ModelStep &S : ModelSteps) {
        // A separate string, because MakeModelFolders clears the one it is given and would wipe a
        // message kept from an earlier Make.
        QString StepErr;
        if (!MakeModelFolders(GPICustomDir, QString::fromLatin1(S.Model),
                              QString::fromLatin1(S.Orientation), StepErr, *S.Sys, *S.PIs, *S.ADs,
                              S.WithPIs)) {
            ErrStr = StepErr;
            return false;
        }
    }
    return Ok;
}

// Makes Base/Model/Orientation/Kind for the wanted kinds. A failure below Base does not stop the
// loop, so the wanted outputs are still set and ErrStr holds the last message. If Base itself
// fails, no output is written.
bool MakeModelFolders(const QString &Base, const QString &Model, const QString &Orientation,
                      QString &ErrStr, QString &SysFolder, QString &PIsFolder, QString &ADsFolder,
                      bool WithPIs) {
    ErrStr.clear();
    if (!ForceFolder(Base)) {
        ErrStr = QStringLiteral("Could not create the Base Folder!");
        return false;
    }
    struct Kind {
        const char *Name;
        QString *Out;
        bool Wanted;
    };
    const Kind Kinds[] = {
        {"ADs", &ADsFolder, true}, {"PIs", &PIsFolder, WithPIs}, {"Sys", &SysFolder, true}};
    for (const Kind &K : Kinds) {
        if (!K.Wanted)
            continue;
        const QString Name = QString::fromLatin1(K.Name);
        QString Path = Base;
        if (!Model.isEmpty()) {
            Path += QLatin1Char('/') + Model;
            if (!ForceFolder(Path))
                ErrStr = QStringLiteral("Could not create the ") + Name +
                         QStringLiteral(" model sub-Folder!");
        }
        Path += QLatin1Char('/') + Orientation.toUpper();
        if (ForceFolder(Path)) {
            Path += QLatin1Char('/') + Name;
            if (!ForceFolder(Path))
                ErrStr =
                    QStringLiteral("Could not create the ") + Name + QStringLiteral(" sub-Folder!");
        } else {
            ErrStr =
                QStringLiteral("Could not create the ") + Name + QStringLiteral(" sub-Folder!");
            // The full path is handed out even though its parent could not be made, so the output
            // has the same form either way.
            Path += QLatin1Char('/') + Name;
        }
        *K.Out = Path;
    }
    return ErrStr.isEmpty();
}

// HighIndex is the last index, so Words needs HighIndex + 1 elements. Short text is padded with
// zeros and long text is cut; text that fills the array has no ending zero. "AB" with HighIndex 3
// gives 0x41, 0x42, 0, 0.
void StrToWordArray(const QString &Text, uint16_t *Words, int HighIndex) {
    if (HighIndex < 0)
        return;
    for (int I = 0; I <= HighIndex; ++I)
        Words[I] = 0;
    const QByteArray Bytes = ToCp1252(Text);
    // The cast keeps bytes from 0x80 up positive; with a signed char, 0xE9 would be stored as
    // 0xFFE9.
    for (int I = 0; I <= HighIndex && I < Bytes.size(); ++I)
        Words[I] = static_cast<unsigned char>(Bytes[I]);
}

// Reading stops at 0, at 0xFFFF or after HighIndex, so an array without an ending zero is read
// whole. Only the low byte of an element counts.
QString WordArrayToStr(const uint16_t *Words, int HighIndex) {
    QByteArray Bytes;
    for (int I = 0; I <= HighIndex; ++I) {
        if (Words[I] == 0 || Words[I] == 0xFFFF)
            break;
        Bytes.append(char(Words[I] & 0xFF));
    }
    return FromCp1252(Bytes);
}
