/*
 * Keeps a tree of sites, groups and cars in two places in step: rows in database tables and
 * folders on disk. A site is a row in the site list plus a folder of the same name, and a group
 * exists only through the car rows that carry its number in that site's own table. OpenSite loads
 * one site's table into the shared FData and notes its name in FOpenSite; CarsOf, LocateCar and
 * SetCarNumber then work on whichever site is open. The product line decides the site list, the
 * root folder and some of the rules. Failures come back as false, 0 or -1 with the reason in
 * ErrStr.
 */
#include "lantern/Sites.h"

#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "lantern/LanternRecords.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString NAME = QStringLiteral("NAME");
const QString GROUPS = QStringLiteral("GROUPS");
const QString GRP = QStringLiteral("GRP");
const QString GRPNAME = QStringLiteral("GRPNAME");
const QString CAR = QStringLiteral("CAR");
const QString PORT = QStringLiteral("PORT");

// With Append false this edits the current row, so the caller must have located the right row
// first. A failure after the edit has begun cancels it, so the table is not left half way through
// a change.
bool PostValues(TTable &Table, const QList<QPair<QString, QVariant>> &Values, bool Append,
                QString &ErrStr) {
    if (!(Append ? Table.Append() : Table.Edit())) {
        ErrStr = QStringLiteral("The table could not be changed!");
        return false;
    }
    for (const auto &[Field, Value] : Values)
        if (!Table.SetFieldValue(Field, Value, ErrStr)) {
            Table.Cancel();
            return false;
        }
    if (!Table.Post(ErrStr)) {
        Table.Cancel();
        return false;
    }
    return true;
}

} // namespace

// The dot and both slashes are left out, so a name that passes cannot be "..", nor lead to another
// folder when it is joined into a path. Letters are plain ASCII only.
bool IsSiteNameChar(QChar Ch) {
    const char16_t C = Ch.unicode();
    return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') ||
           C == u' ' || C == u'#' || C == u'\'' || C == u',' || C == u'-' || C == u'_';
}

// A name of spaces alone fails although the space is an allowed character. Group names go through
// the same test with their own length limit.
bool IsValidSiteName(const QString &Name, int MaxLength) {
    if (Name.trimmed().isEmpty() || Name.size() > MaxLength)
        return false;
    return std::all_of(Name.begin(), Name.end(), IsSiteNameChar);
}

// Builds root/site/group/car, such as North/3/0 below SitesDir for the stand-alone car of group 3.
// It takes SitesDir whatever the product line, unlike GroupFolder, which follows Root.
QString CarFolder(const QString &Site, int Group, int Car) {
    return SitesDir + QLatin1Char('/') + Site + QLatin1Char('/') + QString::number(Group) +
           QLatin1Char('/') + QString::number(Car);
}

// Car 0 is alone in its group. From two cars on, numbering starts at 1 for the controller, so an
// extension's number is one less than its car number: car 2 is Extension 1 and car 8 is Extension
// 7.
QString CarDescription(int Car) {
    if (Car == 0)
        return QStringLiteral("Stand-Alone");
    if (Car == 1)
        return QStringLiteral("Controller - shares line\r\nwith EXTENSIONS 1-7\r\n(only "
                              "Controller answers the line)");
    return QStringLiteral("Extension ") + QString::number(Car - 1) +
           QStringLiteral(" - shares line\r\nwith CONTROLLER\r\n(Extension won't answer the line)");
}

QString TSiteTree::Root() const {
    return FLine == TProductLine::Refuge ? RFGSitesDir : SitesDir;
}

QString TSiteTree::SiteFolder(const QString &Site) const {
    return Root() + QLatin1Char('/') + Site;
}

QString TSiteTree::GroupFolder(const QString &Site, int Group) const {
    return SiteFolder(Site) + QLatin1Char('/') + QString::number(Group);
}

TTable &TSiteTree::SiteList() {
    return FLine == TProductLine::Refuge ? FData.RFGSites1 : FData.Sites1;
}

