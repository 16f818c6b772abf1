/*
 * Handles one card drive as the target of a card write: locking, formatting, mounting and the
 * final flush. Format, Root and Commit first ask the drive source for the drive's present state
 * through Info, which also renews FDrive, the copy that Mount and Unmount work from. Root locks
 * the card and hands out its mounted folder; once that folder is filled, Commit flushes it.
 * Mounting, unmounting and formatting go through the UDisks service when it is available and
 * through command-line tools otherwise.
 */
#include "media/TAShell.h"
#include "media/UDisksDrive.h"
#include "media/UDisksSource.h"
#include "media/VolumeKinds.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

// FInUse is a copy of its own because Info overwrites FDrive: the destructor then removes the same
// record that was added here. The source is held by reference and must outlive this object.
TDriveVolume::TDriveVolume(const TDriveInfo &Drive, IDriveSource &Source)
    : FDrive(Drive), FInUse(Drive), FSource(Source) {
    CardsInUse().Add(FInUse);
}

TDriveVolume::~TDriveVolume() {
    CardsInUse().Remove(FInUse);
}

bool TDriveVolume::LockForWriting(QString &ErrStr) {
    // A repeated call succeeds at once, so Format and Root can follow each other on one object. A
    // later failure in either leaves the lock held.
    if (FWriteLock)
        return true;
    // A drive has no folder of its own to keep a lock beside: the lock lives in the temporary
    // folder, named after the partition.
    QString Holder;
    FWriteLock = TryLockFile(QDir::tempPath() + QStringLiteral("/plv-drive-") + FDrive.Id +
                                 QStringLiteral(".lock"),
                             Holder);
    if (!FWriteLock) {
        ErrStr = CardBusyText(FDrive.Id, Holder);
        return false;
    }
    return true;
}

// An empty result means that the drive may be formatted, in agreement with IsCardDrive. The system
// test comes before the removable one, so a fixed system disk gets the message that names its
// mount points.
QString TDriveVolume::FormatRefusal(const TDriveInfo &Drive) {
    if (Drive.Image)
        return {};
    if (Drive.System) {
        // System speaks of the whole disk, so this partition may have no mount point itself; the
        // brackets are then left out. Mounted at / and /home it adds " (/, /home)".
        const QString Where = Drive.MountPoints.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (") +
                                        Drive.MountPoints.join(QStringLiteral(", ")) +
                                        QStringLiteral(")");
        return QStringLiteral("The drive %1 is on a disk that holds system folders%2.\r\n"
                              "It is not used as a card and is never formatted.")
            .arg(Drive.Id, Where);
    }
    if (!Drive.Removable)
        return QStringLiteral("The drive %1 is not a removable drive.\r\n"
                              "It is not used as a card and is never formatted.")
            .arg(Drive.Id);
    return {};
}

bool TDriveVolume::Info(TDriveInfo &Info, QString &ErrStr) {
    if (!FindDriveInfo(FSource, FDrive.Id, Info, ErrStr)) {
        ErrStr = QStringLiteral("The card %1 is no longer present: ").arg(FDrive.Id) + ErrStr;
        return false;
    }
    // Only a successful lookup replaces FDrive; after a failure the old Id still serves for
    // messages and another try.
    FDrive = Info;
    return true;
}

bool TDriveVolume::Unmount(QStringList &Lines, QString &ErrStr, IProgress *Yield) {
    // Goes by the mount points of the last Info call, so a caller must refresh them first.
    if (FDrive.MountPoints.isEmpty())
        return true;
    if (UDisks::ServiceAvailable()) {
        QString Err;
        if (UDisks::Unmount(FDrive.Id, Err, Yield))
            return true;
        ErrStr = QStringLiteral("The drive %1 was not formatted: %2").arg(FDrive.Id, Err);
        return false;
    }
    const bool Udisks = !FindTool(QStringLiteral("udisksctl")).isEmpty();
    QString RunErr;
    const bool Ok =
        Udisks ? RunTool(QStringLiteral("udisksctl"),
                         {QStringLiteral("unmount"), QStringLiteral("-b"), FDrive.Device}, Lines,
                         RunErr, 60000, Yield)
               : RunTool(QStringLiteral("umount"), {FDrive.Device}, Lines, RunErr, 60000, Yield);
    if (!Ok)
        ErrStr = QStringLiteral("The drive %1 could not be unmounted, so it was not formatted: %2")
                     .arg(FDrive.Id, RunErr);
    return Ok;
}

bool TDriveVolume::Mount(QStringList &Lines, QString &ErrStr, IProgress *Yield) {
    // Point is dropped here; MountedRoot finds the folder by calling Info again, which works for
    // the tools below as well.
    if (QString Point; UDisks::ServiceAvailable())
        return UDisks::Mount(FDrive.Id, Point, ErrStr, Yield);
    const bool Udisks = !FindTool(QStringLiteral("udisksctl")).isEmpty();
    QString RunErr;
    const bool Ok =
        Udisks ? RunTool(QStringLiteral("udisksctl"),
                         {QStringLiteral("mount"), QStringLiteral("-b"), FDrive.Device}, Lines,
                         RunErr, 60000, Yield)
               : RunTool(QStringLiteral("mount"), {FDrive.Device}, Lines, RunErr, 60000, Yield);
    if (!Ok)
        ErrStr = QStringLiteral("The drive %1 could not be mounted: %2").arg(FDrive.Id, RunErr);
    return Ok;
}

bool TDriveVolume::Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                          IProgress *Yield) {
    // Judge the drive as it is now, not as it was when it was chosen.
    TDriveInfo Now;
    if (!Info(Now, ErrStr))
        return false;
    if (const QString Why = FormatRefusal(Now); !Why.isEmpty()) {
        ErrStr = Why;
        return false;
    }
    if (Now.ReadOnly) {
        ErrStr = WriteProtectedText(Now.Id);
        return false;
    }
    if (!LockForWriting(ErrStr))
        return false;
    // Checked before unmounting, so a refused label leaves the card mounted as it was.
    if (!CheckVolumeLabel(Label, ErrStr))
        return false;
    const bool WasMounted = !Now.MountPoints.isEmpty();
    if (!Unmount(Results, ErrStr, Yield))
        return false;
    if (UDisks::ServiceAvailable()) {
        const bool Done = UDisks::Format(Now.Id, FAT32, Label, ErrStr, Yield);
        if (Done)
            Results.append(
                QStringLiteral("%1 formatted as %2.")
                    .arg(Now.Id, FAT32 ? QStringLiteral("FAT32") : QStringLiteral("FAT")));
        // Remounting is tried after a failed format too. Its own failure goes only to Results, so
        // the return value and ErrStr speak of the format alone.
        QString MountErr;
        if (WasMounted && !Mount(Results, MountErr, Yield))
            Results.append(MountErr);
        return Done;
    }
    // For FAT32, the label CARD and /dev/sdb1 the call becomes mkfs.fat -F 32 -n CARD /dev/sdb1.
    QStringList Args = {QStringLiteral("-F"), FAT32 ? QStringLiteral("32") : QStringLiteral("16")};
    if (!Label.isEmpty())
        Args << QStringLiteral("-n") << Label;
    if (!Now.Disk.isEmpty() && Now.Disk == Now.Id)
        Args << QStringLiteral("-I"); // a medium formatted without a partition table
    Args << Now.Device;
    QString RunErr;
    const bool Formatted =
        RunTool(QStringLiteral("mkfs.fat"), Args, Results, RunErr, 600000, Yield);
    if (!Formatted)
        ErrStr = QStringLiteral("The drive %1 could not be formatted: %2").arg(Now.Id, RunErr);
    if (WasMounted) {
        QString MountErr;
        if (!Mount(Results, MountErr, Yield))
            Results.append(MountErr);
    }
    return Formatted;
}

