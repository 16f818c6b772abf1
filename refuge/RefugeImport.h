#pragma once
// Importing a refuge site archive ("PROFILE_RFG_" + site + ".ZIP") into RFGSitesDir, through the
// shared import engine (lantern/SiteImport.h) with the refuge store's rules. The archive is
// outside input: the site name from its file name must be a valid site name, every entry must
// lie inside that site's folder, and the whole archive is checked before anything changes; it
// is unpacked into a staging folder and only then swapped in, so a refused or damaged archive
// leaves the store as it was. When the archive lies on a unit's card (its
// folder also holds SETUP.CFG and ID.DAT), the card's records are read (for the window) and its
// SETUP.CFG goes into the group its serial names (the group read as a number, 1-50; its folder
// is made when the archive had none, with the card's ID.DAT beside it).
//
//     TRefugeImport Import(Sites, Data);
//     Import.ReplaceExisting = [](const QString &Site) { return Ask(...); };
//     TRefugeImportResult Result;
//     if (!Import.ImportSite(Path, Result, Err)) ...   // Err empty: the user kept the old site
#include "common/Progress.h"
#include "lantern/SetupRecords.h"
#include "refuge/RefugeSites.h"

#include <QString>
#include <functional>

struct TRefugeImportResult {
    QString Site;
    int Groups = 0;
    bool Replaced = false;
    int CardGroup = 0; // group that received the card's SETUP.CFG (0: none)
    QString Warning;   // the card's settings could not be taken over
    // The unit card's records, when the archive lay beside a readable SETUP.CFG.
    bool CardRecords = false;
    TIDRec CardIDR{};
    TSetUp4 CardSU{};
};

namespace RefugeImportText {
inline const QString ReplaceQuestion =
    QStringLiteral("This site already exists!\r\nDo you want to replace it?");
inline const QString ProfileError = QStringLiteral("Error loading the profile!");
} // namespace RefugeImportText

class TRefugeImport {
public:
    TRefugeImport(TRefugeSites &Sites, TDM &Data) : FSites(Sites), FData(Data) {}

    // Finishes or rolls back the refuge site imports a killed run left (see
    // TSiteImporter::RecoverInterrupted); one line per import.
    QStringList RecoverInterrupted();

    // Asked when the site exists; false keeps the stored site (default: ask the user).
    std::function<bool(const QString &Site)> ReplaceExisting;

    bool ImportSite(const QString &ArchivePath, TRefugeImportResult &Result, QString &ErrStr,
                    IProgress *Progress = nullptr);

private:
    void TakeCardSettings(const QString &ArchivePath, TRefugeImportResult &Result);
    TRefugeSites &FSites;
    TDM &FData;
};
