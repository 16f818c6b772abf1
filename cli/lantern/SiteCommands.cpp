// plv site create|add-group|add-car|remove|list: the lantern-line site store.
#include "cli/Cli.h"
#include "cli/lantern/LanternCli.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/Sites.h"

#include <QJsonArray>
#include <QJsonObject>

namespace LanternCli {

// Creates, extends, removes and lists sites, groups and cars in the site store. Each command opens
// its own TDM, puts a TSiteTree on it and reports the tree's error text as a failure. Groups may
// be given by name or by number, which ResolveGroup turns into a number; add-car and remove call
// SiteExists before it, and MissingSite words the message when that says no. site list gathers
// everything into JSON first and prints its text form from the same data.
int ResolveGroup(TSiteTree &Tree, const QString &Site, const QString &Group, QString &ErrStr) {
    // The name is tried first and wins: if group 1 is named "2", asking for "2" gives group 1 even
    // when there is a group numbered 2.
    const int Number = Tree.GroupNumber(Site, Group, ErrStr);
    if (Number > 0)
        return Number;
    // A number names the group when no group has that name.
    bool IsNumber = false;
    const int Asked = Group.toInt(&IsNumber);
    // The number is accepted only if the site has such a group: "7" in a site with groups 1 and 2
    // falls through to 0.
    if (IsNumber)
        for (const TGroupInfo &G : Tree.Groups(Site, ErrStr))
            if (G.Group == Asked)
                return Asked;
    return 0;
}

// An empty ErrStr means that the site list was read and the site is not in it. Suffix is added
// only to that message; a store error is returned unchanged.
QString MissingSite(const QString &Site, const QString &ErrStr, const QString &Suffix) {
    return ErrStr.isEmpty() ? QStringLiteral("The site \"%1\" does not exist").arg(Site) + Suffix
                            : ErrStr;
}

} // namespace LanternCli