// A list that is already open is kept as it is, so callers can ask for it freely. To force a fresh
// load the table must be closed first, as EraseAllSites does.
bool TSiteTree::LoadSiteList(QString &ErrStr) {
    if (SiteList().Active())
        return true;
    return FLine == TProductLine::Refuge ? FData.LoadRFGSites(ErrStr) : FData.LoadSites(ErrStr);
}

// Clearing the name matters as much as closing the table: OpenSite skips loading when the name
// still matches and the table is active.
void TSiteTree::CloseSite() {
    FData.Site1.Close();
    FData.SiteDB1.Disconnect();
    FOpenSite.clear();
}

// A refuge group's stop table lives in the group folder: it lets go before the folder changes.
void TSiteTree::CloseLineTables() {
    if (FLine == TProductLine::Refuge) {
        FData.PIs1.Close();
        FData.PIsDB1.Disconnect();
    }
}

bool TSiteTree::Ask(const QString &Question) {
    // Every question here precedes a removal that cannot be undone: Enter keeps the data.
    return !Confirm || AskDefaultNo(Question);
}

// Returns false without touching the disk when the folder does not exist or lies outside the root.
bool TSiteTree::RemoveManagedFolder(const QString &Folder) {
    // Only a folder inside the site store is ever removed.
    const QString Root = QFileInfo(this->Root()).canonicalFilePath();
    const QString Target = QFileInfo(Folder).canonicalFilePath();
    if (Root.isEmpty() || Target.isEmpty() || !Target.startsWith(Root + QLatin1Char('/')))
        return false;
    return QDir(Target).removeRecursively();
}

QStringList TSiteTree::SiteNames(QString &ErrStr) {
    QStringList Names;
    if (!LoadSiteList(ErrStr))
        return Names;
    TTable &List = SiteList();
    for (int Row = 0; Row < List.RecordCount(); ++Row)
        Names << List.RowValue(Row, List.FieldIndex(NAME)).toString();
    return Names;
}

// A hit also makes that row current, and the edits and deletes that follow a call act on the
// current row.
bool TSiteTree::LocateSite(const QString &Site) {
    // Folder names are exact: a site is found by its exact name.
    TTable &List = SiteList();
    const int N = List.FieldIndex(NAME);
    for (int Row = 0; Row < List.RecordCount(); ++Row)
        if (List.RowValue(Row, N).toString() == Site) {
            List.MoveTo(Row);
            return true;
        }
    return FLine == TProductLine::Lantern && List.Locate(NAME, Site, true);
}

// False has two meanings: with ErrStr empty the site is not in the list, otherwise the list could
// not be opened. ErrStr is cleared first so that callers can tell these apart.
bool TSiteTree::SiteExists(const QString &Site, QString &ErrStr) {
    ErrStr.clear();
    if (!LoadSiteList(ErrStr))
        return false;
    return LocateSite(Site);
}

bool TSiteTree::CreateSite(const QString &Site, QString &ErrStr) {
    if (!IsValidSiteName(Site)) {
        ErrStr = QStringLiteral("The site name \"%1\" is not valid!").arg(Site);
        return false;
    }
    if (SiteExists(Site, ErrStr)) {
        ErrStr = QStringLiteral("The site \"%1\" already exists!").arg(Site);
        return false;
    }
    // SiteExists also returns false when the list failed to load; its message is then already in
    // ErrStr.
    if (!SiteList().Active())
        return false;
    if (!PostValues(SiteList(), {{NAME, Site}, {GROUPS, 0}}, true, ErrStr))
        return false;
    // The folder must be there before ChooseSite runs, since ChooseSite deletes the row of a site
    // whose folder is missing.
    QDir().mkpath(SiteFolder(Site));
    return ChooseSite(Site, ErrStr);
}

