#pragma once
// Locks that hold across processes and across the windows of one process, and staging folders
// that a later run can tell from the ones still at work.
//
// One writer per thing (a card, a card image, a site store's import):
//     QString Holder;
//     auto Lock = TryLockFile(Folder + "/.card.img.lock", Holder);
//     if (!Lock) ... refuse, naming Holder ("plv, process 4711")
//     ... write; the lock goes with Lock
//
// A staging folder carries a lock file beside it ("<name>.lock") for as long as its owner
// works in it. A run that was killed leaves the folder and a lock that nobody holds; the next
// run removes such folders (RemoveAbandonedFolders) or claims them to finish their work
// (ClaimAbandonedFolder). The lock is taken before the folder is made, so a folder being set up
// is never taken for an abandoned one.
//     auto Stage = TStagingFolder::Make(QDir::tempPath(), "plv-card-", Err);
//     ... write into Stage->Path(); the folder and its lock go with Stage
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

// Takes the lock file Path without waiting; a lock left by a process that ended is taken over.
// Null when another process, or another part of this one, holds it: Holder then names it
// ("plv, process 4711"), or says why the lock file could not be made.
std::unique_ptr<QLockFile> TryLockFile(const QString &Path, QString &Holder);

class TStagingFolder {
public:
    // A new folder Parent/<Prefix><random> with its lock held. Null with ErrStr when none can
    // be made.
    static std::unique_ptr<TStagingFolder> Make(const QString &Parent, const QString &Prefix,
                                                QString &ErrStr);
    // Removes the folder (unless kept) and lets its lock go.
    ~TStagingFolder();
    TStagingFolder(const TStagingFolder &) = delete;
    TStagingFolder &operator=(const TStagingFolder &) = delete;

    const QString &Path() const { return FPath; }
    // Leaves the folder in place when this object goes (its lock still goes).
    void Keep() { FKeep = true; }

private:
    TStagingFolder(QString Path, std::unique_ptr<QLockFile> Lock)
        : FPath(std::move(Path)), FLock(std::move(Lock)) {}
    QString FPath;
    std::unique_ptr<QLockFile> FLock;
    bool FKeep = false;
};

// The folder new staging folders of about Room bytes go into. A folder the user named in TMPDIR
// is always taken; otherwise a memory-backed folder (the user's runtime folder, then /dev/shm)
// with at least Room bytes free, so that the hundreds of files a card write stages are never
// created and removed on a disk; failing that, the system's temporary folder.
QString StagingParent(qint64 Room);
// Every folder StagingParent may answer, for the removal of what killed runs left.
QStringList StagingParents();
// True when Folder is on a memory-backed file system this user may write to (where staging
// folders go when there is room).
bool InMemoryFolder(const QString &Folder);

// The lock of the staging folder Folder when its lock file is there and nobody holds it (its
// owner ended); null while its owner still works in it, or when it has no lock file (not made by
// TStagingFolder: never taken for abandoned).
std::unique_ptr<QLockFile> ClaimAbandonedFolder(const QString &Folder);

// Removes the folders Parent/<Prefix>* whose owner ended, with their lock files. Returns the
// removed folders' names.
QStringList RemoveAbandonedFolders(const QString &Parent, const QString &Prefix);
