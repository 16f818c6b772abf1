// plv card lantern SITE GROUP CAR --to TARGET: a car's complete profile card.
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "cli/lantern/LanternCli.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/CardWriter.h"
#include "lantern/LanternModels.h"
#include "lantern/Sites.h"
#include "media/CardImages.h"

#include <QFileInfo>
#include <cstdio>

namespace {

// Messages go to stderr; the questions of the write are answered "Yes": running the command is
// the technician's answer.
class TCardDialogs : public TConsoleDialogs {
public:
    bool ShowMsg(const QString &Text, TAlignment, unsigned char Kind, int) override {
        if (Kind != mkConfirm)
            std::fprintf(stderr, "%s\n",
                         QString(Text)
                             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                             .toLocal8Bit()
                             .constData());
        return true;
    }
};

int CardLantern(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--usb-drivers")},
                        {QStringLiteral("--to"), QStringLiteral("--size")}, A) ||
        A.Positional.size() != 3 || A.Value(QStringLiteral("--to")).isEmpty())
        return Cli::Usage(QStringLiteral("card lantern"));
    const QString Site = A.Positional[0];
    bool IsNumber = false;
    const int Car = A.Positional[2].toInt(&IsNumber);
    if (!IsNumber)
        return Cli::Usage(QStringLiteral("card lantern"));
    qint64 SizeMiB = 256;
    if (A.Has(QStringLiteral("--size"))) {
        SizeMiB = A.Value(QStringLiteral("--size")).toLongLong(&IsNumber);
        if (!IsNumber || SizeMiB < 16 || SizeMiB > 65536)
            return Cli::Fail(QStringLiteral("The image size must be 16 to 65536 MiB."));
    }
    QString Err;

    // The car must exist: nothing is written for a site, group or car that is not there.
    TDM Data;
    TSiteTree Tree(Data);
    if (!Tree.SiteExists(Site, Err))
        return Cli::Fail(
            QStringLiteral("The site \"%1\" does not exist; nothing was written.").arg(Site));
    const int Group = LanternCli::ResolveGroup(Tree, Site, A.Positional[1], Err);
    if (Group == 0)
        return Cli::Fail(QStringLiteral("The group \"%1\" does not exist; nothing was written.")
                             .arg(A.Positional[1]));
    QString GroupName;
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
                             .arg(A.Positional[1]));

    TLanternRecords Records;
    Records.CurGroup = Group;
    Records.CurCar = Car;
    const QString CurPath = CarFolder(Site, Group, Car);
    if (!Records.ReadSUs(CurPath, false, Err))
        return Cli::Fail(Err);
    Records.SU4.SU_ExNo = uint16_t(Car);
    Records.IDR.SetCar(Site.left(40));
    PackSN(CarSerial(Group, Car), Records.SU4.SN);
    // The firmware version stays the record's own: the card carries what the car was set for.
    LineFirmwareVer = Records.SU4.FirmwareVer / 100.0;
    LineModelNo = LanternModelInfo(ModelIndexOfHardware(Records.SU4.HardwareVer)).LineModelNo;

    const QString Target = A.Value(QStringLiteral("--to"));
    auto Card = TCardVolume::Open(Target, Err);
    if (!Card)
        return Cli::Fail(Err);
    TLanternCardWriter Writer;
    if (Card->IsImage() && !QFileInfo::exists(Card->Device())) {
        Card->SetImageSize(SizeMiB * 1024 * 1024);
        Writer.SizeHint = SizeMiB * 1024 * 1024;
    }
    TCardDialogs Dialogs;
    IDialogService *Previous = SetDialogService(&Dialogs);
    Cli::TConsoleProgress<ICardProgress> Progress;
    TProfileJob Job{Site, Group, GroupName, Car, &Records, A.Has(QStringLiteral("--usb-drivers"))};
    const bool Ok = Writer.WriteProfile(*Card, Job, &Progress, Err);
    SetDialogService(Previous);
    if (!Ok)
        return Cli::Failure;
    if (Writer.ShowErrors)
        return Cli::Fail(QStringLiteral("Some files could not be copied to the card."));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card lantern"),
                 QStringLiteral("SITE GROUP CAR --to TARGET [--size MIB] [--usb-drivers]"),
                 QStringLiteral("writes the car's complete profile card"), true, CardLantern});
