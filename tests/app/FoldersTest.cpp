/*
 * Runs the start-up folder check in the test's HOME and looks at the paths it sets, the folders it
 * makes and the state it resets. Paths and state are globals, so a test dirties them or blocks a
 * folder first, runs the check and then compares. MakeModelFolders is tested apart from that in a
 * temporary folder.
 */
#include "common/PCommon.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Folders, StartupCheckBuildsTheTreeAndResetsState) {
    // Values from an earlier session; the check must set them back to 0 and ".".
    ComPortNo = 7;
    CardDrive = QStringLiteral("sdb1");
    QString Err;
    // An FTP.dat left in the data folder must be gone after the check. Its path is spelled out
    // because DataDir may not be set yet.
    WriteTestFile(QDir::homePath() + QStringLiteral("/Documents/WQZ Orvane/P.L.V. Manager TQN/"
                                                    "Database/WQZ DATA/FTP.dat"),
                  "old");
    ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_EQ(DocsDir,
              QDir::homePath() + QStringLiteral("/Documents/WQZ Orvane/P.L.V. Manager TQN"));
    EXPECT_EQ(DataDir, DBDir + QStringLiteral("/WQZ DATA"));
    EXPECT_TRUE(LocalDir.endsWith(QStringLiteral("/WQZ Orvane/P.L.V. Manager TQN")));
    for (const QString *Dir : {&DataDir, &FTPTemp3Dir, &UpdateDir, &SysPromptsDir, &GPICustomDir,
                               &KP73AdsV, &ZR35SysH, &GPIPIsV, &LocalDir})
        EXPECT_TRUE(QFileInfo(*Dir).isDir()) << Dir->toStdString();
    EXPECT_EQ(GPIPIsH, GPICustomDir + QStringLiteral("/H/PIs"));
    EXPECT_EQ(KP73SysV, GPICustomDir + QStringLiteral("/KP-73-SZZ/V/Sys"));
    EXPECT_FALSE(QFileInfo::exists(DataDir + QStringLiteral("/FTP.dat")));
    EXPECT_EQ(ComPortNo, 0);
    EXPECT_EQ(CardDrive, QStringLiteral("."));
    EXPECT_EQ(GraphicsStamp, QStringLiteral("00000000"));
    EXPECT_FALSE(NewGraphics);
}

TEST(Folders, DataFolderThatCannotBeMadeStopsWithItsMessage) {
    QString Err;
    ASSERT_TRUE(PrepareTestFolders(Err));
    // A file standing where a data folder belongs.
    QDir(DataDir + QStringLiteral("/SITES")).removeRecursively();
    WriteTestFile(DataDir + QStringLiteral("/SITES"), "in the way");
    EXPECT_FALSE(PrepareTestFolders(Err));
    EXPECT_EQ(Err, QStringLiteral("Could not create the Site Data Folder!"));
    // With the blocking file gone the same call succeeds, so a failure is not remembered, and
    // later tests find a whole tree again.
    QFile::remove(DataDir + QStringLiteral("/SITES"));
    EXPECT_TRUE(PrepareTestFolders(Err));
}

TEST(Folders, MakeModelFolders) {
    QTemporaryDir Tmp;
    QString Err, Sys, PIs, ADs;
    // An empty model name adds no folder level, and the letter is turned into a capital: "h" gives
    // /H/ADs.
    EXPECT_TRUE(
        MakeModelFolders(Tmp.path(), QString(), QStringLiteral("h"), Err, Sys, PIs, ADs, true));
    EXPECT_EQ(ADs, Tmp.path() + QStringLiteral("/H/ADs"));
    EXPECT_EQ(PIs, Tmp.path() + QStringLiteral("/H/PIs"));
    EXPECT_EQ(Sys, Tmp.path() + QStringLiteral("/H/Sys"));
    for (const QString &D : {ADs, PIs, Sys})
        EXPECT_TRUE(QFileInfo(D).isDir());

    PIs = QStringLiteral("unchanged");
    // With false as the last argument the PIs folder is neither made nor reported, so PIs keeps
    // its old text.
    EXPECT_TRUE(MakeModelFolders(Tmp.path(), QStringLiteral("ZR-35-SZZ"), QStringLiteral("V"), Err,
                                 Sys, PIs, ADs, false));
    EXPECT_EQ(PIs, QStringLiteral("unchanged"));
    EXPECT_FALSE(QFileInfo::exists(Tmp.path() + QStringLiteral("/ZR-35-SZZ/V/PIs")));

    // A file named V stands where the folder for "v" belongs. Sys is the first folder to fail.
    WriteTestFile(Tmp.path() + QStringLiteral("/blocked/V"), "file");
    EXPECT_FALSE(MakeModelFolders(Tmp.path() + QStringLiteral("/blocked"), QString(),
                                  QStringLiteral("v"), Err, Sys, PIs, ADs, true));
    EXPECT_EQ(Err, QStringLiteral("Could not create the Sys sub-Folder!"));
}

} // namespace
