#pragma once
// Sites and groups of both product lines, and the cars of the lantern line.
//
// Lantern line: the folder tree under SitesDir (site/group/car) and the two tables that describe
// it, the site list "sites1.abs" and each site's car table "site1.abs" (GRP, GRPNAME, CAR, PORT).
// Groups are numbered 1-50 (lowest free number first); cars are 0 for a stand-alone unit, or 1
// (controller) and 2-8 (extensions), without gaps.
//
// Refuge units: the same tree one level shorter under RFGSitesDir (site/group), the site list
// "rfgsites1.abs" and the same "site1.abs" with one row per group (CAR and PORT written 0). A
// group's content (its profile) is made by the refuge core through OnGroupCreated.
//
//     TSiteTree Lantern(Data);                          // the lantern line
//     TSiteTree Refuge(Data, TProductLine::Refuge);     // refuge sites and groups
//
// Every operation works on the data module's tables, returns false with a message in ErrStr,
// and asks its confirmations through the dialog service. Names are checked before they touch
// a folder: only letters, digits, blank, "#", "'", ",", "-" and "_".
#include "data/DataMod.h"

#include <QList>
#include <QString>
#include <functional>

inline constexpr int MaxGroups = 50;
inline constexpr int MaxCars = 8;
inline const QString QuickImportSite = QStringLiteral("Quick Import");

// The characters a site or group name may hold.
bool IsSiteNameChar(QChar Ch);
// Not empty, at most MaxLength characters, only the characters above.
bool IsValidSiteName(const QString &Name, int MaxLength = 40);
// PORT of a car row.
inline int CarPort(int Group, int Car) {
    return 5980 + 20 * Group + Car;
}
// The profile folder of a car.
QString CarFolder(const QString &Site, int Group, int Car);
// The description of a car number ("Stand-Alone", "Controller - ...", "Extension n - ...").
QString CarDescription(int Car);

enum class TProductLine { Lantern, Refuge };

struct TGroupInfo {
    int Group = 0;
    QString Name;
    QList<int> Cars; // ascending
};

// One site of the list as a plain listing shows it.
struct TSiteListing {
    QString Name;
    QString Problem; // why its cars cannot be shown (name, folder or table); empty when they can
    QList<TGroupInfo> Groups;
};

class TSiteTree {
public:
    explicit TSiteTree(TDM &Data, TProductLine Line = TProductLine::Lantern)
        : FData(Data), FLine(Line) {}

    // Confirmations are asked unless this is cleared (the plv tool asks nothing).
    bool Confirm = true;
    // Refuge line: makes the content of a new group's folder (its default profile). A failure
    // takes the new group out again.
    std::function<bool(const QString &Site, int Group, QString &ErrStr)> OnGroupCreated;

    TProductLine Line() const { return FLine; }
    // The folder that holds the line's sites (SitesDir or RFGSitesDir), a site's and a group's.
    QString Root() const;
    QString SiteFolder(const QString &Site) const;
    QString GroupFolder(const QString &Site, int Group) const;
    // The line's site list table (Sites1 or RFGSites1), loaded when needed.
    TTable &SiteList();
    bool LoadSiteList(QString &ErrStr);
    // Longest group name the site table holds.
    static constexpr int MaxGroupName = 20;

    QStringList SiteNames(QString &ErrStr);
    // False with ErrStr empty when the site is not in the list; ErrStr holds the message when the
    // site list itself could not be opened.
    bool SiteExists(const QString &Site, QString &ErrStr);
    // Every site with its groups and cars. A site whose name is not valid, whose folder is
    // missing or whose car table cannot be read is reported in its Problem and kept: a listing
    // never changes the site list. False with ErrStr when the site list cannot be opened.
    bool ListSites(QList<TSiteListing> &Sites, QString &ErrStr);
    bool CreateSite(const QString &Site, QString &ErrStr);
    bool RenameSite(const QString &Site, const QString &NewName, QString &ErrStr);
    bool RemoveSite(const QString &Site, QString &ErrStr);

    // The technician chose the site: opens its car table. A site whose folder is missing is
    // removed from the list ("Error, site missing,\r\nremoving reference!"); one whose table
    // cannot be read, or whose name is not valid, is reported and kept.
    bool ChooseSite(const QString &Site, QString &ErrStr);
    QList<TGroupInfo> Groups(const QString &Site, QString &ErrStr);
    // The group of that name (lantern: ignoring case; refuge: exactly); 0 when there is none.
    int GroupNumber(const QString &Site, const QString &GroupName, QString &ErrStr);

    // Creates a group with the lowest free number (and, for the lantern line, its stand-alone
    // car 0); returns the number, or 0 on failure. A name equal to an existing one (ignoring
    // case) is refused.
    int CreateGroup(const QString &Site, const QString &GroupName, QString &ErrStr);
    bool RenameGroup(const QString &Site, int Group, const QString &NewName, QString &ErrStr);
    bool RemoveGroup(const QString &Site, int Group, QString &ErrStr);

    // Makes sure the car has its row, its folder and its records (defaults for a new car).
    bool ChooseCar(const QString &Site, int Group, int Car, QString &ErrStr);
    // Adds the next car: the first is 0; a second turns car 0 into the controller 1 and becomes
    // 2; later ones are numbered on. Returns the new number, or -1.
    int CreateCar(const QString &Site, int Group, QString &ErrStr);
    // Removes a car (not the last one of its group) and renumbers the rest without gaps.
    bool RemoveCar(const QString &Site, int Group, int Car, QString &ErrStr);

    // Empties the whole site store and reloads the (empty) site list.
    bool EraseAllSites(QString &ErrStr);

    // Sets the GROUPS count of a site's row (appending the row when the site is not listed).
    bool SetGroupCount(const QString &Site, int Count, QString &ErrStr);
    // Forgets the open site table (closed), so the next choice reads it again.
    void CloseSite();

private:
    // Opens the site's car table; changes nothing when it cannot. FolderMissing tells why.
    bool OpenSite(const QString &Site, QString &ErrStr, bool *FolderMissing = nullptr);
    bool LocateSite(const QString &Site);
    int GroupNamedLike(const QString &Site, const QString &GroupName, QString &ErrStr);
    bool ChangeGroups(const QString &Site, int Delta, QString &ErrStr);
    QList<int> CarsOf(int Group);
    bool LocateCar(int Group, int Car);
    bool EnsureCar(const QString &Site, int Group, int Car, QString &ErrStr);
    bool SetCarNumber(int Group, int From, int To, QString &ErrStr);
    bool RemoveManagedFolder(const QString &Folder);
    bool Ask(const QString &Question);
    void CloseLineTables();
    TDM &FData;
    TProductLine FLine;
    QString FOpenSite;
};
