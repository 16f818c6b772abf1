/*
 * Exercises the startup steps that decide on a graphics refresh, repair file extensions, migrate
 * an old folder layout, export templates and copy stock graphics. Each test builds a small tree
 * below the prepared test folders, runs one step and inspects the files left behind. The folder
 * paths and version strings are shared globals, so tests that redirect ProgDir to a temporary
 * folder save it first and put it back.
 */
#include "app/Startup.h"

#include "common/PCommon.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Startup : public testing::Test {
protected:
    void SetUp() override {
        QString Err;
        // A fatal failure in SetUp keeps the test body from running, so no test works on folders
        // that were not prepared.
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
    }
    TScriptedDialogs Dialogs;
};

TEST_F(Startup, GraphicsRefreshDecision) {
    const QString Marker = CustomDir + QStringLiteral("/GLOAD.DAT");
    // Without the marker a refresh is due, even for version 2.09 with a zero stamp. With it, 2.08
    // refreshes for stamp 20260101 but not for 00000000, and an empty version with the zero stamp
    // does not refresh either.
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
    // I001 and LOGO have no extension and are renamed, which gives 2; ads1.abs keeps its name. The
    // folder "1" is just as bare but must stay a folder under that name.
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
    // Restored before the assertion, because a failing ASSERT_TRUE returns at once and would leave
    // ProgDir naming a temporary folder that is deleted with Prog.
    ProgDir = SavedProgDir;
    ASSERT_TRUE(Migrated);
    EXPECT_TRUE(QDir(SitesDir).isEmpty());
    EXPECT_TRUE(QDir(FirmwareDir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DataDir + QStringLiteral("/CURRENT")));
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/driver.inf")), "drv");
}

TEST_F(Startup, TemplateExportCopiesTreeOrDoesNothing) {
    // Both spellings are removed, since on a case-sensitive file system they are two separate
    // folders and either could be found by the export.
    for (const char *Name : {"Templates", "TEMPLATES"})
        QDir(CustomDir + QLatin1Char('/') + QLatin1String(Name)).removeRecursively();
    QDir(QDir::homePath() + QStringLiteral("/Documents/Templates")).removeRecursively();
    // Starting from -1 shows that the export itself sets the count to 0 when there is nothing to
    // copy, which still counts as success.
    int Copied = -1;
    EXPECT_TRUE(ExportTemplates(nullptr, &Copied));
    EXPECT_EQ(Copied, 0);
    // The shipped folder is spelled in capitals; the export finds it all the same.
    WriteTestFile(CustomDir + QStringLiteral("/TEMPLATES/QV-64/AD-BLANK.PNG"), "t");
    WriteTestFile(CustomDir + QStringLiteral("/TEMPLATES/LOGO.PNG"), "l");
    EXPECT_TRUE(ExportTemplates(nullptr, &Copied));
    EXPECT_EQ(Copied, 2);
    EXPECT_EQ(
        ReadTestFile(QDir::homePath() + QStringLiteral("/Documents/Templates/QV-64/AD-BLANK.PNG")),
        "t");
}

TEST_F(Startup, StockMarkerOnlyAfterACompleteCopyOfRealContent) {
    QTemporaryDir Prog;
    const QString SavedProg = ProgDir;
    ProgDir = Prog.path();
    const QString Marker = CustomDir + QLatin1Char('/') + GraphicsMarkerName;
    // Nothing shipped, then only part of it: no marker, and the message names what is missing.
    for (int Step = 0; Step < 2; ++Step) {
        // Removing the marker in each round means that its presence afterwards could only come
        // from this call.
        QFile::remove(Marker);
        if (Step == 1)
            WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/CUSTOM/VIDEO.ADS/00.PNG")), "ad");
        QString ErrStr;
        EXPECT_FALSE(RefreshStockGraphics(nullptr, ErrStr)) << Step;
        EXPECT_FALSE(QFileInfo::exists(Marker)) << Step;
        EXPECT_TRUE(ErrStr.contains(Prog.filePath(QStringLiteral("WQZ DATA/GPI")))) << Step;
        // Step 0 has no CUSTOM folder, so the message names it; step 1 supplies one file there, so
        // only GPI is still reported.
        EXPECT_EQ(ErrStr.contains(QStringLiteral("/CUSTOM")), Step == 0) << ErrStr.toStdString();
    }
    WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/GPI/CUSTOM/H/ADs/00.PNG")), "bg");
    WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/pilist1.abs")), "list");
    QString ErrStr;
    // With GPI and pilist1.abs added to the CUSTOM file from step 1, the copy succeeds and the
    // marker may appear.
    EXPECT_TRUE(RefreshStockGraphics(nullptr, ErrStr)) << ErrStr.toStdString();
    EXPECT_TRUE(QFileInfo(Marker).isFile());
    EXPECT_EQ(ReadTestFile(GPIDir + QStringLiteral("/CUSTOM/H/ADs/00.PNG")), "bg");
    ProgDir = SavedProg;
}

} // namespace
