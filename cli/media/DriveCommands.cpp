// plv drives, plv card list.
#include "cli/Cli.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "gpi/GPICard.h"
#include "gpi/GPIRecords.h"
#include "lantern/CardHistory.h"
#include "lantern/CardVerify.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"
#include "media/UDisksSource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The recorded writes of the car a card is for; empty when the card names no car of ours.
QList<TCardWrite> KnownCarWrites(const TCardIdentity &Id) {
    // Stays empty on the early returns, so the caller sees "no writes" for an unnamed site, an
    // invalid name and a store that was not found.
    QList<TCardWrite> Writes;
    QString Err;
    // The site name comes from the card: it becomes a path only when it is a valid name.
    if (Id.Site.isEmpty() || !IsValidSiteName(Id.Site))
        return Writes;
    // The site store is found as the program finds it (this command needs it only here).
    if (SitesDir.isEmpty() && !CheckFolders(true, Err))
        return Writes;
    // A history that cannot be read is reported but does not stop the listing: the exit code from
    // Cli::Fail is dropped and the list is returned as it stands.
    if (!ReadCardHistory(CarFolder(Id.Site, Id.Group, Id.Car), Writes, Err))
        Cli::Fail(Err);
    return Writes;
}

// Gives one line with tabs between the time, target, file count, list digest and verified state.
// Each arg call fills the lowest place numbers still open, so the calls must stay in this order.
QString WriteLine(const TCardWrite &W) {
    return QStringLiteral("%1\t%2\t%3 files\t%4\t%5")
        .arg(W.When.toString(Qt::ISODate), W.Target)
        .arg(W.Files)
        .arg(QString::fromLatin1(W.ListSha256),
             W.Verified ? QStringLiteral("verified") : QStringLiteral("not verified"));
}

// Text lines are printed while the drives are walked; JSON is collected and printed once at the
// end.
int Drives(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("drives"));
    QList<TDriveInfo> All;
    QString Err;
    if (!ListSystemDrives(All, Err))
        return Cli::Fail(Err);
    QJsonArray List;
    for (const TDriveInfo &D : All) {
        // The system list holds other drives too; they are passed over in both output forms.
        if (!IsCardDrive(D))
            continue;
        // value(0) gives an empty string for a drive without a mount point, where indexing would
        // run past the end of the list. The last column is then empty.
        const QString Mount = D.MountPoints.value(0);
        if (!A.Has(QStringLiteral("--json"))) {
            Cli::PrintLine(DriveItemText(D) + QLatin1Char('\t') + DriveKindText(D) +
                           QLatin1Char('\t') + QString::number(D.Size) + QLatin1Char('\t') +
                           D.Model + QLatin1Char('\t') + Mount);
            continue;
        }
        QJsonObject O;
        O.insert(QStringLiteral("Drive"), D.Id);
        O.insert(QStringLiteral("DriveLabel"), D.Label);
        O.insert(QStringLiteral("FatType"), D.FatType);
        O.insert(QStringLiteral("NeedsFormat"), D.NeedsFormat);
        // Stored as a double, which holds whole numbers exactly up to 2^53, far above the size of
        // a card.
        O.insert(QStringLiteral("Size"), double(D.Size));
        O.insert(QStringLiteral("Device"), D.Device);
        O.insert(QStringLiteral("Model"), D.Model);
        O.insert(QStringLiteral("MountPoint"), Mount);
        List.append(O);
    }
    // Without a card drive the JSON form still prints an object with an empty Drives array, while
    // the text form prints nothing. Both count as success.
    if (A.Has(QStringLiteral("--json"))) {
        QJsonObject Out;
        Out.insert(QStringLiteral("Drives"), List);
        Cli::PrintJson(Out);
    }
    return Cli::Success;
}