namespace {

int SiteCreate(const QStringList &Args) {
    if (Args.size() != 1)
        return Cli::Usage(QStringLiteral("site create"));
    // Declared before Tree, which is built on it; locals are destroyed in reverse order, so Data
    // outlives Tree.
    TDM Data;
    TSiteTree Tree(Data);
    QString Err;
    if (!Tree.CreateSite(Args[0], Err))
        return Cli::Fail(Err);
    return Cli::Success;
}

int SiteAddGroup(const QStringList &Args) {
    if (Args.size() != 2)
        return Cli::Usage(QStringLiteral("site add-group"));
    QString Err;
    TDM Data;
    TSiteTree Tree(Data);
    const int Group = Tree.CreateGroup(Args[0], Args[1], Err);
    if (Group == 0)
        return Cli::Fail(Err);
    // The new number goes to stdout, where a script can pick it up and pass it to add-car, which
    // accepts numbers.
    Cli::PrintLine(QString::number(Group));
    return Cli::Success;
}

int SiteAddCar(const QStringList &Args) {
    if (Args.size() != 2)
        return Cli::Usage(QStringLiteral("site add-car"));
    QString Err;
    TDM Data;
    TSiteTree Tree(Data);
    if (!Tree.SiteExists(Args[0], Err))
        return Cli::Fail(LanternCli::MissingSite(Args[0], Err, QStringLiteral("!")));
    const int Group = LanternCli::ResolveGroup(Tree, Args[0], Args[1], Err);
    // An empty Err means the group was not found; otherwise the text tells why the lookup failed.
    if (Group == 0)
        return Cli::Fail(
            Err.isEmpty() ? QStringLiteral("The group \"%1\" does not exist!").arg(Args[1]) : Err);
    const int Car = Tree.CreateCar(Args[0], Group, Err);
    // Failure is a negative value here, not 0 as with CreateGroup, because 0 is a valid car
    // number.
    if (Car < 0)
        return Cli::Fail(Err);
    Cli::PrintLine(QString::number(Car));
    return Cli::Success;
}

int SiteRemove(const QStringList &Args) {
    if (Args.isEmpty() || Args.size() > 3)
        return Cli::Usage(QStringLiteral("site remove"));
    TDM Data;
    TSiteTree Tree(Data);
    // Set before the branches below, so it covers all three kinds of removal.
    Tree.Confirm = false;
    QString Err;
    if (!Tree.SiteExists(Args[0], Err))
        return Cli::Fail(LanternCli::MissingSite(Args[0], Err, QStringLiteral("!")));
    // The number of arguments decides how much is removed: one takes the whole site, two a group,
    // three a single car.
    if (Args.size() == 1)
        return Tree.RemoveSite(Args[0], Err) ? Cli::Success : Cli::Fail(Err);
    const int Group = LanternCli::ResolveGroup(Tree, Args[0], Args[1], Err);
    if (Group == 0)
        return Cli::Fail(QStringLiteral("The group \"%1\" does not exist!").arg(Args[1]));
    if (Args.size() == 2)
        return Tree.RemoveGroup(Args[0], Group, Err) ? Cli::Success : Cli::Fail(Err);
    bool IsNumber = false;
    const int Car = Args[2].toInt(&IsNumber);
    // Text such as "2a" converts to 0, which is a valid car number, so the flag has to be checked
    // before Car is used.
    if (!IsNumber)
        return Cli::Usage(QStringLiteral("site remove"));
    return Tree.RemoveCar(Args[0], Group, Car, Err) ? Cli::Success : Cli::Fail(Err);
}

int SiteList(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("site list"));
    TDM Data;
    TSiteTree Tree(Data);
    QString Err;
    QList<TSiteListing> Sites;
    if (!Tree.ListSites(Sites, Err))
        return Cli::Fail(Err);
    // Built for both output forms. The text form below reads it back by key, so a key renamed here
    // must be renamed there too.
    QJsonArray Out;
    for (const TSiteListing &Site : Sites) {
        QJsonObject S;
        S.insert(QStringLiteral("NAME"), Site.Name);
        S.insert(QStringLiteral("Folder"), SitesDir + QLatin1Char('/') + Site.Name);
        // The key exists only for a site with a problem; readers can test for its presence.
        if (!Site.Problem.isEmpty())
            S.insert(QStringLiteral("Error"), Site.Problem);
        QJsonArray Groups;
        for (const TGroupInfo &G : Site.Groups) {
            QJsonObject J;
            J.insert(QStringLiteral("GRP"), G.Group);
            J.insert(QStringLiteral("GRPNAME"), G.Name);
            QJsonArray Cars;
            for (int Car : G.Cars)
                Cars.append(
                    QJsonObject{{QStringLiteral("CAR"), Car},
                                {QStringLiteral("PORT"), CarPort(G.Group, Car)},
                                {QStringLiteral("Folder"), CarFolder(Site.Name, G.Group, Car)}});
            J.insert(QStringLiteral("Cars"), Cars);
            Groups.append(J);
        }
        S.insert(QStringLiteral("Groups"), Groups);
        Out.append(S);
    }
    // A site that cannot be shown is named on stderr too; it stays in the list until it is
    // removed with "plv site remove".
    for (const TSiteListing &Site : Sites)
        if (!Site.Problem.isEmpty())
            Cli::Fail(Site.Problem);
    // A problem site does not change the exit code: the value Cli::Fail returns above is dropped,
    // and both forms end in success.
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(QJsonDocument(Out));
        return Cli::Success;
    }
    for (const QJsonValue &S : Out) {
        Cli::PrintLine(S[QStringLiteral("NAME")].toString());
        for (const QJsonValue &G : S[QStringLiteral("Groups")].toArray()) {
            QStringList Cars;
            for (const QJsonValue &C : G[QStringLiteral("Cars")].toArray())
                Cars << QString::number(C[QStringLiteral("CAR")].toInt());
            // The name and the car list are filled in by one call, so a "%3" inside a group name
            // is not replaced by the cars. Group 1 "North" with cars 0 and 1 prints as "  1 North:
            // cars 0 1".
            Cli::PrintLine(
                QStringLiteral("  %1 %2: cars %3")
                    .arg(G[QStringLiteral("GRP")].toInt())
                    .arg(G[QStringLiteral("GRPNAME")].toString(), Cars.join(QLatin1Char(' '))));
        }
    }
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("site create"), QStringLiteral("NAME"),
                 QStringLiteral("a new lantern-line site"), true, SiteCreate});
PLV_CLI_COMMAND({QStringLiteral("site add-group"), QStringLiteral("SITE GROUPNAME"),
                 QStringLiteral("a new group with its stand-alone car 0"), true, SiteAddGroup});
PLV_CLI_COMMAND({QStringLiteral("site add-car"), QStringLiteral("SITE GROUPNAME"),
                 QStringLiteral("the next car of the group"), true, SiteAddCar});
PLV_CLI_COMMAND({QStringLiteral("site remove"), QStringLiteral("SITE [GROUPNAME [CAR]]"),
                 QStringLiteral("removes a site, a group or a car"), true, SiteRemove});
PLV_CLI_COMMAND({QStringLiteral("site list"), QStringLiteral("[--json]"),
                 QStringLiteral("sites, groups and cars with their folders"), true, SiteList});