bool TSiteTree::RenameSite(const QString &Site, const QString &NewName, QString &ErrStr) {
    if (!IsValidSiteName(NewName)) {
        ErrStr = QStringLiteral("The site name \"%1\" is not valid!").arg(NewName);
        return false;
    }
    if (!SiteExists(Site, ErrStr)) {
        if (ErrStr.isEmpty()) // else the site list itself could not be opened
            ErrStr = QStringLiteral("The site \"%1\" does not exist!").arg(Site);
        return false;
    }
    // On the Refuge line a folder without a row also counts as taken, because the existing folder
    // would stand in the way of the rename.
    if (LocateSite(NewName) ||
        (FLine == TProductLine::Refuge && QFileInfo::exists(SiteFolder(NewName)))) {
        ErrStr = QStringLiteral("The site \"%1\" already exists!").arg(NewName);
        return false;
    }
    // The site's table is loaded from the folder about to be renamed, so it is closed first.
    // ChooseSite opens it again under the new name.
    CloseSite();
    CloseLineTables();
    if (!QDir().rename(SiteFolder(Site), SiteFolder(NewName)) && FLine == TProductLine::Refuge) {
        // The row keeps naming the folder that is really there.
        ErrStr = QStringLiteral("The site \"%1\" could not be renamed!").arg(Site);
        return false;
    }
    // The search for the new name may have moved the current row, and the edit below must hit the
    // old name's row.
    LocateSite(Site);
    if (!PostValues(SiteList(), {{NAME, NewName}}, false, ErrStr))
        return false;
    return ChooseSite(NewName, ErrStr);
}

bool TSiteTree::RemoveSite(const QString &Site, QString &ErrStr) {
    if (!SiteExists(Site, ErrStr)) {
        if (ErrStr.isEmpty()) // else the site list itself could not be opened
            ErrStr = QStringLiteral("The site \"%1\" does not exist!").arg(Site);
        return false;
    }
    if (!Ask(QStringLiteral("Are you SURE you want to\r\nPERMANENTLY remove this site?\r\n\"%1\"")
                 .arg(Site))) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    CloseSite();
    CloseLineTables();
    LocateSite(Site);
    // The row goes first: if it cannot be deleted, the folder and its data are still in place.
    if (!SiteList().Delete(ErrStr))
        return false;
    // The name comes from the table and may never have passed the name test. In that case only the
    // row is removed and no path is built from it.
    if (IsValidSiteName(Site))
        RemoveManagedFolder(SiteFolder(Site));
    return true;
}

// FolderMissing separates a missing folder from the other failures, because ChooseSite drops the
// list row for that reason alone.
bool TSiteTree::OpenSite(const QString &Site, QString &ErrStr, bool *FolderMissing) {
    if (FolderMissing)
        *FolderMissing = false;
    if (FOpenSite == Site && FData.Site1.Active())
        return true;
    // Forget the old name before trying, so a failed attempt does not leave FOpenSite naming a
    // site that the next call would take as already loaded.
    FOpenSite.clear();
    if (!SiteExists(Site, ErrStr)) {
        if (ErrStr.isEmpty())
            ErrStr = QStringLiteral("The site \"%1\" does not exist!").arg(Site);
        return false;
    }
    // A name from the table becomes a folder only after the valid-name test.
    if (!IsValidSiteName(Site)) {
        ErrStr =
            QStringLiteral("The site name \"%1\" is not valid; its folder is not used.").arg(Site);
        return false;
    }
    const QString Folder = SiteFolder(Site);
    if (!QFileInfo(Folder).isDir()) {
        if (FolderMissing)
            *FolderMissing = true;
        ErrStr = QStringLiteral("The folder of the site \"%1\" is missing.").arg(Site);
        return false;
    }
    QString Err;
    if (!FData.LoadSite(Folder, Err)) {
        ErrStr = QStringLiteral("The cars of the site \"%1\" cannot be read:\r\n").arg(Site) + Err;
        return false;
    }
    // The row scans in this class treat the table as the whole site, so no filter may stay on.
    FData.Site1.SetFiltered(false, Err);
    FOpenSite = Site;
    return true;
}

