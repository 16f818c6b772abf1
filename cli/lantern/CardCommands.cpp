// plv card lantern SITE GROUP CAR --to TARGET: a car's complete profile card.
// plv card verify TARGET SITE GROUP CAR: a card checked file by file against its car.
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "cli/lantern/LanternCli.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "imaging/ConversionCache.h"
#include "lantern/CardVerify.h"
#include "lantern/CardWriter.h"
#include "lantern/LanternModels.h"
#include "lantern/Profile.h"
#include "lantern/Sites.h"
#include "media/CardImages.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The car of SITE GROUP CAR opened as in the setup window (missing templates, old names and new
// ads included), with the firmware version and board family of its model as the model selector
// sets them. Cli::Success, or the exit code after the message naming what is not there.
int LoadCar(const QStringList &Positional, TLanternProfile &Profile, int &Group,
            QString &GroupName) {
    const QString Site = Positional[0];
    bool IsNumber = false;
    const int Car = Positional[2].toInt(&IsNumber);
    if (!IsNumber)
        return Cli::Failure;
    QString Err;
    // The car must exist: nothing is written for a site, group or car that is not there.
    TDM Data;
    TSiteTree Tree(Data);
    if (!Tree.SiteExists(Site, Err))
        return Cli::Fail(
            LanternCli::MissingSite(Site, Err, QStringLiteral("; nothing was written.")));
    Group = LanternCli::ResolveGroup(Tree, Site, Positional[1], Err);
    if (Group == 0)
        return Cli::Fail(Err.isEmpty()
                             ? QStringLiteral("The group \"%1\" does not exist; nothing was "
                                              "written.")
                                   .arg(Positional[1])
                             : Err + QStringLiteral("\r\nNothing was written."));
    bool CarFound = false;
    for (const TGroupInfo &G : Tree.Groups(Site, Err))
        if (G.Group == Group) {
            GroupName = G.Name;
            CarFound = G.Cars.contains(Car) && QFileInfo(CarFolder(Site, Group, Car)).isDir();
        }
    if (!CarFound)
        return Cli::Fail(QStringLiteral("The car %1 of group \"%2\" does not exist; nothing was "
                                        "written.")
                             .arg(Car)
                             .arg(Positional[1]));
    if (!Profile.LoadProfile(SitesDir + QLatin1Char('/') + Site, Site, Group, Car, Err))
        return Cli::Fail(Err);
    // As the model selector does: the card carries the firmware version available for the
    // car's model (read from the release notes when plv prepared the folders).
    const int Model = ModelIndexOfHardware(Profile.Records.SU4.HardwareVer);
    LineFirmwareVer = LineFirmwareVersion(Model);
    LineModelNo = LanternModelInfo(Model).LineModelNo;
    return Cli::Success;
}

// Writes the car's profile onto Card with the questions answered; Quiet keeps the messages off
// stderr (the reference card of plv card verify).
int WriteCar(TCardVolume &Card, const QStringList &Positional, TLanternProfile &Profile,
             qint64 SizeMiB, bool USBDrivers, bool Quiet) {
    int Group = 0;
    QString GroupName, Err;
    if (const int Rc = LoadCar(Positional, Profile, Group, GroupName); Rc != Cli::Success)
        return Rc;
    TLanternCardWriter Writer;
    if (Card.IsImage() && !QFileInfo::exists(Card.Device())) {
        Card.SetImageSize(SizeMiB * 1024 * 1024);
        Writer.SizeHint = SizeMiB * 1024 * 1024;
    }
    LanternCli::TCardDialogs Dialogs(Quiet);
    IDialogService *Previous = SetDialogService(&Dialogs);
    Cli::TConsoleProgress<ICardProgress> Progress;
    TProfileJob Job{Positional[0],    Group,     GroupName, Positional[2].toInt(),
                    &Profile.Records, USBDrivers};
    const bool Ok = Writer.WriteProfile(Card, Job, Quiet ? nullptr : &Progress, Err);
    SetDialogService(Previous);
    if (!Ok) {
        if (Quiet)
            std::fprintf(stderr, "%s\n", Err.toLocal8Bit().constData());
        return Cli::Failure;
    }
    if (Writer.ShowErrors)
        return Cli::Fail(QStringLiteral("Some files could not be copied to the card."));
    return Cli::Success;
}

