#pragma once
// The system's removable drives as the desktop's disk service (UDisks2 on the system bus) reports
// them, and its change signals. The program uses the service whenever it runs, so that a normal
// user lists, mounts, formats and ejects cards without root (UDisksDrive.h); without it the lsblk
// source stays.
//     QList<TDriveInfo> Drives;
//     QString Err;
//     ListSystemDrives(Drives, Err);            // the service when present, lsblk otherwise
//     TUDisksWatcher W; connect(&W, &TUDisksWatcher::Changed, ...);  // insertion and removal
// Drive ids are the kernel names of the volumes ("sdb1"), as with lsblk.
#include "media/DriveInfo.h"

#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QVariantMap>

namespace UDisks {

using TInterfaces = QMap<QString, QVariantMap>;      // interface name -> its properties
using TObjects = QMap<QDBusObjectPath, TInterfaces>; // object path -> its interfaces

// Whether the disk service is on the system bus (running or startable on demand).
bool ServiceAvailable();
// Reads every object of the service (ObjectManager.GetManagedObjects).
bool ReadObjects(TObjects &Objects, QString &ErrStr);

// The card volumes among Objects. Per drive: every FAT volume; a removable drive with media but
// without any FAT volume is listed once, by its first partition or by the whole disk, with an
// empty FatType (it must be formatted before use) when that holds no file system (a blank card,
// no partition table) or exFAT or NTFS; a disk with another file system is no card. Drives
// of loop devices and blocks without a drive are left out. A drive holding a system mount point,
// active swap or marked a system device by the service makes all its volumes System.
void DrivesOf(const TObjects &Objects, QList<TDriveInfo> &Drives);

// The object path of the block device with kernel name Id ("" when none).
QString BlockPathOf(const TObjects &Objects, const QString &Id);

// Interface names and property readers shared with UDisksDrive.cpp.
inline const QString ServiceName = QStringLiteral("org.freedesktop.UDisks2");
inline const QString BlockIface = QStringLiteral("org.freedesktop.UDisks2.Block");
inline const QString FilesystemIface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
inline const QString DriveIface = QStringLiteral("org.freedesktop.UDisks2.Drive");
// The kernel name of a block ("sdb1" from Device "/dev/sdb1").
QString KernelNameOf(const QVariantMap &Block);
// The mount points of a block's file system (none when it has no file system).
QStringList MountPointsOf(const TInterfaces &Object);
// The drive object a block belongs to ("/" when none).
QString DriveOf(const QVariantMap &Block);

} // namespace UDisks

// Lists the card drives the disk service reports.
class TUDisksDriveSource : public IDriveSource {
public:
    bool ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) override;
    bool AnnouncesChanges() override { return true; }
};

// The removable drives of the system: from the disk service when it runs, from lsblk otherwise.
bool ListSystemDrives(QList<TDriveInfo> &Drives, QString &ErrStr);

// Emits Changed whenever the service reports a drive or volume added, removed or changed (a card
// inserted, pulled, mounted or formatted). Connected() is false when the service is not there;
// it turns false, with a last Changed, when the service leaves the bus (stopped or crashed), so a
// listener falls back to looking for itself.
class TUDisksWatcher : public QObject {
    Q_OBJECT
public:
    explicit TUDisksWatcher(QObject *Parent = nullptr);
    bool Connected() const { return FConnected; }

signals:
    void Changed();

private slots:
    void OnSignal();

private:
    bool FConnected = false;
};