// Opens the site like OpenSite, but a site whose folder is gone also loses its row in the list.
// The result is still false then, with a message that tells the user of the removal.
bool TSiteTree::ChooseSite(const QString &Site, QString &ErrStr) {
    bool FolderMissing = false;
    if (OpenSite(Site, ErrStr, &FolderMissing))
        return true;
    if (FolderMissing) {
        ErrStr = QStringLiteral("Error, site missing,\r\nremoving reference!");
        QString Err;
        if (LocateSite(Site))
            SiteList().Delete(Err);
    }
    return false;
}

bool TSiteTree::ListSites(QList<TSiteListing> &Sites, QString &ErrStr) {
    Sites.clear();
    if (!LoadSiteList(ErrStr))
        return false;
    // Groups opens each site in turn, so the site open before the call need not be open
    // afterwards. A site that cannot be read stays in the list with its reason in Problem and no
    // groups, and the loop goes on.
    for (const QString &Name : SiteNames(ErrStr)) {
        TSiteListing Entry;
        Entry.Name = Name;
        Entry.Groups = Groups(Name, Entry.Problem);
        Sites.append(Entry);
    }
    ErrStr.clear();
    return true;
}

// Gives the car numbers in rising order as a copy, so callers may delete or renumber rows while
// walking it. An empty result means that the group does not exist, which CreateGroup uses to find
// a free number.
QList<int> TSiteTree::CarsOf(int Group) {
    QList<int> Cars;
    const int G = FData.Site1.FieldIndex(GRP), C = FData.Site1.FieldIndex(CAR);
    for (int Row = 0; Row < FData.Site1.RecordCount(); ++Row)
        if (FData.Site1.RowValue(Row, G).toInt() == Group)
            Cars << FData.Site1.RowValue(Row, C).toInt();
    std::sort(Cars.begin(), Cars.end());
    return Cars;
}

// Needs the site to be open, and leaves the car's row current for a following edit or delete.
bool TSiteTree::LocateCar(int Group, int Car) {
    const int G = FData.Site1.FieldIndex(GRP), C = FData.Site1.FieldIndex(CAR);
    for (int Row = 0; Row < FData.Site1.RecordCount(); ++Row)
        if (FData.Site1.RowValue(Row, G).toInt() == Group &&
            FData.Site1.RowValue(Row, C).toInt() == Car) {
            FData.Site1.MoveTo(Row);
            return true;
        }
    return false;
}

QList<TGroupInfo> TSiteTree::Groups(const QString &Site, QString &ErrStr) {
    QList<TGroupInfo> Out;
    if (!OpenSite(Site, ErrStr))
        return Out;
    const int G = FData.Site1.FieldIndex(GRP), N = FData.Site1.FieldIndex(GRPNAME);
    for (int Row = 0; Row < FData.Site1.RecordCount(); ++Row) {
        const int Group = FData.Site1.RowValue(Row, G).toInt();
        // The group name is stored in every car row; the first row met for a group supplies it.
        // This holds as long as RenameGroup changes all rows of the group together.
        if (std::none_of(Out.begin(), Out.end(),
                         [Group](const TGroupInfo &I) { return I.Group == Group; }))
            Out.append({Group, FData.Site1.RowValue(Row, N).toString(), CarsOf(Group)});
    }
    std::sort(Out.begin(), Out.end(),
              [](const TGroupInfo &A, const TGroupInfo &B) { return A.Group < B.Group; });
    return Out;
}

// Group numbers start at 1, so 0 stands for not found or not readable. Letter case counts on the
// Refuge line only.
int TSiteTree::GroupNumber(const QString &Site, const QString &GroupName, QString &ErrStr) {
    const Qt::CaseSensitivity Case =
        FLine == TProductLine::Refuge ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const TGroupInfo &G : Groups(Site, ErrStr))
        if (G.Name.compare(GroupName, Case) == 0)
            return G.Group;
    return 0;
}

