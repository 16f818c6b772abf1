// Site archives imported into the lantern-line store: a whole site carried from one store into
// another, the card's own records beside an archive, and archives that must be refused whole.
#include "lantern/SiteImport.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "common/ZipWriter.h"
#include "data/DataMod.h"
#include "lantern/LanternRecords.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"
#include "tests/lantern/ImportSupport.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each test starts from a fresh store holding one site with two groups. Most tests pack that site
// with WriteArchive or build a zip by hand, run ImportLanternSite on it, and compare files on disk
// with hashes or contents taken earlier. The tables must be released before site files are packed,
// hashed or replaced, which is why SetUp ends with Release.
class SiteImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        Tree.Confirm = false;
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        // The returned numbers matter: later tests use group 1 (Lobby) and group 2 (Annex) in
        // literal paths such as "Grand Hotel/1/0/ID.DAT" and in the card serial G02_C1A0. Creating
        // the groups in another order would break them.
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Annex"), Err), 2) << Err.toStdString();
        ASSERT_EQ(Tree.CreateCar(Site, 2, Err), 2) << Err.toStdString(); // cars 1 and 2
        // The text marks where the recording came from, so the card test can tell whether the
        // archive's copy or the card's copy ended up in group 2, car 1.
        WriteTestFile(CarFolder(Site, 2, 1) + QStringLiteral("/S033.WAV"), "RIFF-annex-location");
        // A working folder inside the site that is not a group. WriteArchive packs it with the
        // rest, and the import has to leave it out.
        WriteTestFile(SitesDir + QLatin1Char('/') + Site + QStringLiteral("/SOURCE.WAV/x.WAV"),
                      "scratch");
        Release();
    }

    // The store's tables let go of their files (they go into an archive or are compared).
    void Release() {
        // Each table is closed before its own connection is dropped. Sites1, the list of all
        // sites, is not touched here; the first test looks up its row after an import.
        Data.Site1.Close();
        Data.SiteDB1.Disconnect();
        Data.PIs1.Close();
        Data.PIsDB1.Disconnect();
        Data.ADs1.Close();
        Data.ADsDB1.Disconnect();
    }

    // The site's archive as a profile write makes it, with one source advertisement.
    QString WriteArchive(const QString &Folder) {
        // The import takes the site name from this file name, so the PROFILE_ prefix and the site
        // name must match the top folder of the entries.
        const QString Path = Folder + QStringLiteral("/PROFILE_") + Site + QStringLiteral(".ZIP");
        QString Err;
        TZipWriter Zip;
        // The checks here are EXPECT, because gtest's ASSERT macros need a function returning void
        // and this one returns the path.
        EXPECT_TRUE(Zip.Open(Path, true, Err)) << Err.toStdString();
        // Entry names are made relative to SitesDir, not to the site folder, so each begins with
        // "Grand Hotel/".
        for (const QString &File : FilesBelow(SitesDir + QLatin1Char('/') + Site))
            EXPECT_TRUE(Zip.AddFile(File, ZipEntryName(File, SitesDir), Err));
        // The picture is written outside the ad library, so it can reach AdsSrcDir only by being
        // imported.
        const QString Promo = Fixture.Root.filePath(QStringLiteral("Promo.PNG"));
        EXPECT_TRUE(WriteSourcePng(Promo, 8, 8, 0xFF102030u));
        EXPECT_TRUE(Zip.AddFile(Promo, QStringLiteral("SOURCE.ADS/Promo.PNG"), Err));
        EXPECT_TRUE(Zip.Close(Err)) << Err.toStdString();
        return Path;
    }

    QString SiteFolder() const { return SitesDir + QLatin1Char('/') + Site; }

    TLanternFixture Fixture;
    TDM Data;
    // Tree is built on Data, so it must stay declared after it: members are constructed in this
    // order and destroyed in reverse, which keeps Data alive for as long as Tree.
    TSiteTree Tree{Data};
    TScriptedDialogs Dialogs;
    // Several tests spell this name out in entry names, file names and paths, so changing it here
    // means changing those literals too. The space in it also takes a name with a blank through
    // the archive and the store.
    QString Site = QStringLiteral("Grand Hotel");
};