// Opens the target, refuses a card that needs formatting, then reads its files, its identity and
// the recorded writes before printing anything. An error in opening or reading the card therefore
// leaves no partial listing on stdout.
int CardList(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("card list"));
    QString Err;
    const std::unique_ptr<TCardVolume> Card = TCardVolume::Open(A.Positional[0], Err);
    TDriveInfo Info;
    QString Root;
    // The test of Card comes first, so Info is not called on a null pointer. Whichever step fails,
    // its reason is in Err.
    if (!Card || !Card->Info(Info, Err))
        return Cli::Fail(Err);
    // An exFAT or NTFS card is not read as a card: it must be formatted first.
    if (Info.NeedsFormat)
        return Cli::Fail(NeedsFormatText(Info));
    if (!Card->ReadableRoot(Root, Err))
        return Cli::Fail(Err);

    QList<TCardFileDigest> Files;
    // The digests are computed for the text form as well, although it shows only path and size, so
    // a file that cannot be read fails either form.
    if (!DigestFolder(Root, Files, Err))
        return Cli::Fail(Err);

    // What the card is for, as its own files tell, and the writes recorded for that car.
    TCardIdentity Id = ReadCardIdentity(Root, Info.Label);
    // A graphical PI card's SETUP.CFG is the PI's own record: its model is read from there.
    if (Id.Model.isEmpty() && GPICard::IsGPILabel(Info.Label)) {
        // The name is looked up without regard to case, since the case of names on a FAT card can
        // vary.
        QFile Cfg(FindEntryNoCase(Root, GPI::SetupFile));
        TGPISetup4 Setup;
        // If the file cannot be opened or parsed, the model stays empty and the listing goes on.
        if (Cfg.open(QIODevice::ReadOnly) && GPI::FromBytes(Cfg.readAll(), Setup))
            Id.Model = GPI::IsKP73(Setup) ? QStringLiteral("KP-73") : QStringLiteral("ZR-35");
    }
    // Must follow the identity read above, because site, group and car from the card select the
    // history.
    const QList<TCardWrite> Writes = KnownCarWrites(Id);
    if (!A.Has(QStringLiteral("--json"))) {
        Cli::PrintLine(QStringLiteral("Label: ") + Info.Label);
        Cli::PrintLine(QStringLiteral("FAT type: ") + Info.FatType);
        Cli::PrintLine(QStringLiteral("Size: ") + QString::number(Info.Size));
        for (const TCardFileDigest &F : Files)
            Cli::PrintLine(F.Path + QLatin1Char('\t') + QString::number(F.Size));
        // The heading is printed only when there are writes to put under it.
        if (!Writes.isEmpty()) {
            Cli::PrintLine(QStringLiteral("Cards written for %1, group %2, car %3:")
                               .arg(Id.Site)
                               .arg(Id.Group)
                               .arg(Id.Car));
            for (const TCardWrite &W : Writes)
                Cli::PrintLine(QStringLiteral("  ") + WriteLine(W));
        }
        return Cli::Success;
    }
    QJsonArray List;
    for (const TCardFileDigest &D : Files) {
        QJsonObject F;
        F.insert(QStringLiteral("Path"), D.Path);
        F.insert(QStringLiteral("Size"), double(D.Size));
        F.insert(QStringLiteral("Sha256"), QString::fromLatin1(D.Sha256));
        List.append(F);
    }
    // What the card says it is for, kept apart from the facts about the drive: Label here comes
    // from the identity, DriveLabel below from the volume.
    QJsonObject For;
    For.insert(QStringLiteral("Model"), Id.Model);
    For.insert(QStringLiteral("Site"), Id.Site);
    For.insert(QStringLiteral("Group"), Id.Group);
    For.insert(QStringLiteral("Car"), Id.Car);
    For.insert(QStringLiteral("Serial"), Id.Serial);
    For.insert(QStringLiteral("Label"), Id.Label);
    QJsonObject Out;
    Out.insert(QStringLiteral("Drive"), Card->Id());
    Out.insert(QStringLiteral("DriveLabel"), Info.Label);
    Out.insert(QStringLiteral("FatType"), Info.FatType);
    Out.insert(QStringLiteral("Size"), double(Info.Size));
    Out.insert(QStringLiteral("Files"), List);
    Out.insert(QStringLiteral("For"), For);
    QJsonArray History;
    for (const TCardWrite &W : Writes)
        History.append(
            QJsonObject{{QStringLiteral("When"), W.When.toString(Qt::ISODate)},
                        {QStringLiteral("Target"), W.Target},
                        {QStringLiteral("Files"), W.Files},
                        {QStringLiteral("ListSha256"), QString::fromLatin1(W.ListSha256)},
                        {QStringLiteral("Verified"), W.Verified}});
    // Present even when no writes are known, then as an empty array, so a reader need not test for
    // the key.
    Out.insert(QStringLiteral("CardWrites"), History);
    Cli::PrintJson(Out);
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("drives"), QStringLiteral("[--json]"),
                 QStringLiteral("the removable drives the application would offer"), false,
                 Drives});
// Registered with false, unlike the site commands: a card can be listed without the folder tree,
// and KnownCarWrites looks for the site store itself once the card names a valid site.
PLV_CLI_COMMAND({QStringLiteral("card list"), QStringLiteral("TARGET [--json]"),
                 QStringLiteral("label, FAT type and files of a card"), false, CardList});
