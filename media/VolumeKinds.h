#pragma once
// The two kinds of card volume. Private to the media layer: engines use TCardVolume.
#include "common/FileLock.h"
#include "media/CardVolume.h"

#include <future>

class TImageVolume : public TCardVolume {
public:
    explicit TImageVolume(const QString &Path);
    ~TImageVolume() override;
    bool IsImage() const override { return true; }
    QString Id() const override;
    QString Device() const override { return FPath; }
    bool Info(TDriveInfo &Info, QString &ErrStr) override;
    bool Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                IProgress *Yield) override;
    bool Root(QString &Folder, QString &ErrStr) override;
    bool HoldsItsOldCard() const override;
    bool Commit(QString &ErrStr, IProgress *Yield) override;
    bool ReadableRoot(QString &Folder, QString &ErrStr) override;
    // Read in place unless this volume has the image's files staged (they are the card then).
    std::unique_ptr<TCardReader> Reader(QString &ErrStr) override;
    bool RootFileNames(QStringList &Names, QString &ErrStr) override;
    void ReleaseRoot() override;
    // Beside the image, when its folder is on a local disk: a card's archive written there takes
    // half the time it takes in memory, and goes in a moment.
    QString LargeFilePlace() override;
    void PrepareFormat(bool FAT32, const QString &Label) override;
    void DropPreparedFormat() override;

    // Removes the unfinished image a killed write left beside this one, unless a write is at
    // work on it; a line per file removed goes to Lines.
    void CleanLeftovers(QStringList &Lines);

private:
    bool CopyOut(QString &Folder, QString &ErrStr);
    QString SideFile(const QString &Suffix) const;
    QString LockPath() const;
    bool NewStaging(QString &ErrStr);
    // The empty image PrepareFormat made, as Target, when it was made with these parameters.
    bool TakePreparedFormat(bool FAT32, const QString &Label, qint64 Size, const QString &Target,
                            QStringList &Results);
    // The one writer of this image (other processes and windows are refused); leftovers of a
    // killed write beside the image are removed once it is held.
    bool LockForWriting(QString &ErrStr);
    // The older way of copying the image's files out, for an image the in-process reader refuses.
    bool CopyOutWithMtools(QString &ErrStr);
    QString FPath;
    std::unique_ptr<TStagingFolder> FStaging;
    // Files LargeFilePlace gave out, which go with the staging folder.
    QStringList FLargeFiles;
    // A staging folder let go by ReleaseRoot, being removed.
    std::future<void> FReleasing;
    struct TPreparedFormat {
        bool FAT32 = false;
        QString Label, Path;
        qint64 Size = 0;
        QStringList Results;
        QString ErrStr;
        std::future<bool> Made;
    };
    std::unique_ptr<TPreparedFormat> FPrepared;
    std::unique_ptr<QLockFile> FWriteLock;
    // A format asked for and not yet committed: the old image stays until Commit replaces it.
    bool FFormatPending = false;
    bool FFormatFAT32 = false;
    QString FFormatLabel;
    qint64 FFormatSize = 0;
    // The image is the empty one Format has just made: no card of the user's is at stake.
    bool FHoldsNoCard = false;
};

class TDriveVolume : public TCardVolume {
public:
    // The drive counts as in use (CardsInUse) for the life of the volume.
    TDriveVolume(const TDriveInfo &Drive, IDriveSource &Source);
    ~TDriveVolume() override;
    bool IsImage() const override { return false; }
    QString Id() const override { return FDrive.Id; }
    QString Device() const override { return FDrive.Device; }
    bool Info(TDriveInfo &Info, QString &ErrStr) override;
    bool Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                IProgress *Yield) override;
    // Refuses a write-protected card: nothing could be written on it.
    bool Root(QString &Folder, QString &ErrStr) override;
    bool Commit(QString &ErrStr, IProgress *Yield) override;
    // A locked card can still be read.
    bool ReadableRoot(QString &Folder, QString &ErrStr) override {
        return MountedRoot(Folder, ErrStr);
    }

    // Why a drive may not be formatted; empty when it may.
    static QString FormatRefusal(const TDriveInfo &Drive);

private:
    bool MountedRoot(QString &Folder, QString &ErrStr);
    bool Mount(QStringList &Lines, QString &ErrStr, IProgress *Yield);
    bool Unmount(QStringList &Lines, QString &ErrStr, IProgress *Yield);
    bool LockForWriting(QString &ErrStr);
    TDriveInfo FDrive;
    const TDriveInfo FInUse; // as registered in CardsInUse
    std::unique_ptr<QLockFile> FWriteLock;
    IDriveSource &FSource;
};
