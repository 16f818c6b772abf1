// plv site import ARCHIVE [--replace]: a site archive into the lantern-line store.
// plv card import SOURCE SITE GROUP CAR [--yes]: a unit's card into one car.
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "cli/lantern/LanternCli.h"
#include "common/Dialogs.h"
#include "data/DataMod.h"
#include "lantern/ConvertSite.h"
#include "lantern/SiteImport.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"

#include <QFileInfo>
#include <cstdio>

namespace {

int SiteImport(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--replace")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("site import"));
    // The path is made absolute for the import, while the message below repeats it as the user
    // typed it. isFile turns down a folder as well as a missing archive.
    const QString Archive = QFileInfo(A.Positional[0]).absoluteFilePath();
    if (!QFileInfo(Archive).isFile())
        return Cli::Fail(QStringLiteral("The archive ") + A.Positional[0] +
                         QStringLiteral(" does not exist!"));
    TDM Data;
    Cli::TConsoleProgress<> Progress;
    TSiteImportResult Result;
    QString Err;
    const TReplaceMode Mode =
        A.Has(QStringLiteral("--replace")) ? TReplaceMode::Always : TReplaceMode::Never;
    if (!ImportLanternSite(Data, Archive, Mode, &Progress, Result, Err)) {
        // As in a fetch, only the exact "site exists" text earns the hint about --replace.
        if (Err == ImportText::SiteExists)
            Err += QStringLiteral("\r\nUse --replace to replace it.");
        return Cli::Fail(Err);
    }
    Cli::PrintLine(QStringLiteral("%1: %2 group(s)").arg(Result.Site).arg(Result.Groups));
    return Cli::Success;
}

// Messages go to stderr; questions are answered Yes only when the technician said so.
class TImportDialogs : public TConsoleDialogs {
public:
    explicit TImportDialogs(bool Yes) : FYes(Yes) {}
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override {
        // Only confirmations are answered here. Other kinds of message, and questions without
        // --yes, go on to the console dialogs, so --yes does not hide a warning.
        if (Kind == mkConfirm && FYes) {
            // The question is still written out with its answer, so the output shows what was
            // agreed to. The text is copied first because replace works in place and Text is
            // const.
            std::fprintf(stderr, "%s\n(answered Yes)\n",
                         QString(Text)
                             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                             .toLocal8Bit()
                             .constData());
            return true;
        }
        return TConsoleDialogs::ShowMsg(Text, Alignment, Kind, Seconds);
    }

private:
    bool FYes;
};

int CardImport(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--yes")}, {}, A) || A.Positional.size() != 4)
        return Cli::Usage(QStringLiteral("card import"));
    bool IsNumber = false;
    // The car number is checked before the data or the card is opened, so a mistyped one costs no
    // reading.
    const int Car = A.Positional[3].toInt(&IsNumber);
    if (!IsNumber)
        return Cli::Usage(QStringLiteral("card import"));
    const QString Site = A.Positional[1];
    TDM Data;
    TSiteTree Tree(Data);
    QString Err;
    if (!Tree.SiteExists(Site, Err))
        return Cli::Fail(QStringLiteral("The site \"%1\" does not exist!").arg(Site));
    // ResolveGroup reports a group it cannot find as 0, so 0 never goes on to the converter as a
    // group.
    const int Group = LanternCli::ResolveGroup(Tree, Site, A.Positional[2], Err);
    if (Group == 0)
        return Cli::Fail(QStringLiteral("The group \"%1\" does not exist!").arg(A.Positional[2]));

    // A card image path is taken as given; anything else names a drive.
    QString Source = A.Positional[0];
    // Only a path to an existing file is made absolute; a drive name passes through unchanged.
    if (QFileInfo(Source).isFile())
        Source = QFileInfo(Source).absoluteFilePath();
    // Read where it is: a card image is not copied out.
    auto Card = TCardVolume::Open(Source, Err);
    // A card that does not open and a reader that cannot be made both leave Files null, so one
    // test below covers both. Files is declared after Card and is therefore destroyed before it.
    const std::unique_ptr<TCardReader> Files = Card ? Card->Reader(Err) : nullptr;
    if (!Files)
        return Cli::Fail(Err);

    TImportDialogs Dialogs(A.Has(QStringLiteral("--yes")));
    // The dialog service is shared by the whole program and now points to a local object. It has
    // to be put back before this function returns, so there must be no early return between here
    // and the restoring call.
    IDialogService *Previous = SetDialogService(&Dialogs);
    Cli::TConsoleProgress<> Progress;
    TLanternRecords Records;
    TConvertResult Result;
    TSiteConverter Converter(Data);
    // The converter borrows the reader through a plain pointer; Files remains the owner and
    // outlives the call.
    const bool Ok = Converter.ConvertSite({QString(), Site, Group, Car, nullptr, Files.get()},
                                          Records, &Progress, Result, Err);
    SetDialogService(Previous);
    // A failure without an error text is taken as a question answered No, and so reported as a
    // cancellation.
    if (!Ok)
        return Cli::Fail(Err.isEmpty() ? QStringLiteral("Cancelled; nothing was removed.") : Err);
    // The car is printed from Result, not from the argument, so the line shows the number the
    // converter reports.
    Cli::PrintLine(QStringLiteral("%1 group %2 car %3: %4 ad(s), %5 PI(s)")
                       .arg(Site)
                       .arg(Group)
                       .arg(Result.Car)
                       .arg(Result.ADs)
                       .arg(Result.Stops));
    for (const QString &Name : Result.NewAds)
        Cli::PrintLine(QStringLiteral("new ad: ") + Name);
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card import"), QStringLiteral("SOURCE SITE GROUP CAR [--yes]"),
                 QStringLiteral("takes over a unit's configuration from its card into a car"), true,
                 CardImport});
PLV_CLI_COMMAND({QStringLiteral("site import"), QStringLiteral("ARCHIVE [--replace]"),
                 QStringLiteral("imports a site archive (PROFILE_<site>.ZIP)"), true, SiteImport});