bool TDriveVolume::Root(QString &Folder, QString &ErrStr) {
    TDriveInfo Now;
    if (!Info(Now, ErrStr))
        return false;
    if (Now.ReadOnly) {
        ErrStr = WriteProtectedText(Now.Id);
        return false;
    }
    if (!LockForWriting(ErrStr))
        return false;
    return MountedRoot(Folder, ErrStr);
}

bool TDriveVolume::MountedRoot(QString &Folder, QString &ErrStr) {
    TDriveInfo Now;
    if (!Info(Now, ErrStr))
        return false;
    if (Now.MountPoints.isEmpty()) {
        QStringList Lines;
        if (!Mount(Lines, ErrStr, nullptr) || !Info(Now, ErrStr))
            return false;
    }
    // Tested even after a successful Mount, since the source may still list no mount point or one
    // whose folder is gone. With several mount points the first is used.
    if (Now.MountPoints.isEmpty() || !QFileInfo(Now.MountPoints.first()).isDir()) {
        ErrStr = QStringLiteral("The drive %1 is not mounted; it cannot be used.").arg(Now.Id);
        return false;
    }
    Folder = Now.MountPoints.first();
    return true;
}

bool TDriveVolume::Commit(QString &ErrStr, IProgress *) {
    QString Folder;
    if (!MountedRoot(Folder, ErrStr)) {
        ErrStr =
            QStringLiteral("The card %1 was removed before it was complete.\r\n").arg(FDrive.Id) +
            ErrStr;
        return false;
    }
    // The folder is opened only to give syncfs a descriptor: it writes out the whole file system
    // behind it. Without this, copied data could still sit in the system's cache when the card is
    // pulled.
    const int Fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY);
    const bool Synced = Fd >= 0 && ::syncfs(Fd) == 0;
    if (Fd >= 0)
        ::close(Fd);
    if (!Synced) {
        ErrStr = QStringLiteral("The card %1 could not be flushed; it may have been removed.")
                     .arg(FDrive.Id);
        return false;
    }
    return true;
}
