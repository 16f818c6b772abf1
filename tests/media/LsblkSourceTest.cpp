// The system drive list: recorded lsblk outputs, and lsblk itself missing, failing or hanging.
#include "media/LsblkSource.h"

#include "media/VolumeKinds.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Fixture(const char *Name) {
    return ReadTestFile(QStringLiteral(MEDIA_FIXTURES "/") + QLatin1String(Name));
}

// Every listed volume as "id label|type|R(emovable)S(ystem)F(needs a format)P(write-protected)".
QStringList Summary(const QList<TDriveInfo> &Drives) {
    QStringList Out;
    for (const TDriveInfo &D : Drives)
        Out.append(D.Id + QLatin1Char(' ') + D.Label + QLatin1Char('|') + D.FatType +
                   QLatin1Char('|') + (D.Removable ? QStringLiteral("R") : QString()) +
                   (D.System ? QStringLiteral("S") : QString()) +
                   (D.NeedsFormat ? QStringLiteral("F") : QString()) +
                   (D.ReadOnly ? QStringLiteral("P") : QString()));
    return Out;
}

struct TLsblkCase {
    const char *Fixture;
    QStringList Volumes;    // every FAT volume with its verdicts
    QStringList CardDrives; // item texts of what the selector offers
};

TEST(LsblkSource, RecordedOutputs) {
    const TLsblkCase Cases[] = {
        // The EFI partition of the system disk is listed as a system drive; the stick is a card.
        {"usb_stick.json", {"nvme0n1p1 |FAT32|S", "sdb1 QV64-TQN|FAT32|R"}, {"sdb1: [QV64-TQN]"}},
        // A built-in MMC reader and a USB reader both say "fixed"; both are removable.
        {"sd_builtin_reader.json",
         {"nvme0n1p1 |FAT32|S", "mmcblk0p1 ZR35|FAT16|R", "sdc1 |FAT16|R"},
         {"mmcblk0p1: [ZR35]", "sdc1: []"}},
        // A live stick holding / and swap, and a stick mounted inside the home folder: neither
        // may be written as a card.
        {"system_disk.json", {"sda1 EFI|FAT32|RS", "sdb1 CARD|FAT32|RS"}, {}},
        // The loop device is never listed; a stick without partition table is.
        {"loop_device.json", {"nvme0n1p1 |FAT32|S", "sdd QV64|FAT16|R"}, {"sdd: [QV64]"}},
        // No medium, and a medium without a file system: nothing to offer.
        {"no_file_system.json", {"nvme0n1p1 |FAT32|S"}, {}},
        {"control_label.json", {"sdg1 CARD1|FAT16|R"}, {"sdg1: [CARD1]"}},
        // Older lsblk: values as texts, one MOUNTPOINT, no FSVER.
        {"old_lsblk_texts.json", {"sdb1 GPI|FAT|R"}, {"sdb1: [GPI]"}},
        // A new exFAT SDXC card and an NTFS stick are offered, to be formatted; the fixed
        // disk's NTFS and exFAT partitions are not.
        {"exfat_ntfs_cards.json",
         {"nvme0n1p1 |FAT32|S", "sdb1 SDXC|exFAT|RF", "sdc1 STICK|NTFS|RF"},
         {"sdb1: [SDXC]", "sdc1: [STICK]"}},
        // A card whose lock switch is on is listed (it can be read) and known as write-protected.
        {"locked_card.json",
         {"mmcblk0p1 LOCKED|FAT32|RP", "sdc OPEN|FAT16|R"},
         {"mmcblk0p1: [LOCKED]", "sdc: [OPEN]"}},
    };
    for (const TLsblkCase &C : Cases) {
        SCOPED_TRACE(C.Fixture);
        QList<TDriveInfo> Drives;
        QString Err;
        ASSERT_TRUE(ParseLsblkJson(Fixture(C.Fixture), Drives, Err)) << Err.toStdString();
        EXPECT_EQ(Summary(Drives), C.Volumes);
        QStringList Offered;
        for (const TDriveInfo &D : Drives)
            if (IsCardDrive(D))
                Offered.append(DriveItemText(D));
        EXPECT_EQ(Offered, C.CardDrives);
    }
}

