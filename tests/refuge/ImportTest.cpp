// Refuge site archives: a round trip, a unit card's settings, and hostile archives that must
// leave the store exactly as it was.
#include "common/PCommon.h"
#include "common/ZipWriter.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeRecords.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each test starts from a store holding the site Tower with groups 1 (North) and 2 (South), plus
// an archive of that same tree in a folder of its own. Since the archive is made before a test
// changes anything, a test can alter or remove the stored site and then judge the import against a
// known state.
class RefugeImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        Sites.Confirm = false;
        QString Err;
        ASSERT_TRUE(Sites.CreateSite(Site, Err)) << Err.toStdString();
        ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("North"), Err), 1);
        ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("South"), Err), 2);
        // The site is closed before its folder is read into the archive below.
        Sites.CloseSite();
        // The archive gets its own folder because an import also reads a SETUP.CFG and ID.DAT
        // lying beside it. A test that writes neither imports the archive alone.
        Archive = Fixture.Root.filePath(QStringLiteral("card/PROFILE_RFG_Tower.ZIP"));
        QDir().mkpath(QFileInfo(Archive).path());
        TZipWriter Zip;
        // The chain stops at the first failing call, so Err still holds that call's reason.
        // AddFolder must report more than 0, which keeps an empty archive from passing as a good
        // one.
        ASSERT_TRUE(Zip.Open(Archive, true, Err) &&
                    Zip.AddFolder(Sites.SiteFolder(Site), RFGSitesDir, Err) > 0 && Zip.Close(Err))
            << Err.toStdString();
    }
    // An archive with the given entries (each holding a few bytes).
    QString Hostile(const QString &Name, const QStringList &Entries) {
        const QString Path = Fixture.Root.filePath(QStringLiteral("bad/") + Name);
        QDir().mkpath(QFileInfo(Path).path());
        const QString Source = Fixture.Root.filePath(QStringLiteral("payload"));
        // The entries share one small payload, because the tests that use these archives turn on
        // names and not on content.
        WriteTestFile(Source, "payload");
        TZipWriter Zip;
        QString Err;
        // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
        // compile in a function returning QString.
        EXPECT_TRUE(Zip.Open(Path, true, Err)) << Err.toStdString();
        for (const QString &Entry : Entries)
            EXPECT_TRUE(Zip.AddFile(Source, Entry, Err)) << Err.toStdString();
        EXPECT_TRUE(Zip.Close(Err)) << Err.toStdString();
        return Path;
    }
    // Runs one import with a fresh importer. Replace is the fixed answer to the question whether a
    // stored site may be replaced, so no dialog has to be scripted.
    bool Import(const QString &Path, bool Replace, TRefugeImportResult &Result, QString &Err) {
        TRefugeImport Import(Sites, Data);
        Import.ReplaceExisting = [Replace](const QString &) { return Replace; };
        return Import.ImportSite(Path, Result, Err);
    }
    TRefugeFixture Fixture;
    TDM Data;
    // Declared after Data, which it is constructed with; members are built in this order and
    // destroyed in reverse.
    TRefugeSites Sites{Data};
    QString Site = QStringLiteral("Tower");
    QString Archive;
};