// Ignores case on both product lines, so CreateGroup and RenameGroup refuse "lobby" beside "Lobby"
// even where GroupNumber would tell them apart.
int TSiteTree::GroupNamedLike(const QString &Site, const QString &GroupName, QString &ErrStr) {
    for (const TGroupInfo &G : Groups(Site, ErrStr))
        if (G.Name.compare(GroupName, Qt::CaseInsensitive) == 0)
            return G.Group;
    return 0;
}

// A site without a row in the list has no count to keep, which is not an error. The count stops at
// zero: 0 with a Delta of -1 stays 0.
bool TSiteTree::ChangeGroups(const QString &Site, int Delta, QString &ErrStr) {
    if (!LocateSite(Site))
        return true;
    const int Groups = SiteList().AsInteger(GROUPS);
    return PostValues(SiteList(), {{GROUPS, std::max(0, Groups + Delta)}}, false, ErrStr);
}

// Sets the count outright, and adds a row for the site when the list has none.
bool TSiteTree::SetGroupCount(const QString &Site, int Count, QString &ErrStr) {
    if (!LoadSiteList(ErrStr))
        return false;
    if (LocateSite(Site))
        return PostValues(SiteList(), {{GROUPS, Count}}, false, ErrStr);
    return PostValues(SiteList(), {{NAME, Site}, {GROUPS, Count}}, true, ErrStr);
}

int TSiteTree::CreateGroup(const QString &Site, const QString &GroupName, QString &ErrStr) {
    if (!IsValidSiteName(GroupName, MaxGroupName)) {
        ErrStr = QStringLiteral("The group name \"%1\" is not valid!").arg(GroupName);
        return 0;
    }
    if (GroupNamedLike(Site, GroupName, ErrStr) != 0) {
        ErrStr = QStringLiteral("The group \"%1\" already exists!").arg(GroupName);
        return 0;
    }
    if (!FData.Site1.Active())
        return 0;
    int Group = 0;
    // Takes the lowest number without car rows, so gaps are filled again: with groups 1, 2 and 4
    // in use the new one is 3.
    for (int G = 1; G <= MaxGroups && Group == 0; ++G)
        if (CarsOf(G).isEmpty())
            Group = G;
    if (Group == 0) {
        ErrStr = QStringLiteral("Error, this SITE already\r\nhas a max of 50 groups!");
        return 0;
    }
    const int Port = FLine == TProductLine::Refuge ? 0 : CarPort(Group, 0);
    // This first row, for car 0, is what makes the group exist. The count in the site list is
    // raised only once the row has been posted.
    if (!PostValues(FData.Site1, {{GRP, Group}, {GRPNAME, GroupName}, {CAR, 0}, {PORT, Port}}, true,
                    ErrStr) ||
        !ChangeGroups(Site, 1, ErrStr))
        return 0;
    QDir().mkpath(GroupFolder(Site, Group));
    if (FLine == TProductLine::Refuge) {
        // A new group always starts from the defaults, whatever its folder held before.
        if (OnGroupCreated && !OnGroupCreated(Site, Group, ErrStr)) {
            // Undo the new group without asking the user. The undo writes its messages to Ignored,
            // so ErrStr keeps the reason given by OnGroupCreated.
            const bool WasConfirm = Confirm;
            Confirm = false;
            QString Ignored;
            RemoveGroup(Site, Group, Ignored);
            Confirm = WasConfirm;
            return 0;
        }
        return Group;
    }
    // A group with its only row and no car folder gets its stand-alone car now.
    if (CreateCar(Site, Group, ErrStr) < 0)
        return 0;
    return Group;
}

