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

private:
    bool NewStaging(QString &ErrStr);
    QString FPath;
    std::unique_ptr<QTemporaryDir> FStaging;
};

class TDriveVolume : public TCardVolume {
public:
    TDriveVolume(const TDriveInfo &Drive, IDriveSource &Source);
    bool IsImage() const override { return false; }
    QString Id() const override { return FDrive.Id; }
    QString Device() const override { return FDrive.Device; }
    bool Info(TDriveInfo &Info, QString &ErrStr) override;
    bool Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                IProgress *Yield) override;
    bool Root(QString &Folder, QString &ErrStr) override;
    bool Commit(QString &ErrStr, IProgress *Yield) override;
    bool ReadableRoot(QString &Folder, QString &ErrStr) override { return Root(Folder, ErrStr); }

    // Why a drive may not be formatted; empty when it may.
    static QString FormatRefusal(const TDriveInfo &Drive);

private:
    bool Mount(QStringList &Lines, QString &ErrStr, IProgress *Yield);
    bool Unmount(QStringList &Lines, QString &ErrStr, IProgress *Yield);
    TDriveInfo FDrive;
    IDriveSource &FSource;
};
