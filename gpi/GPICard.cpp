// Graphical PI card layout and the card writing and reading engines.
#include "gpi/GPICard.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "gpi/BackgroundImages.h"
#include "gpi/BackgroundPackage.h"
#include "media/CardVolume.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace GPICard {

QString FormatFailed(const QString &Drive) {
    return QStringLiteral("Format Of SD Card Failed!\r\nDrive = \"") + Drive + QLatin1Char('"');
}

// 2147483647 bytes gives false and 2147483648 gives true. Sizes of 0 or -1, which WriteGPICard
// passes when the card cannot tell its size, also give true.
bool UseFAT32(qint64 CardSize) {
    return !(CardSize > 0 && CardSize < FAT32From);
}

QString VolumeLabel(const TGPISetup4 &Setup) {
    return GPI::IsKP73(Setup) ? KP73Label : ZR35Label;
}

// Accepts the label of either model, compared exactly and with case. These are the labels
// VolumeLabel gives to Format, so a label changed there must stay accepted here or
// ReadGPICardFiles rejects the card.
bool IsGPILabel(const QString &Label) {
    return Label == ZR35Label || Label == KP73Label;
}

// "28" is standard, "29" is custom, and so is a name that is no integer, such as "LOBBY". The
// answer decides whether WriteGPICard adds a package and whether CheckSources asks for the two
// pictures.
bool IsCustomBackground(const QString &Name) {
    return !IsInteger(Name) || Name.toInt() >= 29;
}

// ReadGPICardFiles finds the package by the BACKGROUND_ prefix and the .ZIP ending, so both places
// must change together.
QString PackageName(const QString &Background) {
    return QStringLiteral("BACKGROUND_") + Background + QStringLiteral(".ZIP");
}

// CheckSources compares these names with the missing sources to tell a firmware warning from a
// missing profile file, so a new firmware file has to be listed here.
QStringList FirmwareFiles(bool KP73) {
    if (KP73)
        return {QStringLiteral("KP73.ROM")};
    return {QStringLiteral("ZR35BOOT.ROM"), QStringLiteral("ZR35HIGH.ROM")};
}

void GraphicsFolders(bool KP73, bool Horizontal, QString &Ads, QString &Sys) {
    if (KP73) {
        Ads = Horizontal ? KP73AdsH : KP73AdsV;
        Sys = Horizontal ? KP73SysH : KP73SysV;
    } else {
        Ads = Horizontal ? ZR35AdsH : ZR35AdsV;
        Sys = Horizontal ? ZR35SysH : ZR35SysV;
    }
}

// A service screen whose symbol is off gets M200.SZZ alone, even with arrows on. With the symbol
// on, arrows decide between all M and X images and only those whose names start with M2 or X2;
// M2*.SZZ still includes M200.SZZ.
QStringList SelectionMasks(bool Arrows, bool Symbol, bool Service) {
    const QStringList Bare{QStringLiteral("M200.SZZ")};
    if (!Symbol)
        return Arrows && !Service ? QStringList{QStringLiteral("M*.SZZ"), QStringLiteral("X*.SZZ")}
                                  : Bare;
    if (!Arrows)
        return {QStringLiteral("M2*.SZZ"), QStringLiteral("X2*.SZZ")};
    return {QStringLiteral("M*.SZZ"), QStringLiteral("X*.SZZ")};
}

