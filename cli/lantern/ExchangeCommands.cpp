// plv site remote|publish|fetch: the sites the team shares through the FTPS account's exchange
// folder (lantern/SiteExchange.h).
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "data/DataMod.h"
#include "lantern/SiteExchange.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// The settings of the exchange; --technician NAME stores the name the publisher goes by, which
// is asked for once on a terminal.
bool LoadSettings(const Cli::TArgs &A, TExchangeSettings &Settings, bool NeedName, QString &Err) {
    // The stored settings are loaded first, since whether a name must be asked for depends on the
    // one already kept.
    if (!Settings.Load(Err))
        return false;
    QString Name = A.Value(QStringLiteral("--technician"));
    // The question is put only when a name is needed, neither given nor stored, and stdin is a
    // terminal. A script with redirected input gets the error below instead of waiting for an
    // answer.
    if (Name.isEmpty() && NeedName && Settings.Technician.isEmpty() && isatty(fileno(stdin))) {
        std::fprintf(stderr, "Your name, as your colleagues will see it: ");
        std::string Line;
        std::getline(std::cin, Line);
        // A blank line or the end of the input leaves Name empty, which is then treated like no
        // answer.
        Name = QString::fromLocal8Bit(Line.c_str()).trimmed();
    }
    // No new name is fine when one is stored or none is needed; the settings are then left
    // unsaved.
    if (Name.isEmpty()) {
        if (NeedName && Settings.Technician.isEmpty()) {
            Err = QStringLiteral("The technician's name is not set.\r\nGive it once with "
                                 "--technician NAME.");
            return false;
        }
        return true;
    }
    // The limit holds for typed names and for --technician alike, and is tested before Settings is
    // changed, so a name that is too long leaves the stored one as it was.
    if (Name.size() > ExchangeText::MaxPublisherLength) {
        Err = QStringLiteral("The technician's name is longer than %1 characters.")
                  .arg(ExchangeText::MaxPublisherLength);
        return false;
    }
    // The name is saved at once, ahead of any upload, so it is kept even if publishing then fails.
    Settings.Technician = Name;
    return Settings.Save(Err);
}

int Remote(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("site remote"));
    TDM Data;
    TExchangeSettings Settings;
    QString Err;
    // Listing publishes nothing, so no technician's name is required.
    if (!LoadSettings(A, Settings, false, Err))
        return Cli::Fail(Err);
    TSiteExchange Exchange(LanternExchangeStore(Data), Settings);
    QList<TRemoteSite> Sites;
    TExchangeResult Result;
    if (!Exchange.List(Sites, Result, Err))
        return Cli::Fail(Err);
    QJsonArray Out;
    for (const TRemoteSite &S : Sites)
        Out.append(
            QJsonObject{{QStringLiteral("site"), S.Site},
                        {QStringLiteral("revision"), S.Latest.Revision},
                        {QStringLiteral("publisher"), S.Latest.Publisher},
                        {QStringLiteral("published"), S.Latest.Published.toString(Qt::ISODate)},
                        {QStringLiteral("local"), S.Local},
                        {QStringLiteral("newer"), S.Newer},
                        {QStringLiteral("changed"), S.LocalChanged}});
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(QJsonDocument(Out));
    } else {
        // The last arg call fills %3 to %6 in one pass, so a publisher's name with a "%5" in it is
        // not taken for a placeholder. The two marks carry their own leading spaces and leave no
        // gap when they are empty.
        for (const TRemoteSite &S : Sites)
            Cli::PrintLine(QStringLiteral("%1  r%2  %3  %4%5%6")
                               .arg(S.Site)
                               .arg(S.Latest.Revision)
                               .arg(S.Latest.Publisher,
                                    S.Latest.Published.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                    S.Newer ? QStringLiteral("  newer") : QString(),
                                    S.LocalChanged ? QStringLiteral("  changed here") : QString()));
    }
    // Refused names go to stderr, so the JSON on stdout stays parseable. They are cut to 80
    // characters, and they do not change the exit code.
    for (const QString &Name : Result.Refused)
        std::fprintf(stderr, "refused remote name: %s\n", Name.left(80).toLocal8Bit().constData());
    return Cli::Success;
}

int Publish(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--force")}, {QStringLiteral("--technician")}, A) ||
        A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("site publish"));
    TDM Data;
    TExchangeSettings Settings;
    QString Err;
    if (!LoadSettings(A, Settings, true, Err))
        return Cli::Fail(Err);
    TSiteExchange Exchange(LanternExchangeStore(Data), Settings);
    Cli::TConsoleProgress<> Progress;
    // Exchange keeps only a pointer, so Progress has to exist for as long as Publish runs.
    Exchange.Progress = &Progress;
    TExchangeResult Result;
    if (!Exchange.Publish(A.Positional[0], A.Has(QStringLiteral("--force")), Result, Err)) {
        // In a conflict the message is completed with the option that overrides it. This depends
        // on the exact words "or publish anyway" in Err; with other wording the replacement does
        // nothing and the message is shown as it came.
        if (Result.Conflict)
            Err.replace(QStringLiteral("or publish anyway"),
                        QStringLiteral("or publish anyway with --force"));
        return Cli::Fail(Err);
    }
    Cli::PrintLine(QStringLiteral("%1: revision %2").arg(Result.Site).arg(Result.Revision));
    return Cli::Success;
}

int Fetch(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--replace")}, {QStringLiteral("--as")}, A) ||
        A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("site fetch"));
    TDM Data;
    TExchangeSettings Settings;
    QString Err;
    if (!LoadSettings(A, Settings, false, Err))
        return Cli::Fail(Err);
    TSiteExchange Exchange(LanternExchangeStore(Data), Settings);
    Cli::TConsoleProgress<> Progress;
    Exchange.Progress = &Progress;
    TExchangeResult Result;
    // There is no question on this path: --replace decides beforehand, and without it a site that
    // already exists is reported as an error.
    const TReplaceMode Mode =
        A.Has(QStringLiteral("--replace")) ? TReplaceMode::Always : TReplaceMode::Never;
    if (!Exchange.Fetch(A.Positional[0], A.Value(QStringLiteral("--as")), Mode, Result, Err)) {
        // The hint is added only when Err is exactly the "site exists" text; other failures, which
        // --replace would not cure, are passed on unchanged.
        if (Err == ImportText::SiteExists)
            Err += QStringLiteral("\r\nUse --replace to replace it.");
        return Cli::Fail(Err);
    }
    // A backup is named only if one was made, and before the result line, so the user learns where
    // the earlier local copy went.
    if (!Result.BackupArchive.isEmpty())
        Cli::PrintLine(QStringLiteral("kept the local copy as ") + Result.BackupArchive);
    Cli::PrintLine(QStringLiteral("%1: revision %2").arg(Result.Site).arg(Result.Revision));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("site remote"), QStringLiteral("[--json]"),
                 QStringLiteral("the sites in the exchange folder of the FTPS server"), true,
                 Remote});
// Both options are optional in the usage text, but Publish refuses to start until a technician's
// name is stored, given or typed in.
PLV_CLI_COMMAND({QStringLiteral("site publish"),
                 QStringLiteral("SITE [--force] [--technician NAME]"),
                 QStringLiteral("uploads the site as its next revision"), true, Publish});
PLV_CLI_COMMAND({QStringLiteral("site fetch"), QStringLiteral("SITE [--as NAME] [--replace]"),
                 QStringLiteral("downloads the latest revision, checks it and imports it"), true,
                 Fetch});
