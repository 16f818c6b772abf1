#pragma once
// Card images: FAT image files that stand for a card. The user adds or creates them from the
// drive selector; they are listed after the real drives under their file name.
#include "common/Progress.h"
#include "media/DriveInfo.h"

#include <QMutex>
#include <QStringList>

// Image files must end in ".img" so their ids never meet a kernel device name.
bool IsCardImagePath(const QString &Path);

// Reads an image's label, FAT type and size (through minfo). False with ErrStr when the file is
// missing or holds no FAT file system.
bool ReadCardImageInfo(const QString &Path, TDriveInfo &Info, QString &ErrStr);

// The smallest image that can hold FAT32 (65525 clusters of 512 bytes and the FATs).
inline constexpr qint64 MinFat32ImageSize = 34LL * 1024 * 1024;

// Whether CreateCardImage would accept these values (name, folder, label, FAT32 size); false
// with the reason. Nothing is created.
bool CheckCardImageFormat(const QString &Path, qint64 SizeBytes, bool FAT32, const QString &Label,
                          QString &ErrStr);

// Creates (or replaces) a FAT image of SizeMiB mebibytes with the given label. The new image is
// built beside the old one and renamed over it only when complete, so a failure leaves the old
// image as it was. Results receives the formatter's lines.
bool CreateCardImage(const QString &Path, qint64 SizeBytes, bool FAT32, const QString &Label,
                     QStringList &Results, QString &ErrStr, IProgress *Yield = nullptr);

// Builds a FAT file system in a new file File (which must not exist): FatBits 12, 16 or 32, the
// label (none when empty) and, when not empty, the volume serial as 8 hex digits.
bool MakeFatImage(const QString &File, qint64 SizeBytes, int FatBits, const QString &Label,
                  const QString &VolumeId, QStringList &Results, QString &ErrStr,
                  IProgress *Yield = nullptr);

// The card images the program knows, shared by every selector. Thread-safe.
class TCardImageList {
public:
    // Adds an existing or planned image; its folder must exist, its id (file name) must not be
    // taken by another image. Stored at once when a store file is set.
    bool Add(const QString &Path, QString &ErrStr);
    void Remove(const QString &Path);
    QStringList Paths() const;
    // Full path of the image with this id (file name, case ignored); empty when unknown.
    QString PathOf(const QString &Id) const;
    // A text file (one path a line) that keeps the list between runs; loaded at once. The
    // program keeps it in its data folder under CardImageListName.
    void SetStoreFile(const QString &File);
    void Clear();

private:
    void Save() const;
    mutable QMutex FLock;
    QStringList FPaths;
    QString FStoreFile;
};

inline const QString CardImageListName = QStringLiteral("CardImages.lst");

TCardImageList &CardImages();

// Lists the registered images that exist and hold a FAT file system.
class TCardImageSource : public IDriveSource {
public:
    bool ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) override;
};