// Only builds the list and touches no file, so CheckSources, ContentBytes and BuildTransport all
// work from the same layout. Sources may be masks or plain names and need not exist; GroupFiles
// resolves them later.
QList<TCopyGroup> TransportGroups(const TGPISetup4 &Setup, const QString &Background,
                                  const QString &Xport) {
    QList<TCopyGroup> Groups;
    for (const QString &Name : {GPI::CrossFile, GPI::SetupFile, GPI::OldSetupFile, GPI::StopsFile})
        Groups.append({GPICurrentDir + QLatin1Char('/') + Name, Xport});
    for (const QString &Name : FirmwareFiles(GPI::IsKP73(Setup)))
        Groups.append({GPIFirmwareDir + QLatin1Char('/') + Name, Xport});

    QString Ads, Sys;
    GraphicsFolders(GPI::IsKP73(Setup), GPI::IsHorizontal(Setup), Ads, Sys);
    const bool Arrows = Setup.SU_Flags1 & GPI::TravelArrows;
    Groups.append({Sys + QStringLiteral("/JNCM.SZZ"), Xport});
    auto AddScreen = [&](const QString &From, const QString &Into, bool Symbol, bool Service) {
        for (const QString &Mask : SelectionMasks(Arrows, Symbol, Service))
            Groups.append({From + QLatin1Char('/') + Mask, Xport + QLatin1Char('/') + Into});
    };
    struct Service {
        const char *Folder;
        uint16_t Bit;
    };
    const Service Services[] = {{"JFSR", GPI::PIOnFireService},
                                {"JINS", GPI::PIOnIndependentService},
                                {"JOOS", GPI::PIOnOutOfService},
                                {"JEMS", GPI::PIOnHospitalService}};
    // All four service folders are always listed; the setup bit only selects the masks. With
    // PIOnFireService off, JFSR still receives M200.SZZ. The landing folder below differs: it is
    // left out altogether when its flag is off.
    for (const Service &S : Services) {
        const QString Name = QString::fromLatin1(S.Folder);
        AddScreen(Sys + QLatin1Char('/') + Name, Name, Setup.SU_Flags1 & S.Bit, true);
    }
    if (Setup.SU_Flags1 & GPI::ShowLanding)
        AddScreen(Sys + QStringLiteral("/JLND"), QStringLiteral("JLND"), true, false);
    // The chosen background always lands in PIS, whatever its name, so the name itself does not
    // appear among the copied folders.
    AddScreen(Ads + QLatin1Char('/') + Background, QStringLiteral("PIS"), true, false);
    return Groups;
}

// Takes the background's folders for both models and both orientations, not just those of the
// current setup, followed by its two pictures. A folder or picture that does not exist adds
// nothing, so the list can be shorter or empty.
QStringList PackageFiles(const QString &Background) {
    QStringList Files;
    const QDir Base(GPICustomDir);
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV}) {
        const QString Top = ResolvePathNoCase(Folder + QLatin1Char('/') + Background);
        QStringList Found;
        QDirIterator It(Top, QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext())
            Found.append(Base.relativeFilePath(It.next()));
        // QDirIterator promises no order, so each folder's files are sorted to give the same
        // package order on every run.
        Found.sort(Qt::CaseInsensitive);
        Files += Found;
    }
    for (const QString &Folder : {GPIAdsH, GPIAdsV}) {
        const QString Picture = FindEntryNoCase(Folder, Background + QStringLiteral(".PNG"));
        if (!Picture.isEmpty())
            Files.append(Base.relativeFilePath(Picture));
    }
    return Files;
}

namespace {

// The files of a transport group: the files of the source folder (not of its sub-folders)
// matching the mask.
QStringList GroupFiles(const TCopyGroup &Group) {
    const QFileInfo Source(Group.Source);
    const QString Folder = ResolvePathNoCase(Source.path());
    QStringList Files;
    // The mask is applied to the real file names in the resolved folder. A folder that does not
    // exist yields an empty list, which CheckSources reports and BuildTransport passes over.
    for (const QFileInfo &Entry : QDir(Folder).entryInfoList(QDir::Files, QDir::Name))
        if (MatchesMask(Entry.fileName(), Source.fileName()))
            Files.append(Entry.filePath());
    return Files;
}

// Rounds up to a multiple of 4096: 0 stays 0, 1 becomes 4096, 4096 stays and 4097 becomes 8192.
qint64 Clusters(qint64 Bytes) {
    return (Bytes + 4095) / 4096 * 4096;
}

} // namespace

