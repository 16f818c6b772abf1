#pragma once
// The system's removable drives as lsblk reports them.
#include "media/DriveInfo.h"

#include <QByteArray>

// Parses the output of LsblkArguments() into the FAT volumes it shows. Kept: disks and partitions
// with a FAT file system, and removable ones with exFAT or NTFS (NeedsFormat: listed so they can
// be formatted as cards); never loop devices, nor media without a file system. USB and MMC count
// as removable even when the reader calls itself fixed. A disk that holds a mounted system path
// (anything mounted outside /media, /run/media and /mnt, or swap) makes all its volumes System.
bool ParseLsblkJson(const QByteArray &Json, QList<TDriveInfo> &Drives, QString &ErrStr);

// Arguments given to lsblk.
QStringList LsblkArguments();

class TLsblkDriveSource : public IDriveSource {
public:
    // Program is "lsblk" on the system; tests give a stand-in. TimeOutMS bounds the whole run.
    explicit TLsblkDriveSource(QString Program = QStringLiteral("lsblk"), int TimeOutMS = 5000)
        : FProgram(std::move(Program)), FTimeOutMS(TimeOutMS) {}
    bool ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) override;

private:
    QString FProgram;
    int FTimeOutMS;
};
