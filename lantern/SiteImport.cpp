// The site archive import: the checks on the archive's name and entries, the staging folder and
// the swap, and the lantern-line store's rules (site list, advertisement pictures, the records of
// the card the archive was found on).
#include "lantern/SiteImport.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/Dialogs.h"
#include "common/FileLock.h"
#include "common/FolderSwap.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/CarSwap.h"
#include "lantern/LanternRecords.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>
#include <algorithm>

namespace {

const QString Nl = QStringLiteral("\r\n");
const QString ImportStagingPrefix = QStringLiteral(".import-");

// Only the archive's file name goes into the message, not its folder. Why must be a full clause
// ending with its own full stop, as it closes the message.
QString Refused(const QString &ArchivePath, const QString &Why) {
    return QStringLiteral("The archive ") + QFileInfo(ArchivePath).fileName() + Nl +
           QStringLiteral("was refused: ") + Why;
}

// The components of an entry name, without empty and "." parts.
QStringList EntryParts(const QString &Name) {
    // Both kinds of slash separate parts, so "A1\.\x//y" gives A1, x and y. A ".." part is kept in
    // the list, which lets RecoverInterrupted look for it. The result is empty for a name made of
    // slashes and dots such as "./".
    QStringList Parts;
    for (const QString &Part :
         QString(Name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
        if (!Part.isEmpty() && Part != QLatin1String("."))
            Parts << Part;
    return Parts;
}

bool SameName(const QString &A, const QString &B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// An empty mask list matches nothing, so an extra rule without masks accepts no file.
bool MatchesAny(const QString &Name, const QStringList &Masks) {
    return std::any_of(Masks.begin(), Masks.end(),
                       [&Name](const QString &Mask) { return MatchesMask(Name, Mask); });
}

// True when Folder/<Name> is a plain file an extra rule accepts.
bool AcceptedExtraFile(const QFileInfo &Info, const TExtraEntryRule &Rule) {
    // The link test is needed besides isFile, because isFile follows a link and is true when the
    // link points to a file.
    return Info.isFile() && !Info.isSymLink() && IsValidFileName(Info.fileName()) &&
           MatchesAny(Info.fileName(), Rule.Masks);
}

// An archive expands to at most this many times its own size, unless what it expands to is
// small: a site's tables (mostly empty pages) pack far tighter than its pictures.
constexpr qint64 MaxExpansionRatio = 100;
// This is 64 MiB. Up to and including that size the ratio is not looked at, however small the
// archive is.
constexpr qint64 SmallExpansion = 64LL * 1024 * 1024;
// Room left on the store's disk after an import.
constexpr qint64 FreeSpaceReserve = 64LL * 1024 * 1024;

// The declared expanded size against the archive's size and the free space of the store's disk,
// before anything is extracted. The extraction holds each entry to its declared size.
bool CheckExpandedSize(const QString &ArchivePath, const QList<TZipEntryInfo> &Entries,
                       const QString &SitesRoot, QString &ErrStr) {
    qint64 Expanded = 0;
    for (const TZipEntryInfo &Entry : Entries)
        Expanded += Entry.Size;
    const qint64 Packed = QFileInfo(ArchivePath).size();
    // Dividing the total instead of multiplying the archive's size keeps the numbers small. The
    // integer division rounds in the archive's favour: a 1 MiB archive may declare 100 MiB
    // (104857600 / 100 equals its 1048576 bytes), and 100 bytes more refuse it.
    if (Expanded > SmallExpansion && Expanded / MaxExpansionRatio > Packed) {
        ErrStr =
            Refused(ArchivePath,
                    QStringLiteral("it would unpack to %1 MiB, more than %2 times its own size.")
                        .arg(Expanded / (1024 * 1024))
                        .arg(MaxExpansionRatio));
        return false;
    }
    // The store folder may not exist before the first import, since Import creates it only after
    // the checks. The loop climbs to the nearest existing parent to find the disk, and stops with
    // an empty path when a root folder is its own parent.
    QString Existing = ExcludeTrailingSeparator(SitesRoot);
    while (!Existing.isEmpty() && !QFileInfo(Existing).isDir())
        Existing = QFileInfo(Existing).absolutePath() == Existing
                       ? QString()
                       : QFileInfo(Existing).absolutePath();
    const QStorageInfo Disk(Existing);
    // A negative count of free bytes means the size is unknown, and the test is then skipped. With
    // 500 MiB free the archive may declare up to 436 MiB. With less than the reserve free the
    // right side is negative and the archive is refused whatever its size.
    if (Disk.isValid() && Disk.bytesAvailable() >= 0 &&
        Expanded > Disk.bytesAvailable() - FreeSpaceReserve) {
        ErrStr = Refused(ArchivePath, QStringLiteral("it would unpack to %1 MiB; the disk of the "
                                                     "site store has only %2 MiB free.")
                                          .arg(Expanded / (1024 * 1024))
                                          .arg(Disk.bytesAvailable() / (1024 * 1024)));
        return false;
    }
    return true;
}

// Moves everything below From into Into, folders matched ignoring case as on a FAT card (names
// that differ only in case were refused before, so no file meets another).
bool MergeFolderInto(const QString &From, const QString &Into) {
    // Ok gathers the outcome of all entries. The move stands to the left of "&& Ok" below, so that
    // it is still tried after an earlier entry has failed.
    bool Ok = true;
    for (const QFileInfo &Entry :
         QDir(From).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // Three cases follow: a folder that meets a folder is merged entry by entry, an entry
        // without a counterpart is moved whole, and a clash with a file or a link counts as a
        // failure. Merged folders stay behind in From without the entries that were moved.
        const QString Match = FindEntryNoCase(Into, Entry.fileName());
        if (Entry.isDir() && !Entry.isSymLink() && !Match.isEmpty() && QFileInfo(Match).isDir())
            Ok = MergeFolderInto(Entry.absoluteFilePath(), Match) && Ok;
        else if (Match.isEmpty())
            Ok = RenamePath(Entry.absoluteFilePath(), Into + QLatin1Char('/') + Entry.fileName()) &&
                 Ok;
        else
            Ok = false;
    }
    return Ok;
}

} // namespace

int CountGroupFolders(const QString &SiteFolder) {
    int Groups = 0;
    for (const QFileInfo &Info :
         QDir(SiteFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        bool IsNumber = false;
        const int Group = Info.fileName().toInt(&IsNumber);
        // Comparing the name with the number's own text leaves out other spellings that toInt
        // accepts. "7" is counted, while "07", "+7" and "51" are not.
        if (IsNumber && Group >= 1 && Group <= MaxGroups &&
            Info.fileName() == QString::number(Group))
            ++Groups;
    }
    return Groups;
}

// "G01_C2" gives group 1 from characters 2-3 and car 2 from character 6. The other characters are
// not tested, and neither is anything after the sixth. The two outputs stay untouched when the
// text is too short or has no digits there, but they are already set when the range test fails, so
// use them only after true.
bool SerialGroupCar(const QString &Serial, int &Group, int &Car) {
    if (Serial.size() < 6)
        return false;
    const QString GroupText = Serial.mid(1, 2);
    const QChar CarChar = Serial.at(5);
    // isDigit is true for the digits of other scripts too. The comparisons with '9' narrow it to
    // ASCII, which the subtraction of '0' below relies on.
    if (!GroupText.at(0).isDigit() || !GroupText.at(1).isDigit() || !CarChar.isDigit() ||
        GroupText.at(0).unicode() > u'9' || GroupText.at(1).unicode() > u'9' ||
        CarChar.unicode() > u'9')
        return false;
    Group = GroupText.toInt();
    Car = CarChar.unicode() - u'0';
    return Group >= 1 && Group <= MaxGroups && Car >= 0 && Car <= MaxCars;
}

bool TSiteImporter::SiteNameOf(const QString &ArchivePath, QString &Site, QString &ErrStr) const {
    const QString File = QFileInfo(ArchivePath).fileName();
    Site.clear();
    // The strict size test leaves at least one character for the site and keeps prefix and suffix
    // from overlapping. "PROFILE_A1.ZIP" has 14 characters; less 8 and 4 that leaves "A1", in the
    // casing of the file name.
    if (File.size() > FRules.ArchivePrefix.size() + FRules.ArchiveSuffix.size() &&
        File.startsWith(FRules.ArchivePrefix, Qt::CaseInsensitive) &&
        File.endsWith(FRules.ArchiveSuffix, Qt::CaseInsensitive))
        Site = File.mid(FRules.ArchivePrefix.size(),
                        File.size() - FRules.ArchivePrefix.size() - FRules.ArchiveSuffix.size());
    // Rules without a name test refuse every archive, so a store that forgot to set one cannot
    // take in an unchecked name.
    if (Site.isEmpty() || !FRules.IsValidName || !FRules.IsValidName(Site)) {
        ErrStr = Refused(ArchivePath, QStringLiteral("its name gives no valid site name.\r\n"
                                                     "It must be named ") +
                                          FRules.ArchivePrefix + QStringLiteral("<site>") +
                                          FRules.ArchiveSuffix + QLatin1Char('.'));
        Site.clear();
        return false;
    }
    return true;
}

bool TSiteImporter::Check(const QString &ArchivePath, QString &Site, QString &ErrStr) const {
    ErrStr.clear();
    // The name comes first because the entries are judged against Site further down. Nothing is
    // written to the store in this method, and the first failing test decides the message.
    if (!SiteNameOf(ArchivePath, Site, ErrStr))
        return false;
    QList<TZipEntryInfo> Entries;
    if (!CheckZipArchive(ArchivePath, FRules.Limits, Entries, ErrStr))
        return false;
    if (!CheckExpandedSize(ArchivePath, Entries, FRules.SitesRoot, ErrStr))
        return false;
    bool SiteFiles = false;
    // Cards are FAT: names that differ only in case are one file there. Such an archive is
    // refused rather than one of the two kept at random.
    QMap<QString, QString> Seen; // the entry's path in lower case -> the entry's name
    for (const TZipEntryInfo &Entry : Entries) {
        const QStringList Parts = EntryParts(Entry.Name);
        if (Parts.isEmpty())
            continue;
        // The path is rebuilt from its parts before folding, so "A1\X.WAV" and "a1//x.wav" give
        // the same key. A file listed twice under one identical name is refused as well.
        const QString Folded = Parts.join(QLatin1Char('/')).toLower();
        if (const auto Other = Seen.constFind(Folded);
            Other != Seen.constEnd() && !Entry.IsFolder) {
            ErrStr = Refused(ArchivePath, QStringLiteral("the entries \"") + *Other +
                                              QStringLiteral("\" and \"") + Entry.Name +
                                              QStringLiteral("\" differ only in case; a card "
                                                             "holds only one of them."));
            return false;
        }
        // Folder entries are neither recorded nor refused as duplicates: an archive may list "A1/"
        // and "a1/", and Import joins the two after unpacking.
        if (!Entry.IsFolder)
            Seen.insert(Folded, Entry.Name);
        // Everything under the site's own folder is accepted at any depth and without a mask. Only
        // a file sets SiteFiles, so an archive of empty folders fails the test after the loop.
        if (SameName(Parts.first(), Site)) {
            SiteFiles = SiteFiles || !Entry.IsFolder;
            continue;
        }
        // The first rule naming the folder decides. The masks of a second rule for the same folder
        // would not be consulted here.
        const auto Extra = std::find_if(
            FRules.Extras.begin(), FRules.Extras.end(),
            [&Parts](const TExtraEntryRule &Rule) { return SameName(Parts.first(), Rule.Folder); });
        const bool ExtraFolder =
            Extra != FRules.Extras.end() && Parts.size() == 1 && Entry.IsFolder;
        // Extras are exactly one level deep: "SOURCE.ADS/X.PNG" can pass, "SOURCE.ADS/SUB/X.PNG"
        // cannot.
        const bool ExtraFile = Extra != FRules.Extras.end() && Parts.size() == 2 &&
                               !Entry.IsFolder && IsValidFileName(Parts[1]) &&
                               MatchesAny(Parts[1], Extra->Masks);
        if (!ExtraFolder && !ExtraFile) {
            ErrStr = Refused(ArchivePath, QStringLiteral("the entry \"") + Entry.Name +
                                              QStringLiteral("\" is not part of the site \"") +
                                              Site + QStringLiteral("\"."));
            return false;
        }
    }
    if (!SiteFiles) {
        ErrStr = Refused(ArchivePath, QStringLiteral("it holds no files of the site \"") + Site +
                                          QStringLiteral("\"."));
        return false;
    }
    return true;
}

bool TSiteImporter::Import(const QString &ArchivePath, TReplaceMode Mode, IProgress *Progress,
                           TSiteImportResult &Result, QString &ErrStr) {
    // Result is cleared before the first test, so a failed import does not show the values of an
    // earlier one. It is filled in step by step, and its fields describe a finished import only
    // when true is returned.
    Result = TSiteImportResult();
    QString Site;
    if (!Check(ArchivePath, Site, ErrStr))
        return false;
    Result.Site = Site;
    const QString Root = ExcludeTrailingSeparator(FRules.SitesRoot);
    if (Root.isEmpty() || !QDir().mkpath(Root)) {
        ErrStr = QStringLiteral("Could not create the folder ") + Root;
        return false;
    }
    // The stored folder may be spelled in another casing than the archive's site, so Existing
    // keeps its real path for the swap and for the journal.
    const QString Existing = FindEntryNoCase(Root, Site);
    if (!Existing.isEmpty()) {
        // This comes before the question, so that the user is not asked about a replacement that
        // would be refused anyway.
        if (!QFileInfo(Existing).isDir() || QFileInfo(Existing).isSymLink()) {
            ErrStr = QStringLiteral("Could not replace ") + Existing + Nl +
                     QStringLiteral("with the archive's site: it is not a plain folder.");
            return false;
        }
        if (Mode == TReplaceMode::Never) {
            ErrStr = ImportText::SiteExists;
            return false;
        }
        if (Mode == TReplaceMode::Ask &&
            !ShowMsg(ImportText::ReplaceQuestion, taCenter, mkConfirm, 0)) {
            // An empty text with false is how callers tell the user's No from a failure. Every
            // other failure set here needs a message.
            ErrStr.clear();
            return false;
        }
        Result.Replaced = true;
    }

    // Everything is unpacked beside the stored sites first; nothing stored has changed until
    // the swap below.
    Progress::Log(Progress, QStringLiteral("Extracting ") + QFileInfo(ArchivePath).fileName() +
                                QStringLiteral(" . . ."));
    // Its lock tells a later start that this import is at work, not interrupted.
    QString StageErr;
    // The folder lives as long as this pointer, so each early return below gives up the unpacked
    // files together with it. It is made in Root to keep the later renames on the store's own
    // disk.
    const std::unique_ptr<TStagingFolder> Staging =
        TStagingFolder::Make(Root, ImportStagingPrefix, StageErr);
    if (!Staging) {
        ErrStr = QStringLiteral("No scratch folder to unpack ") +
                 QFileInfo(ArchivePath).fileName() + Nl + QStringLiteral("in ") + Root;
        return false;
    }
    const QString Stage = Staging->Path();
    if (!ExtractZipArchive(ArchivePath, Stage + QStringLiteral("/unpacked"), FRules.Limits,
                           Progress, ErrStr))
        return false;
    const QString Unpacked = Stage + QStringLiteral("/unpacked");
    const QString StagedSite = FindEntryNoCase(Unpacked, Site);
    // Check also lets through a plain file at the top level that carries the site's name, so only
    // here is it certain that there is a folder to swap in.
    if (StagedSite.isEmpty() || !QFileInfo(StagedSite).isDir()) {
        ErrStr = Refused(ArchivePath, QStringLiteral("it holds no folder of the site \"") + Site +
                                          QStringLiteral("\"."));
        return false;
    }
    // The site's folder in another casing is the same folder on a card: its entries join it.
    for (const QFileInfo &Other :
         QDir(Unpacked).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        if (SameName(Other.fileName(), Site) && Other.absoluteFilePath() != StagedSite &&
            !MergeFolderInto(Other.absoluteFilePath(), StagedSite)) {
            ErrStr = Refused(ArchivePath, QStringLiteral("its folders \"") + Other.fileName() +
                                              QStringLiteral("\" and \"") +
                                              QFileInfo(StagedSite).fileName() +
                                              QStringLiteral("\" could not be joined."));
            return false;
        }

    // Extra files: the first existing source folder wins; it is set aside before the site's
    // own copy of that folder is dropped.
    QList<QPair<QString, const TExtraEntryRule *>> ExtraSources;
    for (const TExtraEntryRule &Rule : FRules.Extras) {
        // The order of this list is the order of preference: beside the archive, at the top level
        // of the archive, inside the site. The index test below depends on the site's own folder
        // being the third.
        const QStringList Candidates{
            FindEntryNoCase(QFileInfo(ArchivePath).absolutePath(), Rule.Folder),
            FindEntryNoCase(Unpacked, Rule.Folder), FindEntryNoCase(StagedSite, Rule.Folder)};
        for (int I = 0; I < Candidates.size(); ++I) {
            const QFileInfo Info(Candidates[I]);
            if (Candidates[I].isEmpty() || !Info.isDir() || Info.isSymLink())
                continue;
            QString Source = Candidates[I];
            if (I == 2) { // inside the site: moved out of the way of the drop below
                const QString Kept = Stage + QStringLiteral("/extra-") + QString::number(I) +
                                     QLatin1Char('-') + Rule.Folder;
                if (RenamePath(Source, Kept))
                    Source = Kept;
            }
            // The rule is held by pointer into FRules.Extras, so that list must not change until
            // the files have been copied after the swap.
            ExtraSources.append({Source, &Rule});
            break;
        }
    }
    // Only the unpacked copy is trimmed. The groups are counted after this, on the folder as it
    // will be stored.
    for (const QString &Folder : FRules.DroppedFolders)
        if (const QString Dropped = FindEntryNoCase(StagedSite, Folder); !Dropped.isEmpty())
            QDir(Dropped).removeRecursively();
    Result.Groups =
        FRules.CountGroups ? FRules.CountGroups(StagedSite) : CountGroupFolders(StagedSite);

    // The swap: the old site is moved into the staging folder (removed with it), the new one
    // takes its place; a failed move puts the old one back. The store's tables belong to the
    // caller's thread: they are let go of and recorded there.
    if (FRules.ReleaseSite)
        Progress::OnOwnerThread(Progress, [&] { FRules.ReleaseSite(Site); });
    // The new folder takes the archive's spelling, while the old one may have had another. The
    // journal therefore holds both names, and the staged path relative to Stage, which recovery
    // joins to the folder again.
    const QString Target = Root + QLatin1Char('/') + Site;
    // What the swap is about to do, so that a start after a kill can finish it or roll it back.
    if (!WriteSwapJournal(Stage,
                          {{QStringLiteral("site"), Site},
                           {QStringLiteral("existing"),
                            Result.Replaced ? QFileInfo(Existing).fileName() : QString()},
                           {QStringLiteral("staged"), QDir(Stage).relativeFilePath(StagedSite)}},
                          ErrStr))
        return false;
    // An empty old path tells the swap that there is nothing to move out first.
    switch (SwapFolderIn(Stage, Result.Replaced ? Existing : QString(), StagedSite, Target)) {
    case TSwapStep::Done:
        break;
    case TSwapStep::OldNotMoved:
        ErrStr = QStringLiteral("The site folder ") + Existing + Nl +
                 QStringLiteral("could not be replaced (it is in use).");
        return false;
    case TSwapStep::NewNotMoved:
        ErrStr = QStringLiteral("The site folder ") + Target + Nl +
                 QStringLiteral("could not be created.");
        return false;
    }
    Progress::Log(Progress, QStringLiteral("Site ") + Site + QStringLiteral(" imported with ") +
                                QString::number(Result.Groups) + QStringLiteral(" group(s)."));

    // Extras are copied only once the site is in place, so a failed import adds no pictures. A
    // picture that cannot be copied is logged and does not make the import fail.
    for (const auto &[Source, Rule] : ExtraSources) {
        QDir().mkpath(Rule->Dest);
        for (const QFileInfo &Info : QDir(Source).entryInfoList(QDir::Files, QDir::Name)) {
            // The masks are applied to the files again because Check saw only the top-level folder
            // of the archive through them. The folder beside the archive is not part of it, and
            // the site's own folder passed without masks.
            if (!AcceptedExtraFile(Info, *Rule) ||
                !FindEntryNoCase(Rule->Dest, Info.fileName()).isEmpty())
                continue;
            // A separate text keeps a picture's error out of ErrStr, which belongs to the result
            // of the import.
            QString Err;
            if (ReplaceFileFrom(Info.filePath(), Rule->Dest + QLatin1Char('/') + Info.fileName(),
                                Err))
                Result.ExtraFiles << Info.completeBaseName();
            else
                Progress::Log(Progress, Err);
        }
    }
    // Without a RecordSite rule this stays true. The value is read right after the call, so
    // OnOwnerThread has to return only when the function has run. False at this point concerns the
    // site list alone: the new folder is already in place.
    bool Recorded = true;
    if (FRules.RecordSite)
        Progress::OnOwnerThread(Progress,
                                [&] { Recorded = FRules.RecordSite(Site, Result.Groups, ErrStr); });
    return Recorded;
}

QStringList TSiteImporter::RecoverInterrupted() {
    QStringList Lines;
    const QString Root = ExcludeTrailingSeparator(FRules.SitesRoot);
    // What the callback returns decides about the staging folder: true lets it be removed, false
    // keeps it. Two facts tell how far the swap got: whether the staged site is still in the
    // staging folder, and whether the target exists.
    ForEachAbandonedStage(
        Root, ImportStagingPrefix, [&](const QString &Stage, const TSwapJournal &Journal) {
            const QString Site = Journal.value(QStringLiteral("site"));
            const QString Existing = Journal.value(QStringLiteral("existing"));
            const QString Staged = Journal.value(QStringLiteral("staged"));
            // Names from the journal are used as plain names inside the store only.
            const bool Sound =
                IsValidFileName(Site) && (Existing.isEmpty() || IsValidFileName(Existing)) &&
                !Staged.isEmpty() && !EntryParts(Staged).contains(QStringLiteral(".."));
            // This is where the swap put the old site, inside the staging area. While it exists it
            // may be the only copy of that site.
            const QString Old = ReplacedFolder(Stage);
            const QString Target = Root + QLatin1Char('/') + Site;
            if (!Sound) {
                // The journal is written before the first rename: without it nothing stored was
                // changed, unless the folder holds a site it cannot name; that one is kept.
                if (QFileInfo::exists(Old)) {
                    Lines << QStringLiteral("An interrupted site import left the folder ") + Old +
                                 QStringLiteral(" without a record of it; it was kept.");
                    return false;
                }
            } else if (QFileInfo(Stage + QLatin1Char('/') + Staged).isDir()) {
                // The new site never took the old one's place: the old one goes back.
                if (!RollBackSwap(Stage, Root + QLatin1Char('/') + Existing)) {
                    Lines << QStringLiteral("The interrupted import of the site ") + Site +
                                 QStringLiteral(
                                     " could not be rolled back; the old site is kept in ") +
                                 Old + QLatin1Char('.');
                    // Keeping the folder matters here, since removing it would take the old site
                    // along.
                    return false;
                }
                Lines << QStringLiteral("The interrupted import of the site ") + Site +
                             QStringLiteral(" was rolled back; the site is as it was before.");
            } else if (QFileInfo(Target).isDir()) {
                // The new site is in place: only the site list is brought up to date.
                const int Groups =
                    FRules.CountGroups ? FRules.CountGroups(Target) : CountGroupFolders(Target);
                QString Err;
                // The rule is called directly, not through OnOwnerThread, so recovery has to run
                // on the thread that owns the store's tables. The groups were counted again
                // because the journal does not hold their number.
                if (FRules.RecordSite && !FRules.RecordSite(Site, Groups, Err)) {
                    Lines << QStringLiteral("The interrupted import of the site ") + Site +
                                 QStringLiteral(" could not be finished: ") + Err;
                    // The journal stays with the folder, so the next start finds the same state
                    // and tries to record the site again.
                    return false;
                }
                Lines << QStringLiteral("The interrupted import of the site ") + Site +
                             QStringLiteral(" was finished.");
            }
            // A folder without a usable journal and without an old site also gets here, and it
            // adds no line because nothing stored had been touched.
            return true;
        });
    return Lines;
}

// The functions below hold Data by reference, so it must outlive the returned rules and any
// importer made from them. The suffix, the limits and the group count keep their defaults.
TSiteImportRules LanternSiteImportRules(TDM &Data) {
    TSiteImportRules Rules;
    Rules.ArchivePrefix = QStringLiteral("PROFILE_");
    Rules.SitesRoot = SitesDir;
    // SOURCE.ADS is both an extra and a dropped folder: its pictures go to AdsSrcDir, but the
    // folder does not stay in the stored site. This pairing is why Import sets the folder aside
    // before dropping.
    Rules.Extras = {{QStringLiteral("SOURCE.ADS"), {QStringLiteral("*.PNG")}, AdsSrcDir}};
    Rules.DroppedFolders = {QStringLiteral("SOURCE.ADS"), QStringLiteral("SOURCE.FLR"),
                            QStringLiteral("SOURCE.WAV")};
    Rules.IsValidName = [](const QString &Name) { return IsValidSiteName(Name); };
    // The site's name is ignored: the tables are closed whichever site they show. Each table is
    // closed before its database is disconnected.
    Rules.ReleaseSite = [&Data](const QString &) {
        Data.Site1.Close();
        Data.SiteDB1.Disconnect();
        Data.ADs1.Close();
        Data.ADsDB1.Disconnect();
        Data.PIs1.Close();
        Data.PIsDB1.Disconnect();
        Data.Stops2.Close();
        Data.StopsDB2.Disconnect();
    };
    Rules.RecordSite = [&Data](const QString &Site, int Groups, QString &ErrStr) {
        if (!Data.Sites1.Active() && !Data.LoadSites(ErrStr))
            return false;
        // A site already listed has its row edited, and only a new one is appended, so importing a
        // site again does not add a second row.
        const bool Found = Data.Sites1.Locate(QStringLiteral("NAME"), Site, true);
        if (!(Found ? Data.Sites1.Edit() : Data.Sites1.Append())) {
            ErrStr = QStringLiteral("The site list could not be changed!");
            return false;
        }
        if (!Data.Sites1.SetFieldValue(QStringLiteral("NAME"), Site, ErrStr) ||
            !Data.Sites1.SetFieldValue(QStringLiteral("GROUPS"), Groups, ErrStr) ||
            !Data.Sites1.Post(ErrStr)) {
            // Cancel drops the half-filled row, so that the table is not left in edit mode with
            // values that were not posted.
            Data.Sites1.Cancel();
            return false;
        }
        return true;
    };
    return Rules;
}

namespace {

// The records and location message of the card the archive was chosen on.
void TakeOverCardRecords(const QString &CardRoot, const QString &Site, IProgress *Progress) {
    const QString IDFile = FindEntryNoCase(CardRoot, QStringLiteral("ID.DAT"));
    const QString CfgFile = FindEntryNoCase(CardRoot, QStringLiteral("SETUP.CFG"));
    // Both files together mark the folder as a card. An archive opened from an ordinary folder
    // ends here without a log line, as that is no error.
    if (IDFile.isEmpty() || CfgFile.isEmpty())
        return;
    QFile ID(IDFile), Cfg(CfgFile);
    TLanternRecords Records;
    // One byte more than the record is asked for, so a file that is too long gives a longer block
    // than the record instead of looking like an exact fit.
    if (!ID.open(QIODevice::ReadOnly) || !Cfg.open(QIODevice::ReadOnly) ||
        !Records.IDR.FromBytes(ID.read(sizeof(TIDRec) + 1)) ||
        !Records.SU4.FromBytes(Cfg.read(sizeof(TSetUp4) + 1))) {
        Progress::Log(Progress, QStringLiteral("The card's ID.DAT or SETUP.CFG is damaged; "
                                               "its records were not taken over."));
        return;
    }
    const QString Serial = UnpackSN(Records.SU4.SN);
    int Group = 0, Car = 0;
    const QString Folder =
        SerialGroupCar(Serial, Group, Car) ? CarFolder(Site, Group, Car) : QString();
    // A readable serial is not enough, the car's folder must exist in the imported site as well.
    // For "G03_C2" that is the folder of group 3, car 2.
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir()) {
        Progress::Log(Progress, QStringLiteral("The card's serial names no car of this site; "
                                               "its records were not taken over."));
        return;
    }
    // A zero version is taken as not set and replaced by the line's own. This and the scale are
    // put right before WriteSUs, so that the files get the corrected values.
    if (Records.SU4.FirmwareVer == 0)
        Records.SU4.FirmwareVer = uint16_t(FirmwareWord(LineFirmwareVer));
    Records.SU4.TTIn_Scale = SaneTTInScale(Records.SU4.TTIn_Scale);
    // The records and the message go in together (a killed run leaves one car or the other).
    TCarSwap Swap;
    QString Err;
    // The records go into the staged copy of the car. A failure here returns before Commit, and
    // the import itself still counts as successful.
    if (!Swap.Begin(Site, Group, Car, true, Err) || !Records.WriteSUs(Swap.Staged(), Err)) {
        Progress::Log(Progress, Err);
        return;
    }
    const QString Prompts = FindEntryNoCase(CardRoot, QStringLiteral("PROMPTS.SYS"));
    const QString Location =
        Prompts.isEmpty() ? QString() : FindEntryNoCase(Prompts, QStringLiteral("S033.WAV"));
    // The message has its own error text, because a failed copy does not stop the records from
    // being committed. It is logged after the commit.
    QString LocationErr;
    if (!Location.isEmpty() && QFileInfo(Location).isFile()) {
        // LOCATION.WAV is removed only after S033.WAV has been copied, so a failed copy leaves the
        // staged folder's message as it was.
        if (ReplaceFileFrom(Location, Swap.Staged() + QStringLiteral("/S033.WAV"), LocationErr))
            QFile::remove(Swap.Staged() + QStringLiteral("/LOCATION.WAV"));
    }
    if (!Swap.Commit(Err)) {
        Progress::Log(Progress, Err);
        return;
    }
    Progress::Log(Progress, QStringLiteral("Card records taken over into group ") +
                                QString::number(Group) + QStringLiteral(", car ") +
                                QString::number(Car) + QLatin1Char('.'));
    if (!LocationErr.isEmpty())
        Progress::Log(Progress, LocationErr);
}

} // namespace

QStringList RecoverLanternSiteImports(TDM &Data) {
    return TSiteImporter(LanternSiteImportRules(Data)).RecoverInterrupted();
}

bool ImportLanternSite(TDM &Data, const QString &ArchivePath, TReplaceMode Mode,
                       IProgress *Progress, TSiteImportResult &Result, QString &ErrStr) {
    TSiteImporter Importer(LanternSiteImportRules(Data));
    if (!Importer.Import(ArchivePath, Mode, Progress, Result, ErrStr))
        return false;
    // This must follow the import, since the car's folder is looked up in the stored site. It
    // returns nothing: whatever goes wrong with the card is logged, and the site stays imported.
    TakeOverCardRecords(QFileInfo(ArchivePath).absolutePath(), Result.Site, Progress);
    return true;
}

QString SiteArchiveDialogFolder(TCardVolume *Card, const QStringList &ArchiveMasks,
                                const QString &LastFolder, const QString &Fallback) {
    QString Root, Err;
    // The order of the tests matters: a null Card is ruled out first, then an image, and only then
    // is the root asked for. A card without a matching archive falls through to the last folder,
    // and Err is not reported.
    if (Card && !Card->IsImage() && Card->ReadableRoot(Root, Err) &&
        !QDir(Root).entryList(ArchiveMasks, QDir::Files).isEmpty())
        return Root;
    if (!LastFolder.isEmpty() && QFileInfo(LastFolder).isDir())
        return LastFolder;
    return Fallback;
}