TEST_F(RefugeImportTest, ArchiveRestoresARemovedSite) {
    // Taken before the removal, so the comparison after the import covers every file's bytes and
    // every folder name.
    const auto Before = TreeContent(Sites.SiteFolder(Site));
    QString Err;
    ASSERT_TRUE(Sites.RemoveSite(Site, Err));
    TRefugeImportResult Result;
    // The answer is false, which makes an import fail when the site is still stored. Success here
    // shows that a removed site needs no consent.
    ASSERT_TRUE(Import(Archive, false, Result, Err)) << Err.toStdString();
    EXPECT_EQ(Result.Site, Site);
    EXPECT_EQ(Result.Groups, 2);
    EXPECT_FALSE(Result.Replaced);
    EXPECT_EQ(TreeContent(Sites.SiteFolder(Site)), Before);
    // The files alone are not enough: the site list must have its row again, with the group count.
    ASSERT_TRUE(Data.RFGSites1.Locate(QStringLiteral("NAME"), Site));
    EXPECT_EQ(Data.RFGSites1.AsInteger(QStringLiteral("GROUPS")), 2);
    EXPECT_EQ(Sites.GroupNumber(Site, QStringLiteral("South"), Err), 2);
    // No staging folder is left in the store.
    EXPECT_EQ(QDir(RFGSitesDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({Site}));
}

// The steps build on each other: a declined replacement, an accepted one with a card for group 2,
// a card for the absent group 7, and a serial without a usable group. The archive stays the same
// throughout; only the files beside it change.
TEST_F(RefugeImportTest, ReplacingAsksAndAUnitCardGivesItsSettingsToItsGroup) {
    QString Err;
    TRefugeImportResult Result;
    // The mark is not in the archive. It survives a declined import, and its absence later shows
    // that the stored folder was replaced and not merged with the archive.
    WriteTestFile(Sites.GroupFolder(Site, 1) + QStringLiteral("/mark"), "kept");
    EXPECT_FALSE(Import(Archive, false, Result, Err));
    // Declining returns false with an empty Err, which tells it apart from a real failure.
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Sites.GroupFolder(Site, 1) + QStringLiteral("/mark")));

    // The unit's card: its SETUP.CFG beside the archive names group 2.
    TRefugeRecords Unit;
    // The group must be set before SetDefaults, which builds the serial from it. With SetStop(5)
    // the serial becomes G02C05A0, and its group part, 02, is what CardGroup reports below.
    Unit.CurGroup = 2;
    Unit.SetDefaults();
    Unit.SetStop(5);
    // The default is 2, so 7 tells the card's settings from untouched defaults.
    Unit.SU.RingDelay = 7;
    WriteTestFile(QFileInfo(Archive).path() + QStringLiteral("/SETUP.CFG"), Unit.SU.ToBytes());
    WriteTestFile(QFileInfo(Archive).path() + QStringLiteral("/ID.DAT"), Unit.IDR.ToBytes());
    ASSERT_TRUE(Import(Archive, true, Result, Err)) << Err.toStdString();
    EXPECT_TRUE(Result.Replaced);
    EXPECT_EQ(Result.CardGroup, 2);
    EXPECT_TRUE(Result.Warning.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Sites.GroupFolder(Site, 1) + QStringLiteral("/mark")));
    EXPECT_EQ(ReadTestFile(Sites.GroupFolder(Site, 2) + QStringLiteral("/SETUP.CFG")),
              Unit.SU.ToBytes());

    // A group the archive has no folder for: made, with the card's records.
    PackSN(QStringLiteral("G07C05A0"), Unit.SU.SN);
    // A changed city makes this ID.DAT differ from the one written before, so a stale copy would
    // be noticed.
    Unit.IDR.SetCity(QStringLiteral("Springfield"));
    WriteTestFile(QFileInfo(Archive).path() + QStringLiteral("/SETUP.CFG"), Unit.SU.ToBytes());
    WriteTestFile(QFileInfo(Archive).path() + QStringLiteral("/ID.DAT"), Unit.IDR.ToBytes());
    // Makes sure that the folder found after the import was made by it.
    ASSERT_FALSE(QFileInfo(Sites.GroupFolder(Site, 7)).exists());
    ASSERT_TRUE(Import(Archive, true, Result, Err)) << Err.toStdString();
    EXPECT_EQ(Result.CardGroup, 7);
    EXPECT_TRUE(Result.Warning.isEmpty()) << Result.Warning.toStdString();
    EXPECT_TRUE(Result.CardRecords);
    EXPECT_EQ(Result.CardIDR.GetCity(), QStringLiteral("Springfield"));
    EXPECT_EQ(ReadTestFile(Sites.GroupFolder(Site, 7) + QStringLiteral("/SETUP.CFG")),
              Unit.SU.ToBytes());
    EXPECT_EQ(ReadTestFile(Sites.GroupFolder(Site, 7) + QStringLiteral("/ID.DAT")),
              Unit.IDR.ToBytes());

    // A serial whose group is not a number is not followed anywhere.
    PackSN(QStringLiteral("G.xC05"), Unit.SU.SN);
    WriteTestFile(QFileInfo(Archive).path() + QStringLiteral("/SETUP.CFG"), Unit.SU.ToBytes());
    // An unusable serial does not fail the import: the site is still replaced, while CardGroup is
    // 0 and the warning says why.
    ASSERT_TRUE(Import(Archive, true, Result, Err)) << Err.toStdString();
    EXPECT_EQ(Result.CardGroup, 0);
    EXPECT_EQ(Result.Warning, RefugeImportText::ProfileError);
}

TEST_F(RefugeImportTest, HostileArchivesLeaveTheStoreUnchanged) {
    QString Err;
    // The snapshot spans the whole store, so it would also show a stray site or a leftover staging
    // folder.
    const auto Before = TreeContent(RFGSitesDir);
    struct TCase {
        const char *Why;
        QString Path;
    };
    QList<TCase> Cases{
        {"parent folder",
         Hostile(QStringLiteral("PROFILE_RFG_Tower.ZIP"),
                 {QStringLiteral("Tower/1/ID.DAT"), QStringLiteral("../evil.txt")})},
        {"absolute",
         Hostile(QStringLiteral("PROFILE_RFG_Tower.ZIP"), {QStringLiteral("/tmp/evil.txt")})},
        {"another site",
         Hostile(QStringLiteral("PROFILE_RFG_Tower.ZIP"),
                 {QStringLiteral("Tower/1/ID.DAT"), QStringLiteral("Other/1/ID.DAT")})},
        {"climbs out",
         Hostile(QStringLiteral("PROFILE_RFG_Tower.ZIP"), {QStringLiteral("Tower/../Other/x")})},
        {"site name",
         Hostile(QStringLiteral("PROFILE_RFG_Tow;er.ZIP"), {QStringLiteral("Tow;er/x")})},
        {"no site name", Hostile(QStringLiteral("PROFILE_RFG_.ZIP"), {QStringLiteral("x")})},
        {"not refuge", Hostile(QStringLiteral("PROFILE_Tower.ZIP"), {QStringLiteral("Tower/x")})},
    };
    const QString Truncated = Fixture.Root.filePath(QStringLiteral("cut/PROFILE_RFG_Tower.ZIP"));
    // Half of a good archive is kept. A zip's central directory stands at its end, so the cut
    // removes it.
    QByteArray Bytes = ReadTestFile(Archive);
    WriteTestFile(Truncated, Bytes.left(Bytes.size() / 2));
    Cases.append({"truncated", Truncated});
    for (const TCase &C : Cases) {
        TRefugeImportResult Result;
        // Replacement is allowed here, so a refusal cannot come from a declined question; the
        // filled Err confirms it.
        EXPECT_FALSE(Import(C.Path, true, Result, Err)) << C.Why;
        EXPECT_FALSE(Err.isEmpty()) << C.Why;
        EXPECT_EQ(TreeContent(RFGSitesDir), Before) << C.Why;
        EXPECT_FALSE(
            QFileInfo::exists(QFileInfo(RFGSitesDir).path() + QStringLiteral("/evil.txt")));
    }
}

} // namespace