// Gives one line per group, such as "2 Annex: 1 2" for group 2 with cars 1 and 2, so that two
// states of a site compare as plain lists. The name and the cars go into one arg call, so a
// percent sign in a group name is not taken for a placeholder. Err is not passed on; callers check
// the number of lines instead.
QStringList Listing(TSiteTree &Tree, const QString &Site) {
    QStringList Lines;
    QString Err;
    for (const TGroupInfo &G : Tree.Groups(Site, Err)) {
        QStringList Cars;
        for (int Car : G.Cars)
            Cars << QString::number(Car);
        Lines << QStringLiteral("%1 %2: %3").arg(G.Group).arg(G.Name, Cars.join(QLatin1Char(' ')));
    }
    return Lines;
}

} // namespace

TEST_F(SiteImportTest, ArchiveOfOneStoreGivesTheSameSiteInAnother) {
    const QString Archive = WriteArchive(Fixture.Root.path());
    // Removed only after packing: the archive still carries the folder, while the hashes taken
    // next describe the site as it should look once the import has dropped it.
    QDir(SiteFolder() + QStringLiteral("/SOURCE.WAV")).removeRecursively();
    const auto Hashes = TreeHashes(SiteFolder());
    const QStringList Before = Listing(Tree, Site);
    ASSERT_EQ(Before.size(), 2);

    // Another store: nothing but the archive comes across.
    QString Err;
    // Hashes and listing must be taken before this, since it removes the site they describe. With
    // no site left, the Never mode below has nothing to replace and the import goes through.
    ASSERT_TRUE(Tree.EraseAllSites(Err)) << Err.toStdString();
    TSiteImportResult Result;
    ASSERT_TRUE(ImportLanternSite(Data, Archive, TReplaceMode::Never, nullptr, Result, Err))
        << Err.toStdString();
    EXPECT_EQ(Result.Site, Site);
    EXPECT_EQ(Result.Groups, 2); // the dropped SOURCE.WAV folder is no group
    EXPECT_FALSE(Result.Replaced);
    // Extra files are reported by name without the extension, while the library file keeps it.
    EXPECT_EQ(Result.ExtraFiles, QStringList{QStringLiteral("Promo")});
    EXPECT_TRUE(QFileInfo(AdsSrcDir + QStringLiteral("/Promo.PNG")).isFile());
    EXPECT_EQ(TreeHashes(SiteFolder()), Hashes);
    ASSERT_TRUE(Data.Sites1.Locate(QStringLiteral("NAME"), Site));
    EXPECT_EQ(Data.Sites1.AsInteger(QStringLiteral("GROUPS")), 2);
    EXPECT_EQ(Listing(Tree, Site), Before);
    // The Hidden filter is needed to see leftovers whose names begin with a dot, as the import's
    // .cardimport- folders do.
    EXPECT_EQ(QDir(SitesDir).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{Site}); // no staging left behind

    // Again: the site exists. Refused without --replace, asked in the window, replaced on Yes.
    Release();
    // A marker that is not in the archive. It must survive the refusal and the No answer, and be
    // gone after the Yes answer, which the final hash comparison proves: a replacement swaps the
    // whole site and does not merge into it.
    WriteTestFile(SiteFolder() + QStringLiteral("/1/0/EXTRA.TXT"), "local only");
    EXPECT_FALSE(ImportLanternSite(Data, Archive, TReplaceMode::Never, nullptr, Result, Err));
    EXPECT_EQ(Err, ImportText::SiteExists);
    Dialogs.Answers = {false};
    EXPECT_FALSE(ImportLanternSite(Data, Archive, TReplaceMode::Ask, nullptr, Result, Err));
    // Answering No also returns false but leaves Err empty, so a caller can tell a declined
    // question from a failure.
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_TRUE(QFileInfo(SiteFolder() + QStringLiteral("/1/0/EXTRA.TXT")).isFile());
    Dialogs.Answers = {true};
    ASSERT_TRUE(ImportLanternSite(Data, Archive, TReplaceMode::Ask, nullptr, Result, Err))
        << Err.toStdString();
    EXPECT_EQ(Dialogs.Shown.last().Text, ImportText::ReplaceQuestion);
    EXPECT_TRUE(Result.Replaced);
    EXPECT_TRUE(Result.ExtraFiles.isEmpty()); // the library already holds Promo
    EXPECT_EQ(TreeHashes(SiteFolder()), Hashes);
}

