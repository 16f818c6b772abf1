/*
 * Runs lsblk and turns its JSON device tree into a flat list of volumes. ListDrives finds and runs
 * the program and hands the joined output to ParseLsblkJson, which passes each top-level device to
 * TWalker::Disk. Disk settles what holds for the whole device (removable, system) and offers the
 * disk itself and then its partitions to AddVolume, which drops what is no candidate and appends
 * the rest. Both entry points clear the caller's list first, so a failure leaves it empty rather
 * than stale.
 */
#include "media/LsblkSource.h"

#include "media/TAShell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

// The JSON keys read below are these column names in lower case, so a new key needs its column
// here. JsonSize relies on --bytes: a text such as "29.7G" would not parse as a number and would
// become 0.
QStringList LsblkArguments() {
    return {QStringLiteral("--json"), QStringLiteral("--bytes"), QStringLiteral("--output"),
            QStringLiteral("NAME,KNAME,PATH,TYPE,RM,RO,HOTPLUG,TRAN,SUBSYSTEMS,FSTYPE,FSVER,LABEL,"
                           "SIZE,MOUNTPOINTS,MODEL")};
}

namespace {

// lsblk writes booleans and numbers as JSON values in newer versions and as texts in older ones.
bool JsonFlag(const QJsonValue &V) {
    if (V.isBool())
        return V.toBool();
    if (V.isDouble())
        return V.toDouble() != 0;
    // A missing key or a null gives an empty text here and so counts as false.
    const QString S = V.toString().trimmed();
    return S == QStringLiteral("1") || S.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// A size in bytes; 0 (unknown) for what no disk can hold: a negative, fractional-overflowing or
// not-a-number value is never cast (that cast is undefined past the range of qint64).
qint64 JsonSize(const QJsonValue &V) {
    if (V.isDouble()) {
        // The bound lies a little below the largest qint64, about 9.22e18. NaN fails both
        // comparisons and ends as 0 too.
        const double D = V.toDouble();
        return D >= 0 && D < 9.0e18 ? qint64(D) : 0;
    }
    // toLongLong gives 0 for a text that is no number or overflows, and the max turns "-5" into 0
    // as well.
    return std::max<qint64>(V.toString().trimmed().toLongLong(), 0);
}

// Accepts both the "mountpoints" array and the single "mountpoint" text. An unmounted device has
// null entries in the array, which the isString test skips.
QStringList MountPointsOf(const QJsonObject &Dev) {
    QStringList Points;
    const QJsonValue Many = Dev.value(QStringLiteral("mountpoints"));
    if (Many.isArray()) {
        for (const QJsonValue &P : Many.toArray())
            if (P.isString() && !P.toString().isEmpty())
                Points.append(P.toString());
    }
    // With both keys present the same path is not listed twice.
    const QJsonValue One = Dev.value(QStringLiteral("mountpoint"));
    if (One.isString() && !One.toString().isEmpty() && !Points.contains(One.toString()))
        Points.append(One.toString());
    return Points;
}

bool IsFat(const QString &FsType) {
    const QString F = FsType.toLower();
    return F == QStringLiteral("vfat") || F == QStringLiteral("msdos") ||
           F == QStringLiteral("fat");
}

// File systems of removable cards that are listed only to be formatted: what new SDXC cards and
// sticks come with. The name shown for each.
QString ForeignFileSystem(const QString &FsType) {
    // An empty result means the file system is not offered for formatting; AddVolume uses it as
    // that test as well as for the name shown.
    const QString F = FsType.toLower();
    if (F == QStringLiteral("exfat"))
        return QStringLiteral("exFAT");
    if (F == QStringLiteral("ntfs") || F == QStringLiteral("ntfs3"))
        return QStringLiteral("NTFS");
    return {};
}

// Falls back to plain "FAT" when the version is missing or unknown, so a volume is still listed
// without its exact type.
QString FatTypeOf(const QJsonObject &Dev) {
    const QString Ver = Dev.value(QStringLiteral("fsver")).toString().trimmed().toUpper();
    if (Ver == QStringLiteral("FAT12") || Ver == QStringLiteral("FAT16") ||
        Ver == QStringLiteral("FAT32"))
        return Ver;
    return QStringLiteral("FAT");
}

struct TWalker {
    // The caller's own list, which must outlive the walker.
    QList<TDriveInfo> &Drives;

    // Collects the mount points of a device and all below it.
    static void CollectMounts(const QJsonObject &Dev, QStringList &Points) {
        // The recursion reaches volumes nested below a partition: with sda > sda2 > an encrypted
        // volume mounted at "/", that "/" is found for sda.
        Points += MountPointsOf(Dev);
        for (const QJsonValue &C : Dev.value(QStringLiteral("children")).toArray())
            CollectMounts(C.toObject(), Points);
    }

    // Appends Dev as a volume, or silently leaves it out. Dev is the disk itself when the file
    // system sits on it without partitions; DiskDev then is the same object. A disk that only
    // carries a partition table has no FAT or foreign type and is dropped here.
    void AddVolume(const QJsonObject &Dev, const QJsonObject &DiskDev, bool DiskRemovable,
                   bool DiskSystem) {
        const QString FsType = Dev.value(QStringLiteral("fstype")).toString();
        const QString Foreign = ForeignFileSystem(FsType);
        // A fixed disk's exFAT or NTFS partitions are data, never cards.
        if (!IsFat(FsType) && (Foreign.isEmpty() || !DiskRemovable))
            return;
        TDriveInfo D;
        // The kernel name is preferred as the Id; a device with neither name is skipped, since
        // nothing could refer to it.
        D.Id = Dev.value(QStringLiteral("kname")).toString();
        if (D.Id.isEmpty())
            D.Id = Dev.value(QStringLiteral("name")).toString();
        if (D.Id.isEmpty())
            return;
        D.Label = CleanDriveText(Dev.value(QStringLiteral("label")).toString());
        D.Size = JsonSize(Dev.value(QStringLiteral("size")));
        D.FatType = Foreign.isEmpty() ? FatTypeOf(Dev) : Foreign;
        D.NeedsFormat = !Foreign.isEmpty();
        D.Removable = DiskRemovable;
        // Either flag is enough: a write-protected disk makes its partitions read-only even if
        // they do not say so themselves.
        D.ReadOnly = JsonFlag(Dev.value(QStringLiteral("ro"))) ||
                     JsonFlag(DiskDev.value(QStringLiteral("ro")));
        D.System = DiskSystem;
        D.Device = Dev.value(QStringLiteral("path")).toString();
        if (D.Device.isEmpty())
            D.Device = QStringLiteral("/dev/") + D.Id;
        D.Model = CleanDriveText(DiskDev.value(QStringLiteral("model")).toString());
        D.MountPoints = MountPointsOf(Dev);
        // Chosen in the same way as the Id, so for a stick without partitions Disk and Id are
        // equal.
        D.Disk = DiskDev.value(QStringLiteral("kname")).toString();
        if (D.Disk.isEmpty())
            D.Disk = DiskDev.value(QStringLiteral("name")).toString();
        Drives.append(D);
    }

    void Disk(const QJsonObject &DiskDev) {
        const QString Type = DiskDev.value(QStringLiteral("type")).toString();
        const QString Name = DiskDev.value(QStringLiteral("name")).toString();
        if (Type != QStringLiteral("disk") || Name.startsWith(QStringLiteral("loop")))
            return; // loop devices, optical drives, RAM disks ...
        const QString Tran = DiskDev.value(QStringLiteral("tran")).toString().toLower();
        const QString Subsystems = DiskDev.value(QStringLiteral("subsystems")).toString().toLower();
        const QString KName = DiskDev.value(QStringLiteral("kname")).toString();
        // The subsystems come as one text such as "block:scsi:usb:pci"; it is split so that only a
        // whole element matches. The mmcblk names catch card readers for which neither column says
        // mmc.
        const bool UsbOrMmc = Tran == QStringLiteral("usb") || Tran == QStringLiteral("mmc") ||
                              Subsystems.split(QLatin1Char(':')).contains(QStringLiteral("usb")) ||
                              Subsystems.split(QLatin1Char(':')).contains(QStringLiteral("mmc")) ||
                              KName.startsWith(QStringLiteral("mmcblk")) ||
                              Name.startsWith(QStringLiteral("mmcblk"));
        const bool Removable = JsonFlag(DiskDev.value(QStringLiteral("rm"))) || UsbOrMmc;
        // Gathered from the whole tree before any volume is added, because a single system mount
        // marks the disk's other volumes too.
        QStringList Mounts;
        CollectMounts(DiskDev, Mounts);
        bool System = false;
        for (const QString &P : Mounts)
            System = System || IsSystemMountPoint(P);
        AddVolume(DiskDev, DiskDev, Removable, System); // a stick formatted without partitions
        // Only direct children of type "part" become volumes. What lies deeper, such as an
        // encrypted volume inside a partition, counts for its mount points but is not listed.
        for (const QJsonValue &C : DiskDev.value(QStringLiteral("children")).toArray()) {
            const QJsonObject Part = C.toObject();
            if (Part.value(QStringLiteral("type")).toString() == QStringLiteral("part"))
                AddVolume(Part, DiskDev, Removable, System);
        }
    }
};

} // namespace

bool ParseLsblkJson(const QByteArray &Json, QList<TDriveInfo> &Drives, QString &ErrStr) {
    Drives.clear();
    QJsonParseError Error;
    const QJsonDocument Doc = QJsonDocument::fromJson(Json, &Error);
    // Text that does not parse gives a null document. An empty "blockdevices" array passes: it is
    // a success with no drives.
    if (Doc.isNull() || !Doc.isObject() ||
        !Doc.object().value(QStringLiteral("blockdevices")).isArray()) {
        ErrStr = QStringLiteral("The drive list could not be read: lsblk gave no device list.");
        return false;
    }
    TWalker Walker{Drives};
    for (const QJsonValue &V : Doc.object().value(QStringLiteral("blockdevices")).toArray())
        Walker.Disk(V.toObject());
    return true;
}

bool TLsblkDriveSource::ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) {
    Drives.clear();
    // A program given with a slash is taken as a path as it stands; a bare name is looked up by
    // FindTool.
    const QString Tool = FProgram.contains(QLatin1Char('/')) ? FProgram : FindTool(FProgram);
    if (Tool.isEmpty()) {
        ErrStr = QStringLiteral("The drive list could not be read: lsblk was not found.");
        return false;
    }
    QStringList Lines;
    QString RunErr;
    if (!RunTool(Tool, LsblkArguments(), Lines, RunErr, FTimeOutMS)) {
        ErrStr = QStringLiteral("The drive list could not be read: ") + RunErr;
        return false;
    }
    // Line breaks between JSON tokens are mere white space, so the lines can be joined again for
    // the parser.
    return ParseLsblkJson(Lines.join(QLatin1Char('\n')).toUtf8(), Drives, ErrStr);
}
