// plv card render SOURCE --out DIR [--json]: what each display of the unit will show, drawn from
// the card's own files.
#include "cli/Cli.h"
#include "media/CardVolume.h"
#include "viewer/CardView.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentMap>

namespace {

QJsonArray JsonList(const QStringList &Lines) {
    QJsonArray List;
    for (const QString &Line : Lines)
        List.append(Line);
    return List;
}

// The card's readable root and label: a folder is read as it is, anything else is opened as a
// card volume (a drive id or a card image).
bool CardRoot(const QString &Source, std::unique_ptr<TCardVolume> &Card, QString &Root,
              QString &Label, QString &ErrStr) {
    // A folder source leaves Card null and Label empty, so the JSON of such a run carries an empty
    // DriveLabel.
    if (QFileInfo(Source).isDir()) {
        Root = QFileInfo(Source).absoluteFilePath();
        return true;
    }
    // The volume goes to the caller's pointer and not to a local one, so it stays open while the
    // caller works with Root. CardRender declares Card before its view, which makes the view go
    // first on return.
    Card = TCardVolume::Open(Source, ErrStr);
    TDriveInfo Info;
    // When Open returns nothing, the test stops before Info is called and ErrStr stays as Open
    // left it.
    if (!Card || !Card->Info(Info, ErrStr))
        return false;
    if (Info.NeedsFormat) {
        ErrStr = NeedsFormatText(Info);
        return false;
    }
    Label = Info.Label;
    return Card->ReadableRoot(Root, ErrStr);
}

int CardRender(const QStringList &Args) {
    Cli::TArgs A;
    // Exactly one SOURCE is needed, and an empty --out value is treated like a missing one.
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {QStringLiteral("--out")}, A) ||
        A.Positional.size() != 1 || A.Value(QStringLiteral("--out")).isEmpty())
        return Cli::Usage(QStringLiteral("card render"));
    QString Err, Root, Label;
    std::unique_ptr<TCardVolume> Card;
    if (!CardRoot(A.Positional[0], Card, Root, Label, Err))
        return Cli::Fail(Err);
    const QString Out = A.Value(QStringLiteral("--out"));
    // mkpath also succeeds for a folder that already exists. It runs after the card was opened, so
    // an unreadable source leaves no new folder behind.
    if (!QDir().mkpath(Out))
        return Cli::Fail(QStringLiteral("The folder %1 cannot be created.").arg(Out));

    TCardView View;
    View.Open(Root, Label);
    QList<int> Indexes;
    for (int I = 0; I < View.Screens.size(); ++I)
        Indexes << I;
    // Each screen is drawn and saved on the thread pool; the results keep the screen order.
    const QList<std::pair<TScreenPicture, bool>> Done =
        QtConcurrent::blockingMapped(Indexes, [&View, &Out](int I) {
            TScreenPicture P = View.Render(I);
            const bool Saved = P.Picture.save(
                Out + QLatin1Char('/') + View.Screens[I].Name + QStringLiteral(".png"), "PNG");
            return std::pair<TScreenPicture, bool>(std::move(P), Saved);
        });
    QList<TScreenPicture> Pictures;
    QStringList Unsaved;
    // Pictures gets one element per screen, in screen order; the JSON part below relies on this
    // when it uses the same index for both lists. Failed saves are collected so that one message
    // can name them together.
    for (int I = 0; I < Done.size(); ++I) {
        Pictures << Done[I].first;
        if (!Done[I].second)
            Unsaved << View.Screens[I].Name + QStringLiteral(".png");
    }
    // A card without screens gets no index sheet, and that is not counted as a failed save.
    if (!View.Screens.isEmpty() &&
        !IndexSheet(View, Pictures).save(Out + QStringLiteral("/index.png"), "PNG"))
        Unsaved << QStringLiteral("index.png");
    // A failed save ends the command before any report is printed. The two-argument form of arg
    // fills both places at once, so a percent sign in the folder name is not taken for a
    // placeholder.
    if (!Unsaved.isEmpty())
        return Cli::Fail(QStringLiteral("These pictures could not be saved in %1: %2")
                             .arg(Out, Unsaved.join(QStringLiteral(", "))));

    const QStringList Problems = View.AllProblems(Pictures);
    if (A.Has(QStringLiteral("--json"))) {
        QJsonArray Screens;
        for (int I = 0; I < View.Screens.size(); ++I) {
            const TCardScreen &S = View.Screens[I];
            QJsonObject O;
            O.insert(QStringLiteral("Name"), S.Name);
            O.insert(QStringLiteral("Title"), S.Title);
            O.insert(QStringLiteral("Picture"), S.Name + QStringLiteral(".png"));
            O.insert(QStringLiteral("Stop"), S.Stop);
            O.insert(QStringLiteral("Direction"), S.Direction);
            O.insert(QStringLiteral("CardFiles"), JsonList(Pictures[I].Files));
            O.insert(QStringLiteral("Problems"), JsonList(Pictures[I].Problems));
            Screens.append(O);
        }
        QJsonArray Prompts;
        for (const TCardPrompt &P : View.Prompts)
            Prompts.append(QJsonObject{{QStringLiteral("Stop"), P.Stop},
                                       {QStringLiteral("CardFile"), P.File}});
        QJsonObject Doc;
        Doc.insert(QStringLiteral("Kind"), CardKindText(View.Kind));
        Doc.insert(QStringLiteral("DriveLabel"), Label);
        Doc.insert(QStringLiteral("Screens"), Screens);
        Doc.insert(QStringLiteral("AdCount"), View.AdCount());
        Doc.insert(QStringLiteral("AdMilliseconds"), View.AdMilliseconds());
        Doc.insert(QStringLiteral("Listing"), JsonList(View.Listing));
        Doc.insert(QStringLiteral("Prompts"), Prompts);
        Doc.insert(QStringLiteral("Problems"), JsonList(Problems));
        Cli::PrintJson(Doc);
    } else {
        for (const QString &Line : View.Listing)
            Cli::PrintLine(Line);
        for (const TCardPrompt &P : View.Prompts)
            Cli::PrintLine(QStringLiteral("Stop %1: %2").arg(P.Stop).arg(P.File));
        // Out is filled in last, so text such as %1 inside the path cannot be replaced by a later
        // arg call.
        Cli::PrintLine(QStringLiteral("%1 card: %2 screens drawn into %3")
                           .arg(CardKindText(View.Kind))
                           .arg(View.Screens.size())
                           .arg(Out));
    }
    // The report is already printed at this point. With --json a caller therefore receives the
    // whole document, problems included, together with a failing status.
    if (!Problems.isEmpty())
        return Cli::Fail(QStringLiteral("The card lacks files or holds damaged ones:\r\n") +
                         Problems.join(QStringLiteral("\r\n")));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card render"), QStringLiteral("SOURCE --out DIR [--json]"),
                 QStringLiteral("draws from the card's own files what each display will show"),
                 true, CardRender});