TEST(LsblkSource, DetailsOfAStick) {
    QList<TDriveInfo> Drives;
    QString Err;
    ASSERT_TRUE(ParseLsblkJson(Fixture("usb_stick.json"), Drives, Err));
    const TDriveInfo &D = Drives.last();
    EXPECT_EQ(D.Size, 15930490880LL);
    EXPECT_EQ(D.Device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(D.Disk, QStringLiteral("sdb"));
    EXPECT_EQ(D.Model, QStringLiteral("DataTraveler 3.0"));
    EXPECT_EQ(D.MountPoints, QStringList{QStringLiteral("/media/tech/QV64-TQN")});

    ASSERT_TRUE(ParseLsblkJson(Fixture("control_label.json"), Drives, Err));
    EXPECT_EQ(Drives.first().Model, QStringLiteral("GenricStick"));

    ASSERT_TRUE(ParseLsblkJson(Fixture("exfat_ntfs_cards.json"), Drives, Err));
    EXPECT_EQ(DriveKindText(Drives[1]), QStringLiteral("exFAT - needs a format"));
    EXPECT_EQ(DriveKindText(Drives.first()), QStringLiteral("FAT32"));
    EXPECT_TRUE(TDriveVolume::FormatRefusal(Drives[1]).isEmpty());

    ASSERT_TRUE(ParseLsblkJson(Fixture("old_lsblk_texts.json"), Drives, Err));
    EXPECT_EQ(Drives.first().Size, 7947157504LL);
    EXPECT_EQ(Drives.first().MountPoints, QStringList{QStringLiteral("/media/tech/GPI")});
}

TEST(LsblkSource, SystemMountPoints) {
    // Only a folder below the desktop's removable-media folders is a card's mount point.
    const std::pair<const char *, bool> Cases[] = {
        {"/media/tech/QV64", false},
        {"/run/media/tech/QV64", false},
        {"/mnt/card", false},
        {"/", true},
        {"/boot/efi", true},
        {"[SWAP]", true},
        {"/home/tech/stick", true},
        {"/media/", true},
        {"/mediafiles/x", true},
        {"/run/media/", true},
        {"", true},
    };
    for (const auto &[Point, System] : Cases)
        EXPECT_EQ(IsSystemMountPoint(QString::fromLatin1(Point)), System) << Point;
}

TEST(LsblkSource, BrokenOutputIsAClearError) {
    QList<TDriveInfo> Drives;
    QString Err;
    for (const QByteArray &Bad :
         {QByteArray(), QByteArray("lsblk: unknown column"), QByteArray("{\"devices\": []}")}) {
        EXPECT_FALSE(ParseLsblkJson(Bad, Drives, Err));
        EXPECT_TRUE(Err.startsWith(QStringLiteral("The drive list could not be read")));
        EXPECT_TRUE(Drives.isEmpty());
    }
}

// Stand-ins for lsblk: a script that prints a fixture, fails, or hangs.
QString Script(const QTemporaryDir &Dir, const QString &Name, const QByteArray &Body) {
    const QString Path = Dir.filePath(Name);
    WriteTestFile(Path, "#!/bin/sh\n" + Body + "\n");
    QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Path;
}

TEST(LsblkSource, RunsTheToolWithABound) {
    QTemporaryDir Dir;
    QList<TDriveInfo> Drives;
    QString Err;

    const QString Good =
        Script(Dir, QStringLiteral("good"), "cat '" MEDIA_FIXTURES "/usb_stick.json'");
    EXPECT_TRUE(TLsblkDriveSource(Good).ListDrives(Drives, Err)) << Err.toStdString();
    EXPECT_EQ(Drives.size(), 2);

    struct TBad {
        QString Program;
        const char *Says;
    } const Bad[] = {
        {Dir.filePath(QStringLiteral("missing")), "was not found"},
        {QStringLiteral("no-such-lsblk-tool"), "lsblk was not found"},
        {Script(Dir, QStringLiteral("fails"), "echo 'lsblk: cannot open /sys' >&2; exit 32"),
         "cannot open /sys"},
        {Script(Dir, QStringLiteral("hangs"), "exec sleep 60"), "did not finish"},
    };
    for (const TBad &B : Bad) {
        SCOPED_TRACE(B.Says);
        Drives.append(TDriveInfo());
        EXPECT_FALSE(TLsblkDriveSource(B.Program, 300).ListDrives(Drives, Err));
        EXPECT_TRUE(Err.startsWith(QStringLiteral("The drive list could not be read")));
        EXPECT_TRUE(Err.contains(QLatin1String(B.Says))) << Err.toStdString();
        EXPECT_TRUE(Drives.isEmpty());
    }
}

} // namespace
