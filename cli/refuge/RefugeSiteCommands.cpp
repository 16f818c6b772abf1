// plv refuge site create|add-group|remove|list|import: the refuge site store.
#include "cli/Cli.h"
#include "cli/lantern/LanternCli.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeSites.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Manages the refuge site store from the command line. Each command opens its own TDM, builds a
// TRefugeSites on it and turns the result into an exit code, with Err as the usual failure text.
// Adding to or removing from a site checks first that the site exists, so a wrong name gets its
// own message. Listing collects everything into one JSON array before printing, and importing
// passes the sites object on to TRefugeImport.
int SiteCreate(const QStringList &Args) {
    if (Args.size() != 1)
        return Cli::Usage(QStringLiteral("refuge site create"));
    TDM Data;
    TRefugeSites Sites(Data);
    QString Err;
    return Sites.CreateSite(Args[0], Err) ? Cli::Success : Cli::Fail(Err);
}

int SiteAddGroup(const QStringList &Args) {
    if (Args.size() != 2)
        return Cli::Usage(QStringLiteral("refuge site add-group"));
    TDM Data;
    TRefugeSites Sites(Data);
    QString Err;
    if (!Sites.SiteExists(Args[0], Err))
        return Cli::Fail(QStringLiteral("The site \"%1\" does not exist!").arg(Args[0]));
    // Group number 0 means failure, so a real group is never 0; the number printed below is the
    // one CreateGroup picked.
    const int Group = Sites.CreateGroup(Args[0], Args[1], Err);
    if (Group == 0)
        return Cli::Fail(Err);
    Cli::PrintLine(QString::number(Group));
    return Cli::Success;
}

// The argument count decides how much goes: SITE alone removes the whole site, SITE and GROUPNAME
// remove only that group. A group name that does not resolve ends in an error and never falls back
// to removing the site.
int SiteRemove(const QStringList &Args) {
    if (Args.isEmpty() || Args.size() > 2)
        return Cli::Usage(QStringLiteral("refuge site remove"));
    TDM Data;
    TRefugeSites Sites(Data);
    // Both removal paths use this one object, so the flag has to be cleared before either of them
    // runs.
    Sites.Confirm = false;
    QString Err;
    if (!Sites.SiteExists(Args[0], Err))
        return Cli::Fail(QStringLiteral("The site \"%1\" does not exist!").arg(Args[0]));
    if (Args.size() == 1)
        return Sites.RemoveSite(Args[0], Err) ? Cli::Success : Cli::Fail(Err);
    const int Group = LanternCli::ResolveGroup(Sites, Args[0], Args[1], Err);
    if (Group == 0)
        return Cli::Fail(QStringLiteral("The group \"%1\" does not exist!").arg(Args[1]));
    return Sites.RemoveGroup(Args[0], Group, Err) ? Cli::Success : Cli::Fail(Err);
}

int SiteList(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("refuge site list"));
    TDM Data;
    TRefugeSites Sites(Data);
    QString Err;
    const QStringList Names = Sites.SiteNames(Err);
    // Success is judged by whether the list is active, not by the number of names: a store with no
    // sites is a valid result and gives an empty array with --json.
    if (!Sites.SiteList().Active())
        return Cli::Fail(Err);
    QJsonArray Out;
    for (const QString &Site : Names) {
        QJsonObject S{{QStringLiteral("NAME"), Site},
                      {QStringLiteral("Folder"), Sites.SiteFolder(Site)}};
        // The error is kept per site, so one site whose groups cannot be read does not stop the
        // listing of the others.
        QString GroupErr;
        QJsonArray Groups;
        const QList<TGroupInfo> Infos = Sites.Groups(Site, GroupErr);
        // Error is set only when a message came back and no groups did. A site that simply has no
        // groups gets an empty Groups array and no Error key.
        if (!GroupErr.isEmpty() && Infos.isEmpty())
            S.insert(QStringLiteral("Error"), GroupErr);
        for (const TGroupInfo &G : Infos)
            Groups.append(
                QJsonObject{{QStringLiteral("GRP"), G.Group},
                            {QStringLiteral("GRPNAME"), G.Name},
                            {QStringLiteral("Folder"), Sites.GroupFolder(Site, G.Group)}});
        S.insert(QStringLiteral("Groups"), Groups);
        Out.append(S);
    }
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(QJsonDocument(Out));
        return Cli::Success;
    }
    // The text form reads the finished array again, so it keeps the order of the JSON output;
    // group 3 named Lobby prints as "  3 Lobby" under its site.
    for (const QJsonValue &S : Out) {
        Cli::PrintLine(S[QStringLiteral("NAME")].toString());
        for (const QJsonValue &G : S[QStringLiteral("Groups")].toArray())
            Cli::PrintLine(QStringLiteral("  %1 %2")
                               .arg(G[QStringLiteral("GRP")].toInt())
                               .arg(G[QStringLiteral("GRPNAME")].toString()));
    }
    return Cli::Success;
}

int SiteImport(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--replace")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("refuge site import"));
    TDM Data;
    TRefugeSites Sites(Data);
    TRefugeImport Import(Sites, Data);
    // The callback gives the same answer for whatever name it is asked about. It holds A by
    // reference, so A must outlive the import.
    Import.ReplaceExisting = [&A](const QString &) { return A.Has(QStringLiteral("--replace")); };
    TRefugeImportResult Result;
    QString Err;
    if (!Import.ImportSite(A.Positional[0], Result, Err))
        return Cli::Fail(Err);
    Cli::PrintLine(Result.Site);
    // A warning comes after a completed import: the site name has already been printed, yet the
    // exit code reports a failure so that the warning is noticed by a calling script.
    if (!Result.Warning.isEmpty())
        return Cli::Fail(Result.Warning);
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("refuge site create"), QStringLiteral("NAME"),
                 QStringLiteral("a new refuge site"), true, SiteCreate});
PLV_CLI_COMMAND({QStringLiteral("refuge site add-group"), QStringLiteral("SITE GROUPNAME"),
                 QStringLiteral("a new refuge group (lowest free number) with its default profile"),
                 true, SiteAddGroup});
PLV_CLI_COMMAND({QStringLiteral("refuge site remove"), QStringLiteral("SITE [GROUPNAME]"),
                 QStringLiteral("removes a refuge site or group"), true, SiteRemove});
PLV_CLI_COMMAND({QStringLiteral("refuge site list"), QStringLiteral("[--json]"),
                 QStringLiteral("refuge sites and groups with their folders"), true, SiteList});
PLV_CLI_COMMAND({QStringLiteral("refuge site import"), QStringLiteral("ARCHIVE [--replace]"),
                 QStringLiteral("imports a refuge site archive (\"PROFILE_RFG_<site>.ZIP\")"), true,
                 SiteImport});
