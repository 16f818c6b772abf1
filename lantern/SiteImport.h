#pragma once
// Importing a site archive ("PROFILE_<site>.ZIP", "PROFILE_RFG_<site>.ZIP") into a site store.
// Everything in the archive is outside input, so the whole archive is checked before anything
// changes: the site name comes from the archive's file name and must be a valid site name, and
// every entry must lie in that site's folder or be one of the extra files the rules allow
// (advertisement pictures under "SOURCE.ADS/"). The archive is unpacked into a staging folder
// beside the store and only then swapped in, so a refused or damaged archive leaves the stored
// site exactly as it was. The swap leaves a journal in the staging folder; a start after a kill
// finishes or rolls it back (RecoverInterrupted). The engine shows nothing: it asks its one
// question (replace an existing site) through the dialog service and reports through the progress
// interface.
//
//     TDM &Data = ...;                                     // the data module of the run
//     TSiteImportResult Result;
//     if (!ImportLanternSite(Data, ArchivePath, TReplaceMode::Ask, &Progress, Result, Err))
//         ShowMsg(Err, taCenter, mkError, 10);             // Err is empty when the user said No
//
// Another site store (the refuge unit's) builds its own TSiteImportRules and calls
// TSiteImporter::Import directly.
#include "common/AtomicFile.h" // ReplaceFileFrom, used with the import by its callers
#include "common/Progress.h"
#include "common/ZipArchive.h"

#include <QString>
#include <QStringList>
#include <functional>

class TCardVolume;
class TDM;

// Files the archive may carry outside the site's folder: a top-level folder (and the same folder
// inside the site's folder) whose plain files matching Masks go to Dest. A file Dest already
// holds is kept. Of the folder beside the archive, the top-level one and the site's own one, the
// first that exists is used (the files beside the archive were written with it on the card).
struct TExtraEntryRule {
    QString Folder;    // "SOURCE.ADS"
    QStringList Masks; // "*.PNG"
    QString Dest;      // AdsSrcDir
};

struct TSiteImportRules {
    QString ArchivePrefix = QStringLiteral("PROFILE_"); // matched ignoring case
    QString ArchiveSuffix = QStringLiteral(".ZIP");     // matched ignoring case
    QString SitesRoot;                                  // the store: SitesDir, RFGSitesDir
    QList<TExtraEntryRule> Extras;
    // Folders of the site's folder that do not belong to the stored site (removed after the
    // extraction, before the site is swapped in).
    QStringList DroppedFolders;
    // The site-name test (required).
    std::function<bool(const QString &Name)> IsValidName;
    // Number of groups of an extracted site folder (default: CountGroupFolders).
    std::function<int(const QString &SiteFolder)> CountGroups;
    // Called just before the site folder is swapped: whoever holds the site's tables open lets go.
    std::function<void(const QString &Site)> ReleaseSite;
    // Records the imported site and its group count in the store's site list.
    std::function<bool(const QString &Site, int Groups, QString &ErrStr)> RecordSite;
    TZipLimits Limits;
};

// What happens when the site already exists: ask the user, replace without asking (the
// technician asked for it), or refuse.
enum class TReplaceMode { Ask, Always, Never };

struct TSiteImportResult {
    QString Site;
    int Groups = 0;
    bool Replaced = false;
    QStringList ExtraFiles; // base names of the extra files added to their Dest folders
};

namespace ImportText {
inline const QString ReplaceQuestion =
    QStringLiteral("This site already exists!\r\nDo you want to replace it?");
inline const QString SiteExists = QStringLiteral("This site already exists!");
inline const QString StillImporting =
    QStringLiteral("A site is being imported!\r\nPlease wait until the import has "
                   "finished\r\nbefore closing the window.");
} // namespace ImportText

// Sub-folders named as a group number 1-50.
int CountGroupFolders(const QString &SiteFolder);

class TSiteImporter {
public:
    explicit TSiteImporter(TSiteImportRules Rules) : FRules(std::move(Rules)) {}
    const TSiteImportRules &Rules() const { return FRules; }

    // The site an archive's file name names; false with the reason when it names none.
    bool SiteNameOf(const QString &ArchivePath, QString &Site, QString &ErrStr) const;
    // Checks the whole archive against the rules without changing anything.
    bool Check(const QString &ArchivePath, QString &Site, QString &ErrStr) const;
    // Checks, asks (Mode), unpacks into staging and swaps the site in. False with the reason;
    // ErrStr is empty when the user declined the replacement. It may run on a worker thread
    // (common/ui/WorkerProgress.h): ReleaseSite and RecordSite then run through Progress's
    // OnOwnerThread.
    bool Import(const QString &ArchivePath, TReplaceMode Mode, IProgress *Progress,
                TSiteImportResult &Result, QString &ErrStr);
    // Finishes or rolls back the imports into the store that a killed run left (its staging
    // folders ".import-*" with their journal), and removes their staging folders; an import at
    // work in another process is left alone. One line per import, saying what was done.
    QStringList RecoverInterrupted();

private:
    TSiteImportRules FRules;
};

// The rules of the lantern-line store: "PROFILE_" archives into SitesDir, advertisement
// pictures into AdsSrcDir, the site list "sites1.abs" of Data.
TSiteImportRules LanternSiteImportRules(TDM &Data);

// TSiteImporter::RecoverInterrupted for the lantern-line store: run at every start of the
// program and of plv, before anything reads the sites.
QStringList RecoverLanternSiteImports(TDM &Data);

// The lantern-line "Import New Site": the archive as above; then, when the archive lies on a
// card (its folder also holds ID.DAT and SETUP.CFG), the card's records go into the car its
// serial names (read as numbers; a serial naming no car of the site is only logged) and the
// card's location message into that car.
bool ImportLanternSite(TDM &Data, const QString &ArchivePath, TReplaceMode Mode,
                       IProgress *Progress, TSiteImportResult &Result, QString &ErrStr);

// Where the open dialog of a site archive starts: the card's root when Card is a real drive whose
// root holds a file matching ArchiveMasks; else LastFolder (the folder of the archive chosen
// last) while it exists; else Fallback. A card image is never looked into for this: its files
// are reached only through a temporary copy, which the dialog would show, and which is gone once
// the import ends. Card may be null (no card chosen).
QString SiteArchiveDialogFolder(TCardVolume *Card, const QStringList &ArchiveMasks,
                                const QString &LastFolder, const QString &Fallback);

// Group and car of a car serial ("G01_C2"): the digits at characters 2-3 and 6. False unless
// they are numbers in range (group 1-50, car 0-8).
bool SerialGroupCar(const QString &Serial, int &Group, int &Car);