TEST_F(SiteImportTest, ArchiveOnACardBringsTheCardsRecordsIntoTheCarItsSerialNames) {
    const QString Card = Fixture.Root.filePath(QStringLiteral("card"));
    QDir().mkpath(Card + QStringLiteral("/PROMPTS.SYS"));
    const QString Archive = WriteArchive(Card);
    // G02_C1A0 leads to group 2, car 1, the car read back below. G07 names a group the site does
    // not have, and the last serial holds path characters. In both of those cases the import still
    // succeeds and only the card's records are left out.
    const struct {
        const char *Serial;
        bool Taken;
    } Cases[] = {{"G02_C1A0", true}, {"G07_C1A0", false}, {"G/._C1A0", false}};
    WriteTestFile(Card + QStringLiteral("/PROMPTS.SYS/S033.WAV"), "RIFF-card-location");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Serial);
        TLanternRecords OnCard;
        // Differs from the 2 that the archived setup holds, so the stored value shows which source
        // won.
        OnCard.SU4.RingDelay = 7;
        PackSN(QString::fromLatin1(C.Serial), OnCard.SU4.SN);
        OnCard.IDR.SetCity(QStringLiteral("1 Card Street"));
        WriteTestFile(Card + QStringLiteral("/ID.DAT"), OnCard.IDR.ToBytes());
        WriteTestFile(Card + QStringLiteral("/SETUP.CFG"), OnCard.SU4.ToBytes());
        TSiteImportResult Result;
        QString Err;
        // Always replaces the site from the archive on each pass, so the 7 and the card recording
        // taken in by the first case cannot leak into the next two.
        ASSERT_TRUE(ImportLanternSite(Data, Archive, TReplaceMode::Always, nullptr, Result, Err))
            << Err.toStdString();
        TSetUp4 Stored;
        ASSERT_TRUE(
            Stored.FromBytes(ReadTestFile(CarFolder(Site, 2, 1) + QStringLiteral("/SETUP.CFG"))));
        EXPECT_EQ(Stored.RingDelay, C.Taken ? 7 : 2);
        EXPECT_EQ(ReadTestFile(CarFolder(Site, 2, 1) + QStringLiteral("/S033.WAV")),
                  C.Taken ? QByteArray("RIFF-card-location") : QByteArray("RIFF-annex-location"));
        // A serial used unchecked as part of a path could create a folder named after its first
        // letter.
        EXPECT_FALSE(QFileInfo::exists(SitesDir + QStringLiteral("/Grand Hotel/G/")));
        // The car's copy the records were written into is gone with its swap.
        EXPECT_TRUE(QDir(SitesDir)
                        .entryList({QStringLiteral(".cardimport-*")},
                                   QDir::AllEntries | QDir::Hidden | QDir::System)
                        .isEmpty());
    }
}

// Cards are FAT, so the site's folder in another casing is the same folder: its files are
// imported with the rest, none dropped.
TEST_F(SiteImportTest, EntriesUnderAnotherCasingOfTheSiteFolderAreImported) {
    const QByteArray Id = ReadTestFile(CarFolder(Site, 1, 0) + QStringLiteral("/ID.DAT"));
    const QString Folder = Fixture.Root.filePath(QStringLiteral("cased"));
    QDir().mkpath(Folder);
    const QString Path = Folder + QStringLiteral("/PROFILE_Grand Hotel.ZIP");
    QString Err;
    // The two entries differ in the case of the top folder but name different files, so they
    // belong together. The hostile cases below include the opposite: two entries that become the
    // same file once case is ignored, which is refused.
    ASSERT_TRUE(WriteRawZip(Path,
                            {{QStringLiteral("Grand Hotel/1/0/ID.DAT"), Id},
                             {QStringLiteral("GRAND HOTEL/1/0/EXTRA.TXT"), "extra"}},
                            Err))
        << Err.toStdString();
    Release();
    TSiteImportResult Result;
    ASSERT_TRUE(ImportLanternSite(Data, Path, TReplaceMode::Always, nullptr, Result, Err))
        << Err.toStdString();
    const QString Car = CarFolder(Site, 1, 0);
    EXPECT_EQ(ReadTestFile(Car + QStringLiteral("/ID.DAT")), Id);
    // The lookup ignores case because the test does not fix the casing under which the file is
    // stored.
    EXPECT_EQ(ReadTestFile(FindEntryNoCase(Car, QStringLiteral("EXTRA.TXT"))), QByteArray("extra"));
}