bool CheckSources(const TGPISetup4 &Setup, const QString &Background, QStringList &Missing,
                  QStringList &Firmware, QString &ErrStr) {
    Missing.clear();
    Firmware.clear();
    ErrStr.clear();
    QString Ads, Sys;
    GraphicsFolders(GPI::IsKP73(Setup), GPI::IsHorizontal(Setup), Ads, Sys);
    const QString BackFolder = ResolvePathNoCase(Ads + QLatin1Char('/') + Background);
    // An empty name is refused outright, because the path would then be the folder that holds all
    // backgrounds. M200.SZZ stands for the whole set here, as SelectionMasks asks for it in every
    // combination.
    if (Background.isEmpty() || FindEntryNoCase(BackFolder, QStringLiteral("M200.SZZ")).isEmpty()) {
        ErrStr = QStringLiteral("The background \"") + Background +
                 QStringLiteral("\" has no device images on this computer:\r\n") + BackFolder +
                 QStringLiteral("\r\nThe card was not touched.");
        return false;
    }
    const QStringList FirmwareNames = FirmwareFiles(GPI::IsKP73(Setup));
    QStringList Seen;
    // The destination passed here is never used; only the sources of the groups are looked at.
    for (const TCopyGroup &Group : TransportGroups(Setup, Background, GPIXportDir)) {
        const QString Name = QFileInfo(Group.Source).fileName();
        // The extra symbols are optional; every other group must bring at least one file.
        if (Name.startsWith(QLatin1Char('X'), Qt::CaseInsensitive) || !GroupFiles(Group).isEmpty())
            continue;
        // Missing firmware goes to its own list because WriteGPICard treats it as a warning, while
        // an entry in Missing makes the finished write return false.
        if (FirmwareNames.contains(Name))
            Firmware.append(Name);
        else if (!Seen.contains(Group.Source))
            Missing.append(Group.Source);
        Seen.append(Group.Source);
    }
    // PackageFiles skips a missing picture silently, so it is named here; otherwise the package
    // would lack it without a word.
    if (IsCustomBackground(Background))
        for (const QString &Folder : {GPIAdsH, GPIAdsV})
            if (FindEntryNoCase(Folder, Background + QStringLiteral(".PNG")).isEmpty())
                Missing.append(Folder + QLatin1Char('/') + Background + QStringLiteral(".PNG"));
    return true;
}

// Counts what the sources hold now, so it has to run after MakeMissingCardImages has added its
// images. Groups without files add nothing.
qint64 ContentBytes(const TGPISetup4 &Setup, const QString &Background) {
    qint64 Bytes = 0;
    for (const TCopyGroup &Group : TransportGroups(Setup, Background, GPIXportDir))
        for (const QString &File : GroupFiles(Group))
            Bytes += Clusters(QFileInfo(File).size());
    if (IsCustomBackground(Background)) {
        qint64 Package = 0;
        // Each packaged file counts with its full size before compression plus 128 bytes. The sum
        // is rounded once, since the package is a single file on the card.
        for (const QString &File : PackageFiles(Background))
            Package += QFileInfo(GPICustomDir + QLatin1Char('/') + File).size() + 128;
        Bytes += Clusters(Package);
    }
    return Bytes;
}

// Adds a quarter and 16 MiB to the content and rounds up to whole MiB. Content of 1024 MiB gives
// 1024 + 256 + 16 = 1296 MiB; up to 192 MiB the sum does not exceed 256 MiB, so the minimum
// applies.
qint64 ImageSizeFor(qint64 ContentBytes) {
    const qint64 MiB = 1024 * 1024;
    const qint64 Wanted = ContentBytes + ContentBytes / 4 + 16 * MiB;
    return qMax<qint64>(256 * MiB, (Wanted + MiB - 1) / MiB * MiB);
}

} // namespace GPICard

using namespace GPICard;

namespace {

// Copies the files the layout names into the transport folder; false with the file that could
// not be copied.
bool BuildTransport(const QList<TCopyGroup> &Groups, IProgress *Progress, QString &ErrStr) {
    // WriteGPICard copies the transport folder to the card by wildcard, so anything left from an
    // earlier profile would end up on the card too.
    ClearFolder(GPIXportDir);
    int Done = 0;
    for (const TCopyGroup &Group : Groups) {
        // The folder is made even when the group has no files, so a screen folder can exist empty.
        QDir().mkpath(Group.Dest);
        for (const QString &File : GroupFiles(Group)) {
            const QString Target = Group.Dest + QLatin1Char('/') + QFileInfo(File).fileName();
            QFile::remove(Target);
            QString Reason;
            if (CopyOneFile(File, Target, false, false, false, false, Reason) < 0) {
                ErrStr = File + QStringLiteral("\r\ncould not be copied!");
                return false;
            }
        }
        // Counts groups, not files. Empty groups count as well, so the bar reaches its end
        // whenever the copy succeeds.
        Progress::GroupBar(Progress, ++Done, int(Groups.size()));
        Progress::Yield(Progress);
    }
    return true;
}

} // namespace

