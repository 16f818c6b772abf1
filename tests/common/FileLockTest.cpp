// Locks across processes and the staging folders a later run tells from those still at work.
#include "common/FileLock.h"

#include "tests/support/TestFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
}

} // namespace
