/*
 * Turns one snapshot of the UDisks2 object tree into a flat list of TDriveInfo, and turns the
 * service's signals into a single "list again" notice. ReadObjects fetches the snapshot over
 * D-Bus; DrivesOf and BlockPathOf then work on that map alone and never go back to the bus.
 * DrivesOf groups the blocks by drive first, because the system flag, the disk name and the
 * blank-card choice depend on a drive's blocks together. ListSystemDrives picks this route or
 * lsblk on each call. TUDisksWatcher passes on no data, so a listener has to list the drives anew
 * after each Changed.
 */
#include "media/UDisksSource.h"

#include "media/LsblkSource.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>

namespace UDisks {

namespace {

const QString PartitionIface = QStringLiteral("org.freedesktop.UDisks2.Partition");
const QString SwapIface = QStringLiteral("org.freedesktop.UDisks2.Swapspace");
const QString RootPath = QStringLiteral("/org/freedesktop/UDisks2");

// The static initialiser runs once, however often ReadObjects calls this. Without the registration
// QtDBus could not decode the nested reply into TObjects.
void RegisterTypes() {
    static const bool Done = [] {
        qDBusRegisterMetaType<TInterfaces>();
        qDBusRegisterMetaType<TObjects>();
        return true;
    }();
    (void)Done;
}

// A byte-string property ("ay") without its closing NUL.
QString BytesText(const QVariant &V) {
    QByteArray B = V.toByteArray();
    // A missing property gives an empty array, which passes through as an empty string.
    while (B.endsWith('\0'))
        B.chop(1);
    return QFile::decodeName(B);
}

// An empty result means "not FAT", which is what DrivesOf tests. A FAT volume whose version is
// missing or unfamiliar still returns "FAT", so it is not mistaken for a blank card.
QString FatTypeOf(const QVariantMap &Block) {
    const QString Type = Block.value(QStringLiteral("IdType")).toString().toLower();
    if (Block.value(QStringLiteral("IdUsage")).toString() != QStringLiteral("filesystem") ||
        (Type != QStringLiteral("vfat") && Type != QStringLiteral("msdos")))
        return {};
    const QString Ver = Block.value(QStringLiteral("IdVersion")).toString().trimmed().toUpper();
    if (Ver == QStringLiteral("FAT12") || Ver == QStringLiteral("FAT16") ||
        Ver == QStringLiteral("FAT32"))
        return Ver;
    return QStringLiteral("FAT");
}

struct TBlock {
    QString Path;
    // Points into the TObjects map given to DrivesOf, so it is valid only while that map lives
    // unchanged.
    const TInterfaces *Object = nullptr;
    QVariantMap Block;
    bool IsPartition = false;
    uint Number = 0;
};

} // namespace

QString KernelNameOf(const QVariantMap &Block) {
    const QString Device = BytesText(Block.value(QStringLiteral("Device")));
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "/dev/sdb1" has its
    // last slash at 4 and gives "sdb1".
    return Device.mid(Device.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList MountPointsOf(const TInterfaces &Object) {
    QStringList Points;
    const QVariant V = Object.value(FilesystemIface).value(QStringLiteral("MountPoints"));
    // QtDBus leaves an array of byte arrays inside a variant undecoded, as a QDBusArgument, so it
    // is walked by hand. The other branch takes a value that is already a list, and yields nothing
    // when the property is absent.
    if (V.canConvert<QDBusArgument>()) {
        const QDBusArgument A = V.value<QDBusArgument>();
        A.beginArray();
        while (!A.atEnd()) {
            QByteArray B;
            A >> B;
            Points.append(BytesText(B));
        }
        A.endArray();
    } else {
        for (const QByteArray &B : V.value<QByteArrayList>())
            Points.append(BytesText(B));
    }
    Points.removeAll(QString());
    return Points;
}

// A block without the property gives "" and one without a drive gives "/", so callers have to test
// for both.
QString DriveOf(const QVariantMap &Block) {
    return Block.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path();
}

bool ServiceAvailable() {
    QDBusConnection Bus = QDBusConnection::systemBus();
    if (!Bus.isConnected() || !Bus.interface())
        return false;
    if (Bus.interface()->isServiceRegistered(ServiceName))
        return true;
    // A service that is not running but can be activated counts as present, since the first call
    // to it starts it. A failed query counts as absent.
    const QDBusReply<QStringList> Startable = Bus.interface()->activatableServiceNames();
    return Startable.isValid() && Startable.value().contains(ServiceName);
}

bool ReadObjects(TObjects &Objects, QString &ErrStr) {
    RegisterTypes();
    QDBusMessage Call = QDBusMessage::createMethodCall(
        ServiceName, RootPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    // Blocks the calling thread for up to 10 seconds (10000 ms) without running its event loop.
    // Objects is assigned only after a valid reply; on failure it keeps what it held.
    const QDBusReply<TObjects> Reply = QDBusConnection::systemBus().call(Call, QDBus::Block, 10000);
    if (!Reply.isValid()) {
        ErrStr = QStringLiteral("The drive list could not be read from the disk service: %1")
                     .arg(Reply.error().message());
        return false;
    }
    Objects = Reply.value();
    return true;
}

void DrivesOf(const TObjects &Objects, QList<TDriveInfo> &Drives) {
    Drives.clear();
    // Blocks by drive, in object order (the service names them by kernel name).
    QMap<QString, QList<TBlock>> ByDrive;
    for (auto It = Objects.cbegin(); It != Objects.cend(); ++It) {
        const TInterfaces &Ifaces = It.value();
        if (!Ifaces.contains(BlockIface))
            continue;
        TBlock B{It.key().path(), &Ifaces, Ifaces.value(BlockIface), false, 0};
        const QString Drive = DriveOf(B.Block);
        if (Drive.isEmpty() || Drive == QStringLiteral("/") ||
            !Objects.value(QDBusObjectPath(Drive)).contains(DriveIface))
            continue; // loop devices, unlocked containers, RAM disks ...
        if (Ifaces.contains(PartitionIface)) {
            B.IsPartition = true;
            B.Number = Ifaces.value(PartitionIface).value(QStringLiteral("Number")).toUInt();
        }
        ByDrive[Drive].append(B);
    }
    for (auto It = ByDrive.cbegin(); It != ByDrive.cend(); ++It) {
        const QVariantMap Drive = Objects.value(QDBusObjectPath(It.key())).value(DriveIface);
        const QList<TBlock> &Blocks = It.value();
        // Both pointers refer to elements of ByDrive, which is not changed any more in this loop.
        const TBlock *Disk = nullptr;
        const TBlock *FirstPart = nullptr;
        bool System = false;
        for (const TBlock &B : Blocks) {
            if (!B.IsPartition && !Disk)
                Disk = &B;
            // The lowest number is searched for because object paths sort as text: "sdb10" comes
            // before "sdb2".
            if (B.IsPartition && (!FirstPart || B.Number < FirstPart->Number))
                FirstPart = &B;
            // System has to be settled over all blocks of the drive before the first Add, which
            // copies it into every entry: one partition in system use also marks its siblings.
            for (const QString &P : MountPointsOf(*B.Object))
                System = System || IsSystemMountPoint(P);
            System = System || B.Block.value(QStringLiteral("HintSystem")).toBool() ||
                     B.Object->value(SwapIface).value(QStringLiteral("Active")).toBool();
        }
        // The whole-disk block supplies DiskName and stands in when there are no partitions, so a
        // drive without one cannot be listed.
        if (!Disk)
            continue;
        const QString DiskName = KernelNameOf(Disk->Block);
        const QString Bus = Drive.value(QStringLiteral("ConnectionBus")).toString().toLower();
        // Any one of these signs is enough, so a USB disk that reports Removable as false still
        // counts. The result is only recorded in each entry; no drive is left out here because of
        // it.
        const bool Removable = Drive.value(QStringLiteral("Removable")).toBool() ||
                               Drive.value(QStringLiteral("MediaRemovable")).toBool() ||
                               Bus == QStringLiteral("usb") || Bus == QStringLiteral("sdio") ||
                               DiskName.startsWith(QStringLiteral("mmcblk"));
        // Only an explicit false skips the drive; when the property is missing, media is taken to
        // be present.
        if (Drive.contains(QStringLiteral("MediaAvailable")) &&
            !Drive.value(QStringLiteral("MediaAvailable")).toBool())
            continue; // an empty card reader
        // The outer trimmed() removes the joining space when either the vendor or the model is
        // empty.
        const QString Model = CleanDriveText(
            (Drive.value(QStringLiteral("Vendor")).toString().trimmed() + QLatin1Char(' ') +
             Drive.value(QStringLiteral("Model")).toString().trimmed())
                .trimmed());
        // Captures the drive's values by reference, so it may only be used within this pass of the
        // loop. A block without a kernel name is dropped, as it would have neither an id nor a
        // device path.
        auto Add = [&](const TBlock &B, const QString &FatType) {
            TDriveInfo D;
            D.Id = KernelNameOf(B.Block);
            if (D.Id.isEmpty())
                return;
            D.Label = CleanDriveText(B.Block.value(QStringLiteral("IdLabel")).toString());
            D.Size = qint64(B.Block.value(QStringLiteral("Size")).toULongLong());
            D.FatType = FatType;
            D.Removable = Removable;
            D.ReadOnly = B.Block.value(QStringLiteral("ReadOnly")).toBool();
            D.System = System;
            D.Device = QStringLiteral("/dev/") + D.Id;
            D.Model = Model;
            D.MountPoints = MountPointsOf(*B.Object);
            D.Disk = DiskName;
            Drives.append(D);
        };
        bool AnyFat = false;
        // The whole-disk block is tested as well, which finds a card formatted without a partition
        // table.
        for (const TBlock &B : Blocks) {
            const QString Fat = FatTypeOf(B.Block);
            if (Fat.isEmpty())
                continue;
            Add(B, Fat);
            AnyFat = true;
        }
        // A blank card, or one that came formatted for cameras (exFAT, NTFS), is offered for a
        // format; a disk holding another file system (a backup disk) is not a card.
        const TBlock &Blank = FirstPart ? *FirstPart : *Disk;
        // An empty usage means no content was recognised. An ext4 partition has the usage
        // "filesystem" and a type not accepted below, so its drive is not offered.
        const QString Usage = Blank.Block.value(QStringLiteral("IdUsage")).toString();
        const QString Type = Blank.Block.value(QStringLiteral("IdType")).toString().toLower();
        if (!AnyFat &&
            (Usage.isEmpty() || Type == QStringLiteral("exfat") || Type == QStringLiteral("ntfs")))
            Add(Blank, QString());
    }
}

// Scans the blocks in path order and ignores case, so "SDB1" finds "sdb1"; the first match wins.
QString BlockPathOf(const TObjects &Objects, const QString &Id) {
    for (auto It = Objects.cbegin(); It != Objects.cend(); ++It)
        if (It.value().contains(BlockIface) &&
            KernelNameOf(It.value().value(BlockIface)).compare(Id, Qt::CaseInsensitive) == 0)
            return It.key().path();
    return {};
}

} // namespace UDisks

bool TUDisksDriveSource::ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) {
    Drives.clear();
    UDisks::TObjects Objects;
    if (!UDisks::ReadObjects(Objects, ErrStr))
        return false;
    UDisks::DrivesOf(Objects, Drives);
    return true;
}

bool ListSystemDrives(QList<TDriveInfo> &Drives, QString &ErrStr) {
    // Availability alone decides. If the service is there but the read fails, its error is
    // returned and lsblk is not tried.
    if (UDisks::ServiceAvailable())
        return TUDisksDriveSource().ListDrives(Drives, ErrStr);
    return TLsblkDriveSource().ListDrives(Drives, ErrStr);
}

TUDisksWatcher::TUDisksWatcher(QObject *Parent) : QObject(Parent) {
    // Without the service nothing is subscribed and Connected() stays false for the life of this
    // object.
    if (!UDisks::ServiceAvailable())
        return;
    QDBusConnection Bus = QDBusConnection::systemBus();
    const QString Manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    const QString Root = QStringLiteral("/org/freedesktop/UDisks2");
    // FConnected needs both subscriptions. The one for property changes further down does not
    // count towards it; its empty path matches every object of the service.
    FConnected = Bus.connect(UDisks::ServiceName, Root, Manager, QStringLiteral("InterfacesAdded"),
                             this, SLOT(OnSignal())) &&
                 Bus.connect(UDisks::ServiceName, Root, Manager,
                             QStringLiteral("InterfacesRemoved"), this, SLOT(OnSignal()));
    // Mounts, unmounts and formats change properties of existing objects.
    Bus.connect(UDisks::ServiceName, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(OnSignal()));
    auto *Gone = new QDBusServiceWatcher(UDisks::ServiceName, Bus,
                                         QDBusServiceWatcher::WatchForUnregistration, this);
    // The flag is cleared before the signal so that a slot asking Connected() already sees false.
    // Nothing sets it again, so a listener needs a new watcher once the service is back.
    connect(Gone, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (!FConnected)
            return;
        FConnected = false;
        emit Changed();
    });
}

// Takes no arguments, which lets signals with different parameters share it. It has to remain a
// slot, because the bus connections find it by name through SLOT().
void TUDisksWatcher::OnSignal() {
    emit Changed();
}