bool TSiteTree::RenameGroup(const QString &Site, int Group, const QString &NewName,
                            QString &ErrStr) {
    if (!IsValidSiteName(NewName, MaxGroupName)) {
        ErrStr = QStringLiteral("The group name \"%1\" is not valid!").arg(NewName);
        return false;
    }
    const int Existing = GroupNamedLike(Site, NewName, ErrStr);
    // A match with the group itself is allowed, so a name can be changed in letter case only, such
    // as "Lobby" to "LOBBY".
    if (Existing != 0 && Existing != Group) {
        ErrStr = QStringLiteral("The group \"%1\" already exists!").arg(NewName);
        return false;
    }
    for (int Car : CarsOf(Group))
        if (!LocateCar(Group, Car) || !PostValues(FData.Site1, {{GRPNAME, NewName}}, false, ErrStr))
            return false;
    return true;
}

bool TSiteTree::RemoveGroup(const QString &Site, int Group, QString &ErrStr) {
    if (!OpenSite(Site, ErrStr))
        return false;
    if (CarsOf(Group).isEmpty()) {
        ErrStr = QStringLiteral("The group %1 does not exist!").arg(Group);
        return false;
    }
    if (!Ask(FLine == TProductLine::Refuge
                 ? QStringLiteral("Are you SURE you want to\r\nPERMANENTLY remove this Group?")
                 : QStringLiteral("Are you SURE you want to\r\nPERMANENTLY remove this Car "
                                  "Group?"))) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    CloseLineTables();
    // Each car is located anew because a delete shifts the rows. The folder goes last, so a failed
    // delete leaves the files in place.
    for (int Car : CarsOf(Group))
        if (LocateCar(Group, Car) && !FData.Site1.Delete(ErrStr))
            return false;
    if (!ChangeGroups(Site, -1, ErrStr))
        return false;
    RemoveManagedFolder(GroupFolder(Site, Group));
    return true;
}

bool TSiteTree::ChooseCar(const QString &Site, int Group, int Car, QString &ErrStr) {
    if (!EnsureCar(Site, Group, Car, ErrStr))
        return false;
    // A car without its records gets the defaults.
    TLanternRecords Records;
    Records.CurGroup = Group;
    Records.CurCar = Car;
    return Records.ReadSUs(CarFolder(Site, Group, Car), false, ErrStr);
}

// Makes sure that both the folder and the row of a car exist, and does no harm to a car that
// already has them. A new row can only join a group that has at least one car.
bool TSiteTree::EnsureCar(const QString &Site, int Group, int Car, QString &ErrStr) {
    if (!OpenSite(Site, ErrStr))
        return false;
    QDir().mkpath(CarFolder(Site, Group, Car));
    if (LocateCar(Group, Car))
        return true;
    const QList<int> Cars = CarsOf(Group);
    if (Cars.isEmpty()) {
        ErrStr = QStringLiteral("The group %1 does not exist!").arg(Group);
        return false;
    }
    // The group name is read from the lowest car before PostValues appends, since the append moves
    // the table to a new row.
    LocateCar(Group, Cars.first());
    const QString GroupName = FData.Site1.AsString(GRPNAME);
    return PostValues(FData.Site1,
                      {{GRP, Group}, {GRPNAME, GroupName}, {CAR, Car}, {PORT, CarPort(Group, Car)}},
                      true, ErrStr);
}

// Works on the open site, and a car that does not exist is simply nothing to do. The port is
// worked out again because it depends on the car number. The number To must be free, both in the
// table and as a folder.
bool TSiteTree::SetCarNumber(int Group, int From, int To, QString &ErrStr) {
    if (!LocateCar(Group, From))
        return true;
    if (!PostValues(FData.Site1, {{CAR, To}, {PORT, CarPort(Group, To)}}, false, ErrStr))
        return false;
    QDir(GroupFolder(FOpenSite, Group)).rename(QString::number(From), QString::number(To));
    return true;
}

