/*
 * Mounts, unmounts, formats and ejects cards by calling the UDisks2 service over the system D-Bus.
 * Each operation begins with FindCard, which takes a fresh snapshot of the service's objects and
 * refuses a volume that is not on a card; only then does a request go out through Call, and a
 * refusal is put into words by Explain. The snapshot in TTarget serves the whole operation, so it
 * shows the state before the first step. EjectCardDrive chooses between this route and the
 * system's umount when the service is not available.
 */
#include "media/UDisksDrive.h"

#include "media/CardVolume.h"
#include "media/DriveInfo.h"
#include "media/TAShell.h"
#include "media/UDisksSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

namespace UDisks {

namespace {

// Calls may wait for the user to answer the service's authorisation prompt, and a format of a
// large slow card takes minutes.
constexpr int ShortCallMS = 5 * 60 * 1000;
constexpr int FormatCallMS = 30 * 60 * 1000;

// The volume Id as the service knows it now.
struct TTarget {
    // Kept along with the path because Mount looks up the volume's interfaces in it and Eject
    // walks it to find the other volumes of the card.
    TObjects Objects;
    QString BlockPath;
    TDriveInfo Info;
};

// The gate before each request to the service: callers go on only when it returns true. Id is
// matched without regard to case, and T.Info.Id then carries the listed spelling, which later
// messages use.
bool FindCard(const QString &Id, TTarget &T, QString &ErrStr) {
    if (!ReadObjects(T.Objects, ErrStr))
        return false;
    QList<TDriveInfo> Drives;
    DrivesOf(T.Objects, Drives);
    T.BlockPath = BlockPathOf(T.Objects, Id);
    for (const TDriveInfo &D : Drives) {
        if (D.Id.compare(Id, Qt::CaseInsensitive) != 0)
            continue;
        T.Info = D;
        // Tested on the entry just read, not on what a window showed earlier, because a device
        // name can pass to another drive in the meantime.
        if (!IsCardDrive(D)) {
            ErrStr = QStringLiteral("The drive %1 is a system or non-removable drive.\r\n"
                                    "It is not used as a card and is left alone.")
                         .arg(D.Id);
            return false;
        }
        return !T.BlockPath.isEmpty();
    }
    // Reached when the Id is not in the drive list. Without an object path the volume is gone;
    // with one the service knows it, but it is not offered as a drive.
    ErrStr = T.BlockPath.isEmpty()
                 ? QStringLiteral("The card %1 is not present; it may have been removed.").arg(Id)
                 : QStringLiteral("The drive %1 is not a card drive; it is left alone.").arg(Id);
    return false;
}

// The user's message for a refused call. Doing is "formatting", "mounting" ...
QString Explain(const QDBusMessage &Reply, const QString &Doing, const QString &Id) {
    // Compared by prefix because UDisks2 has several such errors, for example one for a prompt the
    // user dismissed. This comes first, as a refused authorisation needs no second look at the
    // card.
    const QString Name = Reply.errorName();
    const QString Text = Reply.errorMessage();
    if (Name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")))
        return QStringLiteral("The system refused the authorisation for %1 the card %2.\r\n"
                              "Nothing was changed on the card.")
            .arg(Doing, Id);
    // A card pulled out makes its objects vanish; that explains any other failure.
    TObjects Now;
    // Not reported: when the objects cannot be read again, nothing is known about a removal and
    // the tests below decide from the first error.
    QString ReadErr;
    if (ReadObjects(Now, ReadErr) && BlockPathOf(Now, Id).isEmpty())
        return QStringLiteral("The card %1 was removed during %2.\r\nInsert it again and repeat.")
            .arg(Id, Doing);
    if (Text.contains(QStringLiteral("read-only"), Qt::CaseInsensitive) ||
        Text.contains(QStringLiteral("write-protected"), Qt::CaseInsensitive))
        return WriteProtectedText(Id);
    if (Name == QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"))
        return QStringLiteral("The card %1 is in use by another program.\r\nClose the files and "
                              "folders open on it and repeat.")
            .arg(Id);
    return QStringLiteral("The disk service failed %1 the card %2: %3").arg(Doing, Id, Text);
}

// One call to the service, allowing it to ask the user for authorisation. Reply holds the answer.
bool Call(const QString &Path, const QString &Iface, const QString &Method,
          const QVariantList &Args, int TimeOutMS, IProgress *Yield, QDBusMessage &Reply) {
    // The call is asynchronous so that Yield can run every 10 ms or so while the user answers a
    // prompt. Without Yield, waitForFinished alone blocks. An error or a timeout also ends up in
    // Reply, and the result is then false.
    QDBusMessage M = QDBusMessage::createMethodCall(ServiceName, Path, Iface, Method);
    M.setArguments(Args);
    // D-Bus carries this permission in each message; without it a service may refuse at once
    // instead of showing the authorisation prompt.
    M.setInteractiveAuthorizationAllowed(true);
    QDBusPendingCall Pending = QDBusConnection::systemBus().asyncCall(M, TimeOutMS);
    if (Yield) {
        while (!Pending.isFinished()) {
            Yield->Yield();
            QThread::msleep(10);
        }
    }
    Pending.waitForFinished();
    Reply = Pending.reply();
    return Reply.type() == QDBusMessage::ReplyMessage;
}

// The same wish in the form UDisks2 takes it: an entry in the options map that each of its methods
// used here expects as last argument.
QVariantMap Options() {
    return {{QStringLiteral("auth.no_user_interaction"), false}};
}

// syncfs writes out only the file system that holds Folder, so other slow disks are not waited
// for. It needs an open descriptor, hence the folder is opened read-only; a folder that cannot be
// opened counts as not flushed.
bool Flush(const QString &Folder) {
    const int Fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY);
    const bool Synced = Fd >= 0 && ::syncfs(Fd) == 0;
    if (Fd >= 0)
        ::close(Fd);
    return Synced;
}

// A card this program is writing or reading is not pulled from under the work.
bool InUse(const TDriveInfo &Drive, QString &ErrStr) {
    // True means refuse, with ErrStr set. Both ways of ejecting ask this before they unmount
    // anything.
    if (!CardsInUse().Holds(Drive.Id, Drive.Disk))
        return false;
    ErrStr = QStringLiteral("The card %1 is being written or read by this program.\r\n"
                            "Eject it when that work has ended.")
                 .arg(Drive.Id);
    return true;
}

// Path is the D-Bus object of the volume, not a folder; Id serves only for the message.
bool UnmountPath(const QString &Path, const QString &Id, QString &ErrStr, IProgress *Yield) {
    QDBusMessage Reply;
    if (Call(Path, FilesystemIface, QStringLiteral("Unmount"), {Options()}, ShortCallMS, Yield,
             Reply))
        return true;
    ErrStr = Explain(Reply, QStringLiteral("unmounting"), Id);
    return false;
}

} // namespace

bool Mount(const QString &Id, QString &MountPoint, QString &ErrStr, IProgress *Yield) {
    TTarget T;
    if (!FindCard(Id, T, ErrStr))
        return false;
    // No request is sent for a volume that is already mounted; with several mount points the first
    // one is given.
    if (!T.Info.MountPoints.isEmpty()) {
        MountPoint = T.Info.MountPoints.first();
        return true;
    }
    // Both are needed: a known FAT type, and the Filesystem interface, which is where the Mount
    // method lives. An unformatted card lacks them and gets advice instead of a raw D-Bus error.
    if (T.Info.FatType.isEmpty() ||
        !T.Objects.value(QDBusObjectPath(T.BlockPath)).contains(FilesystemIface)) {
        ErrStr = QStringLiteral("The card %1 has no partition table or no FAT partition.\r\n"
                                "Format it to use it as a card.")
                     .arg(T.Info.Id);
        return false;
    }
    QDBusMessage Reply;
    if (!Call(T.BlockPath, FilesystemIface, QStringLiteral("Mount"), {Options()}, ShortCallMS,
              Yield, Reply)) {
        ErrStr = Explain(Reply, QStringLiteral("mounting"), T.Info.Id);
        return false;
    }
    // The folder was chosen by the service and comes back as the first argument of the reply.
    MountPoint = Reply.arguments().value(0).toString();
    return true;
}

bool Unmount(const QString &Id, QString &ErrStr, IProgress *Yield) {
    TTarget T;
    if (!FindCard(Id, T, ErrStr))
        return false;
    if (T.Info.MountPoints.isEmpty())
        return true;
    return UnmountPath(T.BlockPath, T.Info.Id, ErrStr, Yield);
}

bool Format(const QString &Id, bool FAT32, const QString &Label, QString &ErrStr,
            IProgress *Yield) {
    TTarget T;
    if (!FindCard(Id, T, ErrStr))
        return false;
    // Refused before the request, so the user is not asked for authorisation for a format that
    // cannot succeed.
    if (T.Info.ReadOnly) {
        ErrStr = WriteProtectedText(T.Info.Id);
        return false;
    }
    QVariantMap Opts = Options();
    if (!Label.isEmpty())
        Opts.insert(QStringLiteral("label"), Label);
    // The type "vfat" leaves the FAT size open, so it is handed to mkfs: FAT32 true gives "-F 32",
    // false gives "-F 16".
    Opts.insert(
        QStringLiteral("mkfs-args"),
        QStringList{QStringLiteral("-F"), FAT32 ? QStringLiteral("32") : QStringLiteral("16")});
    // Has the service also set the type in the partition table, which would otherwise keep naming
    // the former file system.
    Opts.insert(QStringLiteral("update-partition-type"), true);
    QDBusMessage Reply;
    if (!Call(T.BlockPath, BlockIface, QStringLiteral("Format"), {QStringLiteral("vfat"), Opts},
              FormatCallMS, Yield, Reply)) {
        ErrStr = Explain(Reply, QStringLiteral("formatting"), T.Info.Id);
        return false;
    }
    return true;
}

bool Eject(const QString &Id, QStringList &Results, QString &ErrStr, IProgress *Yield) {
    TTarget T;
    // The order matters: FindCard fills T.Info, which InUse then reads.
    if (!FindCard(Id, T, ErrStr) || InUse(T.Info, ErrStr))
        return false;
    // The D-Bus path of the physical drive is what ties the card's volumes together. With sdb1 and
    // sdb2 mounted from one card, ejecting sdb1 unmounts both.
    const QString Drive = DriveOf(T.Objects.value(QDBusObjectPath(T.BlockPath)).value(BlockIface));
    // Every mounted volume of the card, not only the one named.
    for (auto It = T.Objects.cbegin(); It != T.Objects.cend(); ++It) {
        // The snapshot also holds objects that are not block devices, such as the drives
        // themselves; their map is empty here and they are passed over.
        const QVariantMap Block = It.value().value(BlockIface);
        if (Block.isEmpty() || DriveOf(Block) != Drive)
            continue;
        const QStringList Points = MountPointsOf(It.value());
        if (Points.isEmpty())
            continue;
        const QString Name = KernelNameOf(Block);
        // A failed flush is only noted, and the unmount is still tried. A failed unmount ends the
        // whole operation before the card loses power; volumes unmounted earlier stay so.
        for (const QString &P : Points)
            if (!Flush(P))
                Results.append(QStringLiteral("%1 could not be flushed.").arg(P));
        if (!UnmountPath(It.key().path(), Name, ErrStr, Yield))
            return false;
        Results.append(QStringLiteral("%1 unmounted.").arg(Name));
    }
    const QVariantMap DriveProps = T.Objects.value(QDBusObjectPath(Drive)).value(DriveIface);
    QDBusMessage Reply;
    // Powering off is preferred and ejecting is second choice. A drive that offers neither is
    // finished once its volumes are unmounted, and still gets the closing line.
    if (DriveProps.value(QStringLiteral("CanPowerOff")).toBool()) {
        if (!Call(Drive, DriveIface, QStringLiteral("PowerOff"), {Options()}, ShortCallMS, Yield,
                  Reply)) {
            ErrStr = Explain(Reply, QStringLiteral("powering off"), T.Info.Id);
            return false;
        }
        Results.append(QStringLiteral("The card %1 was powered off.").arg(T.Info.Id));
    } else if (DriveProps.value(QStringLiteral("Ejectable")).toBool()) {
        if (!Call(Drive, DriveIface, QStringLiteral("Eject"), {Options()}, ShortCallMS, Yield,
                  Reply)) {
            ErrStr = Explain(Reply, QStringLiteral("ejecting"), T.Info.Id);
            return false;
        }
        Results.append(QStringLiteral("The card %1 was ejected.").arg(T.Info.Id));
    }
    Results.append(QStringLiteral("The card %1 may now be removed safely.").arg(T.Info.Id));
    return true;
}

} // namespace UDisks

bool EjectCardDrive(const QString &Id, QStringList &Results, QString &ErrStr, IProgress *Yield) {
    // Decided by the name alone, before any drive is looked up, so an image succeeds even without
    // the disk service.
    if (Id.endsWith(QStringLiteral(".img"), Qt::CaseInsensitive)) {
        Results.append(QStringLiteral("The card image %1 needs no removal.").arg(Id));
        return true;
    }
    if (UDisks::ServiceAvailable())
        return UDisks::Eject(Id, Results, ErrStr, Yield);
    // Without the service: flush and unmount with the system tools.
    TDriveInfo Drive;
    if (!FindDriveInfo(DefaultDriveSource(), Id, Drive, ErrStr))
        return false;
    // The same refusal as in FindCard, which this route does not pass through. Images are refused
    // as well, since umount is meant for real drives.
    if (!IsCardDrive(Drive) || Drive.Image) {
        ErrStr = QStringLiteral("The drive %1 is a system or non-removable drive.\r\n"
                                "It is not used as a card and is left alone.")
                     .arg(Drive.Id);
        return false;
    }
    if (UDisks::InUse(Drive, ErrStr))
        return false;
    for (const QString &P : Drive.MountPoints) {
        ::sync();
        QString RunErr;
        // The folder is passed as one argument without a shell, so a mount point with blanks in
        // its name works. The run is limited to 60 seconds, and the first failure ends the removal
        // before the closing line is added.
        if (!RunTool(QStringLiteral("umount"), {P}, Results, RunErr, 60000, Yield)) {
            ErrStr = QStringLiteral("The card %1 could not be unmounted: %2").arg(Drive.Id, RunErr);
            return false;
        }
    }
    Results.append(QStringLiteral("The card %1 may now be removed safely.").arg(Drive.Id));
    return true;
}