bool WriteGPICard(TCardVolume &Card, const TGPISetup4 &Setup, const QString &Background,
                  IProgress *Progress, QStringList &Log, QString &ErrStr, qint64 KnownSize,
                  QString *Warning) {
    ErrStr.clear();
    if (Warning)
        Warning->clear();
    // Device images that the computer has only as pictures are made first; then everything
    // that can be checked is checked before the card is formatted.
    if (!GPIImages::MakeMissingCardImages(Setup, Background, Progress, ErrStr)) {
        Log.append(ErrStr);
        return false;
    }
    // Gaps found here do not stop the write. Both lists are kept until the card is committed and
    // decide the warning and the result at the end.
    QStringList Missing, MissingFirmware;
    if (!CheckSources(Setup, Background, Missing, MissingFirmware, ErrStr)) {
        Log.append(ErrStr);
        return false;
    }
    TDriveInfo Info;
    QString InfoErr;
    // A failed query gives -1, and KnownSize is used only when the card reports no usable size. If
    // neither is known, the space check below is skipped and UseFAT32 chooses FAT32.
    qint64 Size = Card.Info(Info, InfoErr) ? Info.Size : -1;
    if (Size <= 0 && KnownSize > 0)
        Size = KnownSize;
    // A card of 1024 MiB loses a twentieth and 512 KiB in the check below, which leaves about 972
    // MiB for the content.
    const qint64 Needed = ContentBytes(Setup, Background);
    // FAT tables, folders and the root take their share of a card.
    if (Size > 0 && Needed > Size - Size / 20 - 512 * 1024) {
        const qint64 MiB = 1024 * 1024;
        ErrStr = QStringLiteral("The card is too small for this profile:\r\n") +
                 QString::number((Needed + MiB - 1) / MiB) + QStringLiteral(" MiB needed, ") +
                 QString::number(Size / MiB) +
                 QStringLiteral(" MiB on the card.\r\nThe card was not touched.");
        Log.append(ErrStr);
        return false;
    }

    Progress::Status(Progress, QStringLiteral("Erasing old files."));
    Log.append(QStringLiteral("Formatting SD card"));
    Progress::Log(Progress, Log.last());
    const bool FAT32 = UseFAT32(Size);
    if (FAT32 && GPI::IsKP73(Setup) && Progress)
        Progress->Notice(KP73FAT32Note, 2 /* mkInformation */, 5);

    QStringList Results;
    QString FormatErr;
    // The point of no return: failures up to here leave the card as it was, while later ones leave
    // a formatted card that may be incomplete. The details go to Log and ErrStr gets only the
    // short message with the drive.
    if (!Card.Format(FAT32, VolumeLabel(Setup), Results, FormatErr, Progress)) {
        Log += Results;
        if (!FormatErr.isEmpty())
            Log.append(FormatErr);
        ErrStr = FormatFailed(Card.Id());
        return false;
    }
    Log.append(QString());
    Log += Results;
    Progress::Status(Progress, QStringLiteral("Creating transfer profile . . ."));

    // The transport folder receives the whole card first, with only the files the layout names.
    Log.append(QStringLiteral("Adding base files."));
    Log.append(QStringLiteral("Adding Special PI files."));
    Log.append(QStringLiteral("Adding standard PI files."));
    Progress::Status(Progress, QStringLiteral("Writing to SD Card"));
    QString CopyErr;
    if (!BuildTransport(TransportGroups(Setup, Background, GPIXportDir), Progress, CopyErr)) {
        Log.append(CopyErr);
        ErrStr = SaveFailed;
        return false;
    }
    Log.append(QStringLiteral("Setting up the SD card."));
    QString Root;
    // From here on the exact reason goes to Log, and ErrStr is then replaced by the general
    // SaveFailed text for the user.
    if (!Card.Root(Root, ErrStr)) {
        Log.append(ErrStr);
        ErrStr = SaveFailed;
        return false;
    }
    QStringList From, To, CopyLog;
    if (!CopyFileGroups({GPIXportDir + QStringLiteral("/*.*")}, {Root}, From, To, CopyLog, Progress,
                        false, false, true, false, false)) {
        Log += CopyLog;
        ErrStr = SaveFailed;
        return false;
    }

    // The package is written straight into the card's root, not through the transport folder, so
    // it needs Root and has to be finished before Commit.
    if (IsCustomBackground(Background)) {
        Log.append(QStringLiteral("Creating special background profile."));
        Progress::Log(Progress, Log.last());
        QString PackageErr;
        if (!CreateBackgroundPackage(Root + QLatin1Char('/') + PackageName(Background),
                                     GPICustomDir, PackageFiles(Background), Progress,
                                     PackageErr)) {
            Log.append(PackageErr);
            ErrStr = SaveFailed;
            return false;
        }
    }
    // Must follow the last file written to the card. The error returns above leave without
    // committing.
    if (!Card.Commit(ErrStr, Progress)) {
        Log.append(ErrStr);
        ErrStr = SaveFailed;
        return false;
    }
    // Firmware alone does not fail the write. When profile files are missing too, Warning is still
    // filled and the function returns false below.
    if (!MissingFirmware.isEmpty()) {
        const QString Note = QStringLiteral("The card has no firmware (missing: ") +
                             MissingFirmware.join(QStringLiteral(", ")) +
                             QStringLiteral(");\r\nthe unit keeps its present firmware.");
        Log.append(Note);
        if (Warning)
            *Warning = Note;
    }
    // Reached only after a successful Commit, so false here means an incomplete profile on a
    // finished card, not an aborted write.
    if (!Missing.isEmpty()) {
        ErrStr = QStringLiteral("The card was written without these files of the profile:\r\n") +
                 Missing.join(QStringLiteral("\r\n"));
        Log.append(ErrStr);
        return false;
    }
    return true;
}

