// Locks across processes and the staging folders a later run tells from those still at work.
#include "common/FileLock.h"

#include "tests/support/TestFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/statfs.h>

namespace {

TEST(FileLock, ASecondHolderIsRefusedNamingTheFirst) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("card.lock"));
    QString Holder;
    auto First = TryLockFile(Path, Holder);
    ASSERT_TRUE(First);
    EXPECT_FALSE(TryLockFile(Path, Holder));
    EXPECT_TRUE(Holder.contains(QString::number(QCoreApplication::applicationPid())))
        << Holder.toStdString();
    First.reset();
    EXPECT_TRUE(TryLockFile(Path, Holder));
}

// Only a folder whose lock file is there and held by nobody is abandoned: one at work, and one
// without a lock file (not ours, or from an older program), stay.
TEST(FileLock, OnlyAbandonedStagingFoldersAreRemoved) {
    QTemporaryDir Dir;
    QString Err;
    auto AtWork = TStagingFolder::Make(Dir.path(), QStringLiteral("plv-card-"), Err);
    ASSERT_TRUE(AtWork) << Err.toStdString();
    auto Killed = TStagingFolder::Make(Dir.path(), QStringLiteral("plv-card-"), Err);
    ASSERT_TRUE(Killed) << Err.toStdString();
    const QString KilledPath = Killed->Path();
    WriteTestFile(KilledPath + QStringLiteral("/SETUP.DAT"), "half a card");
    // Staged sources are links: removing a staging folder removes the links, never their files.
    const QString Source = Dir.filePath(QStringLiteral("29.PNG"));
    WriteTestFile(Source, "the user's picture");
    ASSERT_TRUE(QDir().mkpath(KilledPath + QStringLiteral("/SOURCE.ADS")));
    ASSERT_TRUE(QFile::link(Source, KilledPath + QStringLiteral("/SOURCE.ADS/29.PNG")));
    ASSERT_TRUE(QFile::link(Source, AtWork->Path() + QStringLiteral("/29.PNG")));
    // A killed owner leaves its folder and a lock file naming a process that is gone.
    Killed->Keep();
    Killed.reset();
    WriteTestFile(KilledPath + QStringLiteral(".lock"), QByteArray::number(0x3FFFFFFF) + "\nplv\n" +
                                                            QSysInfo::machineHostName().toUtf8() +
                                                            "\n");
    const QString Foreign = Dir.filePath(QStringLiteral("plv-card-AbCdEf"));
    ASSERT_TRUE(QDir().mkdir(Foreign));

    const QStringList Removed = RemoveAbandonedFolders(Dir.path(), QStringLiteral("plv-card-"));
    EXPECT_EQ(Removed, QStringList{QFileInfo(KilledPath).fileName()});
    EXPECT_FALSE(QFileInfo::exists(KilledPath));
    EXPECT_FALSE(QFileInfo::exists(KilledPath + QStringLiteral(".lock")));
    EXPECT_TRUE(QFileInfo(AtWork->Path()).isDir());
    EXPECT_TRUE(QFileInfo(Foreign).isDir());
    AtWork.reset();
    EXPECT_TRUE(QDir(Dir.path()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
    EXPECT_EQ(ReadTestFile(Source), QByteArray("the user's picture"));
}

// Sets an environment variable (empty: removed) for one test and puts the old value back.
class TEnvSetting {
public:
    TEnvSetting(const char *Name, const QByteArray &Value)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
        Value.isEmpty() ? qunsetenv(Name) : qputenv(Name, Value);
    }
    ~TEnvSetting() { FHad ? qputenv(FName, FOld) : qunsetenv(FName); }

private:
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

bool MemoryBacked(const QString &Folder) {
    struct statfs Fs;
    return ::statfs(QFile::encodeName(Folder).constData(), &Fs) == 0 &&
           (long(Fs.f_type) == 0x01021994 || long(Fs.f_type) == long(0x858458f6));
}

// Staging goes where the user said (TMPDIR), else into memory when a memory-backed folder has
// the room asked for, else into the system's temporary folder; every place it may go is cleaned.
TEST(FileLock, StagingGoesIntoMemoryOnlyWithRoomAndNeverAgainstTMPDIR) {
    QTemporaryDir Chosen;
    const QString Shm = QStringLiteral("/dev/shm");
    if (!MemoryBacked(Shm))
        GTEST_SKIP() << "no memory-backed /dev/shm here";
    const qint64 Huge = qint64(1) << 60;
    const struct {
        const char *Case;
        QByteArray TmpDir, Runtime;
        qint64 Room;
        QString Expected;
    } Cases[] = {
        {"TMPDIR named", Chosen.path().toUtf8(), Shm.toUtf8(), 1, Chosen.path()},
        {"runtime folder in memory", {}, Shm.toUtf8(), 1, Shm},
        {"runtime folder on a disk",
         {},
         Chosen.path().toUtf8(),
         1,
         MemoryBacked(Chosen.path()) ? Chosen.path() : Shm},
        {"no room in memory", {}, Shm.toUtf8(), Huge, QStringLiteral("/tmp")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Case);
        TEnvSetting TmpDir("TMPDIR", C.TmpDir), Runtime("XDG_RUNTIME_DIR", C.Runtime);
        EXPECT_EQ(StagingParent(C.Room), C.Expected);
        EXPECT_TRUE(StagingParents().contains(C.Expected));
        EXPECT_EQ(StagingParents().contains(Shm), C.TmpDir.isEmpty());
    }
}

// A staging folder holds a card's files, its access code among them, and may be made in a folder
// every user shares: only its owner may enter it.
TEST(FileLock, AStagingFolderIsPrivateToItsOwner) {
    QTemporaryDir Dir;
    QString Err;
    auto Stage = TStagingFolder::Make(Dir.path(), QStringLiteral("plv-card-"), Err);
    ASSERT_TRUE(Stage) << Err.toStdString();
    EXPECT_EQ(QFileInfo(Stage->Path()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions());
}

} // namespace