TEST_F(SiteImportTest, HostileArchivesAreRefusedWholeAndChangeNothing) {
    const QString Good = WriteArchive(Fixture.Root.path());
    const QByteArray Id = ReadTestFile(CarFolder(Site, 1, 0) + QStringLiteral("/ID.DAT"));
    QByteArray Truncated = ReadTestFile(Good);
    // A zip keeps its directory at the end, so cutting off the second half removes it.
    Truncated.chop(Truncated.size() / 2);
    QByteArray Corrupt = ReadTestFile(Good);
    // XOR with a non-zero value changes every byte in the range but not the length, so the
    // directory stays intact and only the entry's data is wrong. The offsets depend on the layout
    // of the archive from WriteArchive.
    for (int I = 200; I < 260; ++I) // inside the first entry's compressed data
        Corrupt[I] = char(Corrupt[I] ^ 0x5A);
    const QString Name = QStringLiteral("PROFILE_Grand Hotel.ZIP");
    const QString Ok = QStringLiteral("Grand Hotel/1/0/ID.DAT");
    // Where the valid ID.DAT is paired with a second entry, that second entry is the only reason
    // to refuse, so a case cannot pass merely because the archive holds no site.
    const struct {
        const char *What;
        QString File;
        QList<QPair<QString, QByteArray>> Entries;
        QByteArray Raw; // the archive's bytes instead of Entries
    } Cases[] = {
        {"climbing entry",
         Name,
         {{Ok, Id}, {QStringLiteral("Grand Hotel/../../evil.txt"), "x"}},
         {}},
        {"absolute entry", Name, {{Ok, Id}, {QStringLiteral("/tmp/evil.txt"), "x"}}, {}},
        {"entry for another site", Name, {{Ok, Id}, {QStringLiteral("Other/1/0/ID.DAT"), Id}}, {}},
        {"top-level site list", Name, {{Ok, Id}, {QStringLiteral("sites1.abs"), "SQLite"}}, {}},
        {"program beside the ads",
         Name,
         {{Ok, Id}, {QStringLiteral("SOURCE.ADS/run.sh"), "x"}},
         {}},
        {"ad in a sub-folder", Name, {{Ok, Id}, {QStringLiteral("SOURCE.ADS/a/b.PNG"), "x"}}, {}},
        {"no site files", Name, {{QStringLiteral("SOURCE.ADS/b.PNG"), "x"}}, {}},
        {"empty site name",
         QStringLiteral("PROFILE_.ZIP"),
         {{QStringLiteral("1/0/ID.DAT"), Id}},
         {}},
        {"bad site name",
         QStringLiteral("PROFILE_Grand$Hotel.ZIP"),
         {{QStringLiteral("Grand$Hotel/1/0/ID.DAT"), Id}},
         {}},
        {"not a site archive", QStringLiteral("Grand Hotel.ZIP"), {{Ok, Id}}, {}},
        {"names differing only in case",
         Name,
         {{Ok, Id}, {QStringLiteral("GRAND HOTEL/1/0/id.dat"), Id}},
         {}},
        // 80 MiB of zeros pack into a few hundred KiB: far past the allowed expansion.
        {"expands a thousandfold",
         Name,
         {{Ok, Id}, {QStringLiteral("Grand Hotel/1/0/ZEROS.BIN"), QByteArray(80 << 20, '\0')}},
         {}},
        {"truncated archive", Name, {}, Truncated},
        {"damaged entry", Name, {}, Corrupt},
    };
    Release();
    // The whole SitesDir is hashed, not just this site, so files put under another site's name or
    // beside the sites count as a change too.
    const auto Before = TreeHashes(SitesDir);
    const auto Library = TreeHashes(AdsSrcDir);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Most cases share one archive name, so each gets a folder of its own.
        const QString Folder = Fixture.Root.filePath(QLatin1String(C.What));
        QDir().mkpath(Folder);
        const QString Path = Folder + QLatin1Char('/') + C.File;
        QString Err;
        if (C.Raw.isEmpty())
            ASSERT_TRUE(WriteRawZip(Path, C.Entries, Err)) << Err.toStdString();
        else
            WriteTestFile(Path, C.Raw);
        TSiteImportResult Result;
        // With Always, the site already being there cannot be the cause of the refusal.
        EXPECT_FALSE(ImportLanternSite(Data, Path, TReplaceMode::Always, nullptr, Result, Err));
        EXPECT_FALSE(Err.isEmpty());
        EXPECT_EQ(TreeHashes(SitesDir), Before);
        EXPECT_EQ(TreeHashes(AdsSrcDir), Library);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
        EXPECT_FALSE(QFileInfo::exists(Fixture.Root.filePath(QStringLiteral("evil.txt"))));
    }
}