int ReadGPICardFiles(TCardVolume &Card, IProgress *Progress, QStringList &Log, QString &ErrStr) {
    ErrStr.clear();
    QString Root, ReadErr;
    // The tests run from left to right: the label first, then the root, which must be known before
    // SETUP.CFG can be looked for. Whichever fails, the caller gets the same message, and ReadErr
    // is dropped.
    if (!IsGPILabel(Card.Label()) || !Card.ReadableRoot(Root, ReadErr) ||
        FindEntryNoCase(Root, GPI::SetupFile).isEmpty()) {
        ErrStr = NotValidCard;
        return 1;
    }
    // The card's records are checked whole before anything local changes: a damaged profile
    // must not have unpacked its background over the local one first.
    if (!GPI::CheckProfileFiles(Root, ErrStr))
        return 2;
    // The background package goes before the profile is loaded, so the profile's custom
    // background is there when the profile is shown.
    for (const QFileInfo &Entry : QDir(Root).entryInfoList(QDir::Files, QDir::Name)) {
        if (!MatchesMask(Entry.fileName(), QStringLiteral("*.ZIP")) ||
            !Entry.fileName().startsWith(QStringLiteral("BACKGROUND_"), Qt::CaseInsensitive))
            continue;
        int Files = 0;
        if (!ExtractBackgroundPackage(Entry.filePath(), GPICustomDir, Files, Progress, ErrStr))
            return 2;
        Log.append(QStringLiteral("Background restored: ") + QString::number(Files) +
                   QStringLiteral(" files."));
        break;
    }
    // Cleared so that the files of a card read earlier cannot mix with this profile. When the copy
    // below fails, a restored background stays in GPICustomDir.
    ClearFolder(TempDir);
    QStringList From, To, CopyLog;
    if (!CopyFileGroups({Root + QStringLiteral("/*.*")}, {TempDir + QLatin1Char('/')}, From, To,
                        CopyLog, Progress, false, false, false, false, false)) {
        ErrStr = CopyProfileFailed;
        return 3;
    }
    return 0;
}
