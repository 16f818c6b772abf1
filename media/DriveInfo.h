#pragma once
// What the program knows of a card drive, and the sources that list them. A card drive is named
// by a short id: the partition's kernel name for a real drive ("sdb1"), or the file name of a card
// image ("site.img"). "." means no drive.
#include <QList>
#include <QString>
#include <QStringList>

struct TDriveInfo {
    QString Id;      // "sdb1", "mmcblk0p1" or "card.img"
    QString Label;   // volume label, cleaned of control characters; may be empty
    qint64 Size = 0; // total size in bytes
    QString FatType; // "FAT12", "FAT16", "FAT32", or "FAT" when the version is not known; for a
                     // card that needs a format, what it holds ("exFAT", "NTFS")
    // A removable card with a file system the units cannot read (new SDXC cards come as exFAT):
    // offered so that it can be formatted, never read or written as it is.
    bool NeedsFormat = false;
    bool Removable = false;
    bool ReadOnly = false; // write-protected: the lock switch of an SD card
    bool System = false;   // the disk holds a mounted system path or the running system
    bool Image = false;
    QString Device;          // "/dev/sdb1", or the image file's full path
    QString Model;           // the disk's model, cleaned; empty for images
    QStringList MountPoints; // where the partition is mounted; empty for images
    QString Disk;            // kernel name of the disk that holds the partition
};

inline const QString NoDrive = QStringLiteral(".");

// Item text of the drive selector: id + ": [" + label + "]".
QString DriveItemText(const TDriveInfo &Drive);
// Splits an item text back into id and label; false when Text is not in the item form.
bool SplitDriveItemText(const QString &Text, QString &Id, QString &Label);

// A drive may be offered for card writing (and formatted) only when it is removable and not a
// system drive; card images always may.
inline bool IsCardDrive(const TDriveInfo &Drive) {
    return Drive.Image || (Drive.Removable && !Drive.System);
}

// What a drive is, for lists: its FAT type, or "exFAT - needs a format" for a card that must be
// formatted before a card can be written on it.
QString DriveKindText(const TDriveInfo &Drive);
// The message for a write-protected card (its lock switch is on).
QString WriteProtectedText(const QString &Id);
// The message for a card that must be formatted before it can be read or written as a card.
QString NeedsFormatText(const TDriveInfo &Drive);

// Whether a mount point makes its disk a system disk: anything mounted outside the desktop's
// folders for removable media (a folder below /media, /run/media or /mnt), such as "/",
// "/boot/efi", "/home" or "[SWAP]", is something this program cannot vouch for.
bool IsSystemMountPoint(const QString &Point);

// Removes control characters (and trailing blanks) from a label or model text.
QString CleanDriveText(const QString &Text);

// A label the formatters accept: at most 11 characters, none of them a control character or one
// that FAT labels cannot hold. Empty is allowed (no label).
bool CheckVolumeLabel(const QString &Label, QString &ErrStr);

// A source of card drives. ListDrives may be called from a worker thread: implementations keep no
// unguarded shared state.
class IDriveSource {
public:
    virtual ~IDriveSource() = default;
    // Fills Drives with every card drive it knows; false with ErrStr when the list could not be
    // read (Drives then holds what could be read, possibly nothing).
    virtual bool ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) = 0;
    // True when the system's disk service announces the changes of this source (a card inserted,
    // pulled, mounted, formatted: TUDisksWatcher), so a selector follows those signals instead of
    // polling. Asked each time a selector starts watching.
    virtual bool AnnouncesChanges() { return false; }
};

// Looks Id up in Source, ignoring case. False with ErrStr when it is not listed.
bool FindDriveInfo(IDriveSource &Source, const QString &Id, TDriveInfo &Drive, QString &ErrStr);

// The source the program uses: the removable drives of the system followed by the registered card
// images. Never null; owned by the media layer.
IDriveSource &DefaultDriveSource();
// Replaces the default source (not owned; nullptr restores the system one). Returns the previous.
IDriveSource *SetDefaultDriveSource(IDriveSource *Source);
