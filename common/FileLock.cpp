#include "common/FileLock.h"

#include "common/WorkPool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtConcurrent>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Removes Folder and everything below it, the files on every core: freeing the memory of a
// card's hundred megabytes staged in memory takes one core several times as long. Links are
// removed, never followed.
void RemoveFolderTree(const QString &Folder) {
    QStringList Files;
    QDirIterator It(Folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (It.hasNext())
        Files << It.next();
    QtConcurrent::blockingMap(&WorkPool(), Files, [](const QString &File) {
        ::unlink(QFile::encodeName(File).constData());
    });
    QDir(Folder).removeRecursively();
}

const QString LockSuffix = QStringLiteral(".lock");

std::unique_ptr<QLockFile> NewLock(const QString &Path) {
    auto Lock = std::make_unique<QLockFile>(Path);
    // Only a holder that ended makes a lock stale: a card write may take many minutes.
    Lock->setStaleLockTime(0);
    return Lock;
}

// The memory-backed folders a staging folder may go into, most private first.
QStringList MemoryFolders() {
    QStringList Folders;
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!Runtime.isEmpty() && QDir::isAbsolutePath(Runtime))
        Folders << QDir::cleanPath(Runtime);
    Folders << QStringLiteral("/dev/shm");
    return Folders;
}

// Free bytes of Folder when it is a memory-backed file system this user may write to; -1 if not.
qint64 MemoryRoom(const QString &Folder) {
    constexpr long TmpfsMagic = 0x01021994, RamfsMagic = 0x858458f6;
    struct statfs Fs;
    const QByteArray Path = QFile::encodeName(Folder);
    if (::statfs(Path.constData(), &Fs) != 0 ||
        (long(Fs.f_type) != TmpfsMagic && long(Fs.f_type) != RamfsMagic) ||
        ::access(Path.constData(), W_OK | X_OK) != 0)
        return -1;
    return qint64(Fs.f_bavail) * qint64(Fs.f_bsize);
}

} // namespace

QString StagingParent(qint64 Room) {
    if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        return QDir::tempPath();
    for (const QString &Folder : MemoryFolders())
        if (MemoryRoom(Folder) >= Room)
            return Folder;
    return QDir::tempPath();
}

bool InMemoryFolder(const QString &Folder) {
    return MemoryRoom(Folder) >= 0;
}

QStringList StagingParents() {
    QStringList Parents{QDir::tempPath()};
    if (qEnvironmentVariableIsEmpty("TMPDIR"))
        for (const QString &Folder : MemoryFolders())
            if (MemoryRoom(Folder) >= 0 && !Parents.contains(Folder))
                Parents << Folder;
    return Parents;
}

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
        // Only its owner may look in: a card's files include its access code, and the folder
        // may be in a place every user shares.
        if (QDir().mkdir(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return std::unique_ptr<TStagingFolder>(new TStagingFolder(Path, std::move(Lock)));
    }
    ErrStr = QStringLiteral("No staging folder could be made in %1.")
                 .arg(QDir::toNativeSeparators(Parent));
    return nullptr;
}

TStagingFolder::~TStagingFolder() {
    if (!FKeep)
        RemoveFolderTree(FPath);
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
