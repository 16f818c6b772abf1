#pragma once
// The two kinds of card volume. Private to the media layer: engines use TCardVolume.
#include "media/CardVolume.h"

#include <QTemporaryDir>

class TImageVolume : public TCardVolume {
public:
    explicit TImageVolume(const QString &Path);
    bool IsImage() const override { return true; }
    QString Id() const override;
    QString Device() const override { return FPath; }
    bool Info(TDriveInfo &Info, QString &ErrStr) override;
    bool Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                IProgress *Yield) override;
    bool Root(QString &Folder, QString &ErrStr) override;
    bool Commit(QString &ErrStr, IProgress *Yield) override;
    bool ReadableRoot(QString &Folder, QString &ErrStr) override { return Root(Folder, ErrStr); }
    bool RootFileNames(QStringList &Names, QString &ErrStr) override;

private:
    bool NewStaging(QString &ErrStr);
    // The older way of copying the image's files out, for an image the in-process reader refuses.
    bool CopyOutWithMtools(QString &ErrStr);
    QString FPath;
    std::unique_ptr<QTemporaryDir> FStaging;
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
    TDriveInfo FDrive;
    const TDriveInfo FInUse; // as registered in CardsInUse
    IDriveSource &FSource;
};
