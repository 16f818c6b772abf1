#pragma once
// Shared pieces of the media tests: a drive source the test scripts, and real FAT images.
#include "media/DriveInfo.h"

#include <QMutex>
#include <QStringList>

// Lists whatever the test put into it; safe to change while a selector polls in the background.
class TScriptedDriveSource : public IDriveSource {
public:
    void Set(const QList<TDriveInfo> &Drives) {
        QMutexLocker Lock(&FLock);
        FDrives = Drives;
    }
    bool ListDrives(QList<TDriveInfo> &Drives, QString &) override {
        QMutexLocker Lock(&FLock);
        Drives = FDrives;
        ++Calls;
        return true;
    }
    int Calls = 0;

private:
    QMutex FLock;
    QList<TDriveInfo> FDrives;
};

// A removable, unmounted drive entry.
TDriveInfo Stick(const QString &Id, const QString &Label, const QString &Device = QString());

// Runs a tool; returns its exit status (-1 when it could not run) and its output.
int RunForTest(const QString &Tool, const QStringList &Args, QString *Output = nullptr);
// The volume label as mlabel reads it from the root folder ("" when none).
QString MlabelOf(const QString &Image);
// Size bytes of noise, the same for the same Seed.
QByteArray Noise(int Size, quint32 Seed);
// Whether fsck.fat finds the image clean.
bool FsckClean(const QString &Image, QString *Report = nullptr);
