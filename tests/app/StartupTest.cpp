#include "app/Startup.h"

#include "common/PCommon.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Startup : public testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
    }
    TScriptedDialogs Dialogs;
};

TEST_F(Startup, GraphicsRefreshDecision) {
    const QString Marker = CustomDir + QStringLiteral("/GLOAD.DAT");
    struct Case {
        bool Marker;
        const char *Version;
        const char *Stamp;
        bool Refresh;
    } Cases[] = {
        {false, "2.09", "00000000", true}, {true, "2.09", "20260101", false},
        {true, "2.08", "20260101", true},  {true, "2.08", "00000000", false},
        {true, "", "00000000", false},
    };
    for (const Case &K : Cases) {
        QFile::remove(Marker);
        if (K.Marker)
            WriteTestFile(Marker, "GLOAD.DAT\r\n");
        SetupVersion = QLatin1String(K.Version);
        GraphicsStamp = QLatin1String(K.Stamp);
        EXPECT_EQ(NeedsGraphicsRefresh(), K.Refresh) << K.Marker << K.Version << K.Stamp;
    }
}

TEST_F(Startup, ExtensionRepairAppendsPngOnlyToBareNames) {
    WriteTestFile(SitesDir + QStringLiteral("/Tower/1/0/I001"), "p");
    WriteTestFile(SitesDir + QStringLiteral("/Tower/1/0/ads1.abs"), "t");
    WriteTestFile(SitesDir + QStringLiteral("/Tower/LOGO"), "l");
    EXPECT_EQ(RepairSiteExtensions(), 2);
    EXPECT_TRUE(QFileInfo::exists(SitesDir + QStringLiteral("/Tower/1/0/I001.png")));
    EXPECT_TRUE(QFileInfo::exists(SitesDir + QStringLiteral("/Tower/1/0/ads1.abs")));
    EXPECT_TRUE(QFileInfo::exists(SitesDir + QStringLiteral("/Tower/LOGO.png")));
    EXPECT_TRUE(QFileInfo(SitesDir + QStringLiteral("/Tower/1")).isDir());
}

TEST_F(Startup, MigrationEmptiesStoresAndCopiesDrivers) {
    EXPECT_TRUE(NeedsLayoutMigration(QStringLiteral("1.02")));
    EXPECT_FALSE(NeedsLayoutMigration(QStringLiteral("1.04")));
    WriteTestFile(SitesDir + QStringLiteral("/Old/1/0/SETUP.DAT"), "s");
    WriteTestFile(FirmwareDir + QStringLiteral("/QV64.ROM"), "f");
    WriteTestFile(DataDir + QStringLiteral("/CURRENT/x.png"), "c");
    QTemporaryDir Prog;
    const QString SavedProgDir = ProgDir;
    ProgDir = Prog.path();
    WriteTestFile(ProgDir + QStringLiteral("/USB/driver.inf"), "drv");
    const bool Migrated = MigrateOldLayout(nullptr);
    ProgDir = SavedProgDir;
    ASSERT_TRUE(Migrated);
    EXPECT_TRUE(QDir(SitesDir).isEmpty());
    EXPECT_TRUE(QDir(FirmwareDir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DataDir + QStringLiteral("/CURRENT")));
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/driver.inf")), "drv");
}

TEST_F(Startup, TemplateExportCopiesTreeOrDoesNothing) {
    QDir(CustomDir + QStringLiteral("/Templates")).removeRecursively();
    EXPECT_TRUE(ExportTemplates(nullptr));
    WriteTestFile(CustomDir + QStringLiteral("/Templates/QV-64/AD-BLANK.PNG"), "t");
    EXPECT_TRUE(ExportTemplates(nullptr));
    EXPECT_EQ(
        ReadTestFile(QDir::homePath() + QStringLiteral("/Documents/Templates/QV-64/AD-BLANK.PNG")),
        "t");
}

} // namespace