// Returns the new car's number, or -1 on failure because 0 is a valid car. An empty group gets car
// 0. A lone car 0 becomes controller 1 and the new car is 2. With cars 1 to 3 the new one is 4.
int TSiteTree::CreateCar(const QString &Site, int Group, QString &ErrStr) {
    if (!OpenSite(Site, ErrStr))
        return -1;
    QList<int> Cars = CarsOf(Group);
    // The group row exists from its creation; a group shown without cars is still empty.
    if (Cars.size() == 1 && !QFileInfo(CarFolder(Site, Group, Cars.first())).isDir())
        Cars.clear();
    if (Cars.size() >= MaxCars) {
        ErrStr = QStringLiteral("A group holds at most 8 cars!");
        return -1;
    }
    int NewCar = 0;
    if (Cars.size() == 1) {
        if (!SetCarNumber(Group, 0, 1, ErrStr))
            return -1;
        NewCar = 2;
    } else if (!Cars.isEmpty()) {
        NewCar = int(Cars.size()) + 1;
    }
    if (!EnsureCar(Site, Group, NewCar, ErrStr))
        return -1;
    // A new car always starts from the defaults, whatever its folder held before.
    TLanternRecords Records;
    Records.CurGroup = Group;
    Records.CurCar = NewCar;
    if (!Records.WriteDefFiles(CarFolder(Site, Group, NewCar), ErrStr))
        return -1;
    return NewCar;
}

bool TSiteTree::RemoveCar(const QString &Site, int Group, int Car, QString &ErrStr) {
    if (!OpenSite(Site, ErrStr))
        return false;
    const QList<int> Cars = CarsOf(Group);
    if (!Cars.contains(Car)) {
        ErrStr = QStringLiteral("The car %1 of group %2 does not exist!").arg(Car).arg(Group);
        return false;
    }
    if (Cars.size() <= 1) {
        ErrStr = QStringLiteral("The only car of a group cannot be removed!");
        return false;
    }
    if (!Ask(QStringLiteral("Are sure you want to permanently\r\nremove the current car?"))) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    // Tables that may be open on files in the car folder let go before it is removed. DM can be
    // null, and then there is nothing to close.
    if (DM) {
        DM->PIs1.Close();
        DM->PIsDB1.Disconnect();
        DM->ADs1.Close();
        DM->ADsDB1.Disconnect();
    }
    // The folder must be gone before the renumbering below, where the next car's folder takes over
    // this number.
    RemoveManagedFolder(CarFolder(Site, Group, Car));
    if (LocateCar(Group, Car) && !FData.Site1.Delete(ErrStr))
        return false;
    const int Remaining = int(Cars.size()) - 1;
    // A single car left over becomes stand-alone again, whether it was the controller or the
    // extension: removing 1 from cars 1 and 2 turns car 2 into car 0.
    if (Remaining == 1)
        return SetCarNumber(Group, CarsOf(Group).first(), 0, ErrStr);
    // Close the gap from the bottom up, so each target number has just been freed. Removing car 2
    // of 5 leaves 4: K runs from 3 to 5 and moves 3 to 2, 4 to 3 and 5 to 4. Going downwards, 5
    // would run into the existing 4.
    for (int K = Car + 1; K <= Remaining + 1; ++K)
        if (!SetCarNumber(Group, K, K - 1, ErrStr))
            return false;
    return true;
}

bool TSiteTree::EraseAllSites(QString &ErrStr) {
    if (!Ask(QStringLiteral("Are you SURE you want to\r\nerase ALL of the Sites?"))) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    CloseSite();
    CloseLineTables();
    // The list itself is closed and disconnected too, as it belongs to the tree being cleared;
    // otherwise LoadSiteList would find it active and keep the old rows.
    SiteList().Close();
    (FLine == TProductLine::Refuge ? FData.RFGSitesDB1 : FData.SitesDB1).Disconnect();
    ClearFolder(Root());
    QDir().mkpath(Root());
    if (!LoadSiteList(ErrStr)) {
        ErrStr = QStringLiteral("Error loading SITE list!\r\n") + ErrStr;
        return false;
    }
    return true;
}
