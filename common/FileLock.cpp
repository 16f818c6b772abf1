#include "common/FileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {

const QString LockSuffix = QStringLiteral(".lock");

std::unique_ptr<QLockFile> NewLock(const QString &Path) {
    auto Lock = std::make_unique<QLockFile>(Path);
    // Only a holder that ended makes a lock stale: a card write may take many minutes.
    Lock->setStaleLockTime(0);
    return Lock;
}

} // namespace

std::unique_ptr<QLockFile> TryLockFile(const QString &Path, QString &Holder) {
    auto Lock = NewLock(Path);
    if (Lock->tryLock(0))
        return Lock;
    qint64 Pid = 0;
    QString Host, App;
    if (Lock->error() == QLockFile::LockFailedError && Lock->getLockInfo(&Pid, &Host, &App)) {
        Holder = (App.isEmpty() ? QStringLiteral("another program") : App) +
                 QStringLiteral(", process ") + QString::number(Pid);
        if (!Host.isEmpty() && Host != QSysInfo::machineHostName())
            Holder += QStringLiteral(" on ") + Host;
    } else if (Lock->error() == QLockFile::LockFailedError) {
        Holder = QStringLiteral("another program");
    } else {
        Holder = QStringLiteral("nobody: the lock file %1 could not be made")
                     .arg(QDir::toNativeSeparators(Path));
    }
    return nullptr;
}

std::unique_ptr<TStagingFolder> TStagingFolder::Make(const QString &Parent, const QString &Prefix,
                                                     QString &ErrStr) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        QString Name = Prefix;
        for (int I = 0; I < 8; ++I)
            Name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(36)]);
        const QString Path = Parent + QLatin1Char('/') + Name;
        // The lock first: a folder without a held lock is one that a killed run left.
        auto Lock = NewLock(Path + LockSuffix);
        if (!Lock->tryLock(0))
            continue;
        if (QFileInfo::exists(Path) && !QDir(Path).removeRecursively())
            continue;
        if (QDir().mkdir(Path))
            return std::unique_ptr<TStagingFolder>(new TStagingFolder(Path, std::move(Lock)));
    }
    ErrStr = QStringLiteral("No staging folder could be made in %1.")
                 .arg(QDir::toNativeSeparators(Parent));
    return nullptr;
}

TStagingFolder::~TStagingFolder() {
    if (!FKeep)
        QDir(FPath).removeRecursively();
}

std::unique_ptr<QLockFile> ClaimAbandonedFolder(const QString &Folder) {
    // A folder without its lock file is not one of these staging folders (or was made by an
    // older program that kept no lock): it may be at work, so it is left alone.
    if (!QFileInfo(Folder + LockSuffix).isFile())
        return nullptr;
    auto Lock = NewLock(Folder + LockSuffix);
    if (!Lock->tryLock(0))
        return nullptr;
    return Lock;
}

QStringList RemoveAbandonedFolders(const QString &Parent, const QString &Prefix) {
    QStringList Removed;
    const QFileInfoList Folders = QDir(Parent).entryInfoList(
        {Prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &Folder : Folders) {
        if (Folder.isSymLink())
            continue; // never followed; not one of ours
        const std::unique_ptr<QLockFile> Lock = ClaimAbandonedFolder(Folder.absoluteFilePath());
        if (Lock && QDir(Folder.absoluteFilePath()).removeRecursively())
            Removed << Folder.fileName();
    }
    return Removed;
}