int CardLantern(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--usb-drivers")},
                        {QStringLiteral("--to"), QStringLiteral("--size")}, A) ||
        A.Positional.size() != 3 || A.Value(QStringLiteral("--to")).isEmpty())
        return Cli::Usage(QStringLiteral("card lantern"));
    bool IsNumber = false;
    A.Positional[2].toInt(&IsNumber);
    if (!IsNumber)
        return Cli::Usage(QStringLiteral("card lantern"));
    qint64 SizeMiB = 256;
    if (A.Has(QStringLiteral("--size"))) {
        SizeMiB = A.Value(QStringLiteral("--size")).toLongLong(&IsNumber);
        if (!IsNumber || SizeMiB < 16 || SizeMiB > 65536)
            return Cli::Fail(QStringLiteral("The image size must be 16 to 65536 MiB."));
    }
    QString Err;
    auto Card = TCardVolume::Open(A.Value(QStringLiteral("--to")), Err);
    if (!Card)
        return Cli::Fail(Err);
    TLanternProfile Profile;
    return WriteCar(*Card, A.Positional, Profile, SizeMiB, A.Has(QStringLiteral("--usb-drivers")),
                    false);
}

// plv card verify TARGET SITE GROUP CAR: the car's card is written afresh into a scratch image
// and the card's files are compared with it, file by file.
int CardVerify(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--usb-drivers")}, {}, A) || A.Positional.size() != 4)
        return Cli::Usage(QStringLiteral("card verify"));
    bool IsNumber = false;
    A.Positional[3].toInt(&IsNumber);
    if (!IsNumber)
        return Cli::Usage(QStringLiteral("card verify"));
    QString Err;
    auto Card = TCardVolume::Open(A.Positional[0], Err);
    TDriveInfo Info;
    if (!Card || !Card->Info(Info, Err))
        return Cli::Fail(Err);
    QList<TCardFileDigest> OnCard, Meant;
    QString CardRoot;
    if (!Card->ReadableRoot(CardRoot, Err) || !DigestCardContents(CardRoot, OnCard, Err))
        return Cli::Fail(Err);

    QTemporaryDir Scratch;
    if (!Scratch.isValid())
        return Cli::Fail(QStringLiteral("No scratch folder for the reference card."));
    const qint64 Size = Info.Size > 0 ? Info.Size : 256LL * 1024 * 1024;
    auto Reference = TCardVolume::Open(Scratch.filePath(QStringLiteral("reference.img")), Err);
    if (!Reference)
        return Cli::Fail(Err);
    TLanternProfile Profile;
    // The reference is made from the sources, not from the picture cache the card may have been
    // made through; cache entries found wrong on the way are replaced and named.
    TConversionCache &Cache = TConversionCache::Shared();
    Cache.SetRecheck(true);
    const int Rc = WriteCar(*Reference, A.Positional.mid(1), Profile,
                            std::min<qint64>(Size / (1024 * 1024), 4096),
                            A.Has(QStringLiteral("--usb-drivers")), true);
    Cache.SetRecheck(false);
    for (const QString &Source : Cache.TakeWrongEntries())
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("The picture cache held a wrong picture made from %1; it was "
                                    "dropped and made again.")
                         .arg(Source)
                         .toLocal8Bit()
                         .constData());
    QString Root;
    if (Rc != Cli::Success || !Reference->ReadableRoot(Root, Err) ||
        !DigestCardContents(Root, Meant, Err))
        return Err.isEmpty() ? Cli::Failure : Cli::Fail(Err);
    const QStringList Differences = CardDifferences(Meant, OnCard);
    if (!Differences.isEmpty()) {
        for (const QString &Line : Differences)
            std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
        return Cli::Fail(QStringLiteral("The card %1 does not match car %2 of group %3 of %4.")
                             .arg(Card->Id(), A.Positional[3], A.Positional[2], A.Positional[1]));
    }
    Cli::PrintLine(QStringLiteral("The card %1 matches the car: %2 files verified.")
                       .arg(Card->Id())
                       .arg(Meant.size()));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card lantern"),
                 QStringLiteral("SITE GROUP CAR --to TARGET [--size MIB] [--usb-drivers]"),
                 QStringLiteral("writes the car's complete profile card"), true, CardLantern,
                 false});
PLV_CLI_COMMAND({QStringLiteral("card verify"),
                 QStringLiteral("TARGET SITE GROUP CAR [--usb-drivers]"),
                 QStringLiteral("checks a card file by file against the car's profile"), true,
                 CardVerify, false});