// Where the archive picker opens: the root of a real card holding an archive, else the folder
// last used while it is there, else the fallback; never into a card image's temporary copy.
TEST_F(SiteImportTest, ArchivePickerStartsInARealFolder) {
    const QStringList Masks = {QStringLiteral("*.ZIP"), QStringLiteral("*.zip")};
    const QString Fallback = Fixture.Root.filePath(QStringLiteral("Pictures"));
    const QString Last = Fixture.Root.filePath(QStringLiteral("archives"));
    // Never created, so it stands for a remembered folder that has since disappeared.
    const QString Gone = Fixture.Root.filePath(QStringLiteral("gone"));
    QDir().mkpath(Last);

    // A mounted card holding an archive, another without one.
    const QString WithArchive = Fixture.Root.filePath(QStringLiteral("mnt/with"));
    const QString Empty = Fixture.Root.filePath(QStringLiteral("mnt/empty"));
    WriteTestFile(WithArchive + QStringLiteral("/PROFILE_Grand Hotel.ZIP"), "archive");
    QDir().mkpath(Empty);
    // Describes a mounted FAT32 card whose mount point is an ordinary test folder. For "sdx1" the
    // device is /dev/sdx1 and the disk is "sdx", the first three characters. The LL suffix keeps 8
    // << 30 from overflowing an int.
    auto Mounted = [](const QString &Id, const QString &MountPoint) {
        TDriveInfo D;
        D.Id = Id;
        D.Label = QStringLiteral("QV64");
        D.Size = 8LL << 30;
        D.FatType = QStringLiteral("FAT32");
        D.Removable = true;
        D.Device = QStringLiteral("/dev/") + Id;
        D.Disk = Id.left(3);
        D.MountPoints = {MountPoint};
        return D;
    };
    TScriptedDriveSource Drives;
    Drives.Set(
        {Mounted(QStringLiteral("sdx1"), WithArchive), Mounted(QStringLiteral("sdy1"), Empty)});

    // A card image holding an archive: its files are only reachable through a temporary copy.
    const QString Image = Fixture.Root.filePath(QStringLiteral("picker.img"));
    QString Err;
    {
        // The block closes this volume before the cases open the same image again. The size is set
        // before formatting, the root is asked for only once formatting succeeded, and Commit
        // comes after the file is written so that the image holds it.
        auto Card = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        Card->SetImageSize(32LL << 20);
        QStringList Lines;
        QString Root;
        ASSERT_TRUE(Card->Format(false, QStringLiteral("QV64"), Lines, Err) &&
                    Card->Root(Root, Err))
            << Err.toStdString();
        WriteTestFile(Root + QStringLiteral("/PROFILE_Grand Hotel.ZIP"), "archive");
        ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
    }

    // The sdx1 row shows a real card with an archive winning over the last folder. The sdy1 rows
    // fall through because that card has no archive, and the image rows fall through although the
    // image has one.
    const struct {
        const char *Card; // "" = none chosen
        QString LastFolder, Expected;
    } Cases[] = {
        {"", QString(), Fallback}, {"", Last, Last},
        {"", Gone, Fallback},      {"sdx1", Last, WithArchive},
        {"sdy1", Last, Last},      {"sdy1", QString(), Fallback},
        {"image", Last, Last},     {"image", QString(), Fallback},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Card) + " " + C.LastFolder.toStdString());
        std::unique_ptr<TCardVolume> Card;
        const QString Target = QLatin1String(C.Card);
        if (Target == QStringLiteral("image"))
            Card = TCardVolume::Open(Image, Err);
        else if (!Target.isEmpty())
            Card = TCardVolume::Open(Target, Err, &Drives);
        // Checks both directions: a named target must open, and with no target Card stays null,
        // which SiteArchiveDialogFolder has to accept.
        ASSERT_EQ(bool(Card), !Target.isEmpty()) << Err.toStdString();
        EXPECT_EQ(SiteArchiveDialogFolder(Card.get(), Masks, C.LastFolder, Fallback), C.Expected);
    }
}
