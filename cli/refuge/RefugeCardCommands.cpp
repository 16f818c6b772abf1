// plv card refuge SITE GROUP STOP --to TARGET: a refuge unit's complete card.
#include "app/Firmware.h"
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "cli/lantern/LanternCli.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "refuge/RefugeCard.h"
#include "refuge/RefugeSites.h"

#include <QFileInfo>

namespace {

// Writes a refuge unit's card for one stop of a stored site. The arguments are checked first, then
// the site and group are looked up, the group's folder is read into a TRefugeRecords and the
// records are adjusted to the stop. Only after that is the target opened and handed to
// TRefugeCardWriter, so a wrong site, group or stop ends the command before the card is opened.
int CardRefuge(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {QStringLiteral("--to"), QStringLiteral("--size")}, A) ||
        A.Positional.size() != 3 || A.Value(QStringLiteral("--to")).isEmpty())
        return Cli::Usage(QStringLiteral("card refuge"));
    const QString Site = A.Positional[0];
    bool IsNumber = false;
    const int Stop = A.Positional[2].toInt(&IsNumber);
    if (!IsNumber || Stop < 1 || Stop > RefugeStops)
        return Cli::Fail(QStringLiteral("The stop must be a number from 1 to 50."));
    qint64 SizeMiB = 256;
    if (A.Has(QStringLiteral("--size"))) {
        SizeMiB = A.Value(QStringLiteral("--size")).toLongLong(&IsNumber);
        if (!IsNumber || SizeMiB < 16 || SizeMiB > 65536)
            return Cli::Fail(QStringLiteral("The image size must be 16 to 65536 MiB."));
    }
    QString Err;
    TDM Data;
    TRefugeSites Sites(Data);
    if (!Sites.SiteExists(Site, Err))
        return Cli::Fail(
            QStringLiteral("The site \"%1\" does not exist; nothing was written.").arg(Site));
    const int Group = LanternCli::ResolveGroup(Sites, Site, A.Positional[1], Err);
    if (Group == 0)
        return Cli::Fail(QStringLiteral("The group \"%1\" does not exist; nothing was written.")
                             .arg(A.Positional[1]));
    // ResolveGroup gives only the number, but the job also carries the name, so it is looked up
    // again by number; it stays empty if no entry matches.
    QString GroupName;
    for (const TGroupInfo &G : Sites.Groups(Site, Err))
        if (G.Group == Group)
            GroupName = G.Name;
    if (!Data.LoadPIList(Err))
        return Cli::Fail(Err);

    // The group is opened as the window opens it: its records set to the stop, the site name,
    // the refuge model and the firmware version there is.
    DisplayFirmwareVer();
    TRefugeRecords Records;
    Records.CurGroup = Group;
    Records.CurStop = Stop;
    if (!Records.ReadSUs(Sites.GroupFolder(Site, Group), false, Err))
        return Cli::Fail(Err);
    // These changes must follow ReadSUs, or the values loaded from the folder could replace them.
    // The site name is cut to its first 40 characters.
    Records.SetStop(Stop);
    Records.IDR.SetCar(Site.left(40));
    Records.SU.HardwareVer = RefugeHardwareVer;
    Records.SU.FirmwareVer = uint16_t(RefugeFirmwareWord());

    auto Card = TCardVolume::Open(A.Value(QStringLiteral("--to")), Err);
    if (!Card)
        return Cli::Fail(Err);
    TRefugeCardWriter Writer;
    // The size counts only for an image that does not exist yet; an existing image or a real card
    // ignores --size. The default 256 MiB becomes 268435456 bytes, and the upper limit of 65536
    // MiB needs the 64-bit type.
    if (Card->IsImage() && !QFileInfo::exists(Card->Device())) {
        Card->SetImageSize(SizeMiB * 1024 * 1024);
        Writer.SizeHint = SizeMiB * 1024 * 1024;
    }
    LanternCli::TCardDialogs Dialogs;
    // Dialogs is a local object, so the previous service must be back in place before the function
    // returns; keep early returns out of the lines in between.
    IDialogService *Previous = SetDialogService(&Dialogs);
    Cli::TConsoleProgress<ICardProgress> Progress;
    TRefugeJob Job{Site, Group, GroupName, Stop, &Records};
    const bool Ok = Writer.WriteProfile(*Card, Job, Data, &Progress, Err);
    SetDialogService(Previous);
    // A write that went through but left entries in Missing still counts as a failure, because the
    // card is not complete.
    return Ok && Writer.Missing.isEmpty() ? Cli::Success : Cli::Failure;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card refuge"),
                 QStringLiteral("SITE GROUP STOP --to TARGET [--size MIB]"),
                 QStringLiteral("writes a refuge unit's complete card"), true, CardRefuge});
