// Graphical PI cards: the layout rules, cards written into FAT images and read back.
#include "gpi/GPICard.h"

#include "GPITestSupport.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/BackgroundPackage.h"
#include "gpi/GPIProfile.h"
#include "media/CardVolume.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Writes graphical PI cards into FAT image files, reads them back and compares the files, the
// label and the restored profile with what the flags ask for. The fixture ties the steps together:
// MakeProfile saves a profile and keeps its setup record, and WriteCard then needs that record to
// write the image, leaving the volume label and a copy of the card's files for the checks. The
// stop tables are shared through one TDM, so they are closed between steps that replace their
// files. The tests of refused cards compare local files before and after the attempt.
class RecordingProgress : public IProgress {
public:
    QStringList Notices;
    // Keeps the text and then hands the notice to the base class, whose answer is returned, so
    // recording does not alter what the card code is told.
    bool Notice(const QString &Text, int Kind, int Seconds) override {
        Notices.append(Text);
        return IProgress::Notice(Text, Kind, Seconds);
    }
};

TEST(GPICardRules, ImageSelection) {
    const QStringList Bare{QStringLiteral("M200.SZZ")};
    const QStringList NoArrows{QStringLiteral("M2*.SZZ"), QStringLiteral("X2*.SZZ")};
    const QStringList All{QStringLiteral("M*.SZZ"), QStringLiteral("X*.SZZ")};
    struct Case {
        bool Arrows, Symbol, Service;
        QStringList Masks;
    };
    // Service matters in one combination: arrows on with the symbol off gives the bare M200 when
    // Service is true and all images when it is false. With arrows off, the symbol alone decides
    // between the bare image and the M2 and X2 sets.
    const Case Cases[] = {{false, false, true, Bare},    {false, false, false, Bare},
                          {false, true, true, NoArrows}, {false, true, false, NoArrows},
                          {true, true, true, All},       {true, true, false, All},
                          {true, false, true, Bare},     {true, false, false, All}};
    for (const Case &C : Cases)
        EXPECT_EQ(GPICard::SelectionMasks(C.Arrows, C.Symbol, C.Service), C.Masks)
            << C.Arrows << C.Symbol << C.Service;
}

TEST(GPICardRules, CustomBackgroundsLabelsAndCardSizes) {
    // 28 and 29 stand on either side of the limit between standard and custom backgrounds. "7A"
    // starts with a digit but is no number, so it counts as custom.
    const std::pair<const char *, bool> Names[] = {{"07", false}, {"00", false}, {"28", false},
                                                   {"29", true},  {"7A", true},  {"Lobby", true},
                                                   {"100", true}};
    for (const auto &[Name, Custom] : Names)
        EXPECT_EQ(GPICard::IsCustomBackground(QString::fromLatin1(Name)), Custom) << Name;
    // The switch to FAT32 comes at exactly 2 GiB: 2147483647 bytes stay below it, 2147483648 do
    // not. Sizes of 0 and -1 choose FAT32 as well.
    const std::pair<qint64, bool> Sizes[] = {{1LL << 30, false}, {(2LL << 30) - 1, false},
                                             {2LL << 30, true},  {4LL << 30, true},
                                             {0, true},          {-1, true}};
    for (const auto &[Size, FAT32] : Sizes)
        EXPECT_EQ(GPICard::UseFAT32(Size), FAT32) << Size;
    TGPISetup4 Setup;
    // 0x8060 has bit 15 set and bit 14 clear, 0x4060 the reverse, so the first two checks cover
    // one model bit at a time and the third sets both.
    Setup.SU_Flags1 = 0x8060;
    EXPECT_EQ(GPICard::VolumeLabel(Setup), QStringLiteral("KP-73___WQZ"));
    Setup.SU_Flags1 = 0x4060;
    EXPECT_EQ(GPICard::VolumeLabel(Setup), QStringLiteral("ZR-35___PLV"));
    Setup.SU_Flags1 = 0xC060; // bit 15 decides
    EXPECT_EQ(GPICard::VolumeLabel(Setup), QStringLiteral("KP-73___WQZ"));
}

class GPICardTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        // These folders are global paths outside Work, so what an earlier test left in them would
        // otherwise show up in this one.
        for (const QString &Folder : {GPICurrentDir, GPICustomDir, TempDir, GPIXportDir})
            ClearFolder(Folder);
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString(); // the custom tree again
        ASSERT_TRUE(Work.isValid());
        MakeFirmware();
    }
    void TearDown() override { Data.CloseDBs(); }

    // A profile in GPICurrentDir with the given flags and background.
    void MakeProfile(uint16_t Flags, const QString &Background) {
        TGPIRecords R;
        R.FillDefaults();
        R.GPISU.SU_Flags1 = Flags;
        // Index 2 belongs to stop 3, as the table index is the stop number less one. Code 7 is
        // what the tests later expect to find as the name "07".
        R.CrossData.Data[2] = 7;
        R.SaveSUs();
        QString Err;
        ASSERT_TRUE(Data.LoadStops(GPICurrentDir, Err)) << Err.toStdString();
        // Row 0 is not a stop: its NAME holds the background of the profile, which BackgroundName
        // gives back after a read.
        ASSERT_TRUE(Data.Stops2.Locate(QStringLiteral("STOP"), 0));
        ASSERT_TRUE(Data.Stops2.Edit());
        ASSERT_TRUE(Data.Stops2.SetFieldValue(QStringLiteral("NAME"), Background, Err));
        ASSERT_TRUE(Data.Stops2.Post(Err)) << Err.toStdString();
        // Closes the stop table before its file is copied to a card or the folder is cleared.
        Data.CloseDBs();
        // WriteCard passes this copy to the card writer, so a test has to call MakeProfile first.
        Setup = R.GPISU;
    }

    // Writes the card image and returns the folder its files were copied out to.
    QString WriteCard(const QString &Background, QStringList *Notices = nullptr) {
        QString Err;
        const QString Image = Work.path() + QStringLiteral("/card.img");
        auto Card = TCardVolume::Open(Image, Err);
        EXPECT_TRUE(Card) << Err.toStdString();
        // The fatal ASSERT macros work only in functions returning void. This one returns a path,
        // so a missing card is reported by EXPECT and then left by hand, before the pointer is
        // used.
        if (!Card)
            return {};
        // 32 MiB is the same value as the 32LL << 20 given to WriteGPICard below, so the image and
        // the announced card size agree. It lies under 2 GiB, so no FAT32 is chosen.
        Card->SetImageSize(32LL * 1024 * 1024);
        RecordingProgress Progress;
        QStringList Log;
        EXPECT_TRUE(WriteGPICard(*Card, Setup, Background, &Progress, Log, Err, 32LL << 20))
            << Err.toStdString() << Log.join('\n').toStdString();
        if (Notices)
            *Notices = Progress.Notices;
        QProcess Fsck;
        // With -n the checker changes nothing on the image, and exit code 0 means that it found no
        // errors in the file system.
        Fsck.start(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), Image});
        Fsck.waitForFinished();
        EXPECT_EQ(Fsck.exitCode(), 0) << Fsck.readAllStandardOutput().toStdString();
        // A second volume object opens the image, so the label and files checked are read from the
        // image rather than taken from the object that wrote them.
        auto Reader = TCardVolume::Open(Image, Err);
        QString Root;
        EXPECT_TRUE(Reader && Reader->ReadableRoot(Root, Err));
        Label = Reader ? Reader->Label() : QString();
        // Reader ends with this function, so the files are copied to a folder the fixture owns.
        // The reset deletes the folder of an earlier WriteCard, whose returned path is then no
        // longer valid.
        Copy.reset(new QTemporaryDir);
        // The "/." at the end makes cp copy the contents of the root, not the root folder itself,
        // so card paths start directly below Copy.
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), Root + QStringLiteral("/."), Copy->path()});
        return Copy->path();
    }

    // Members are destroyed in reverse order, so Data is gone before Work deletes its folder,
    // where one test keeps a stop table.
    QTemporaryDir Work;
    std::unique_ptr<QTemporaryDir> Copy;
    TDM Data;
    TGPISetup4 Setup;
    QString Label;
};

TEST_F(GPICardTest, ZR35CardWithCustomBackgroundCarriesItsPackage) {
    MakeDeviceImages(QStringLiteral("Lobby"), 2);
    // ZR-35, horizontal, arrows on, fire service on, landing off.
    MakeProfile(0x4061, QStringLiteral("Lobby"));
    const QString Card = WriteCard(QStringLiteral("Lobby"));
    EXPECT_EQ(Label, QStringLiteral("ZR-35___PLV"));
    const QStringList Files = RelativeFilesBelow(Card);
    for (const char *Name : {"SETUP.CFG", "CROSS.DAT", "ZR35.DAT", "stops2.abs", "ZR35BOOT.ROM",
                             "ZR35HIGH.ROM", "JNCM.SZZ", "BACKGROUND_Lobby.ZIP"})
        EXPECT_TRUE(Files.contains(QString::fromLatin1(Name))) << Name;
    EXPECT_FALSE(Files.contains(QStringLiteral("KP73.ROM")));
    // Fire service shows the symbol with arrows: every image; the other screens only M200.
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/JFSR")).size(), 3 * 4 + 3 * 2);
    for (const char *Screen : {"JINS", "JOOS", "JEMS"})
        EXPECT_EQ(RelativeFilesBelow(Card + QLatin1Char('/') + QLatin1String(Screen)),
                  QStringList{QStringLiteral("M200.SZZ")})
            << Screen;
    // With landing off the folder itself must be absent, not merely empty.
    EXPECT_FALSE(QDir(Card + QStringLiteral("/JLND")).exists());
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/PIS")).size(), 3 * 4 + 3 * 2);
    // The PIS images come from the ZR-35 horizontal folder of the background.
    EXPECT_EQ(ReadTestFile(Card + QStringLiteral("/PIS/M101.SZZ")),
              (ZR35AdsH + QStringLiteral("M101.SZZ")).toLatin1());

    // The package holds the four model folders of the background and both sources.
    int Error = 0;
    zip_t *Zip =
        zip_open(QFile::encodeName(Card + QStringLiteral("/BACKGROUND_Lobby.ZIP")).constData(),
                 ZIP_RDONLY, &Error);
    ASSERT_NE(Zip, nullptr);
    // 4 * 18 + 2 = 74 entries: KP-73 and ZR-35, each horizontal and vertical, with 18 images, and
    // then the two PNG sources.
    EXPECT_EQ(zip_get_num_entries(Zip, 0), 4 * (3 * 4 + 3 * 2) + 2);
    EXPECT_STREQ(zip_get_name(Zip, 0, 0), "KP-73-SZZ/H/ADs/Lobby/M000.SZZ");
    // zip_name_locate gives the index of the entry, or -1 when the name is not in the archive, so
    // 0 or more means it was found.
    EXPECT_GE(zip_name_locate(Zip, "H/ADs/Lobby.PNG", 0), 0);
    EXPECT_GE(zip_name_locate(Zip, "V/ADs/Lobby.PNG", 0), 0);
    zip_close(Zip);
}

TEST_F(GPICardTest, KP73CardSelectsByFlagsAndHasNoPackageForStandardBackground) {
    MakeDeviceImages(QStringLiteral("07"), 1);
    // KP-73 vertical, arrows off, out of service on, landing on.
    MakeProfile(0x8202, QStringLiteral("07"));
    QStringList Notices;
    const QString Card = WriteCard(QStringLiteral("07"), &Notices);
    EXPECT_EQ(Label, QStringLiteral("KP-73___WQZ"));
    EXPECT_TRUE(Notices.isEmpty()) << "a small card gets no FAT32 note";
    const QStringList Files = RelativeFilesBelow(Card);
    EXPECT_TRUE(Files.contains(QStringLiteral("KP73.ROM")));
    EXPECT_FALSE(Files.contains(QStringLiteral("ZR35BOOT.ROM")));
    for (const QString &F : Files)
        EXPECT_FALSE(F.endsWith(QStringLiteral(".ZIP"))) << F.toStdString();
    // Arrows off with the symbol shown selects the masks M2*.SZZ and X2*.SZZ: four M images and,
    // as MakeDeviceImages was given 1, a single X image.
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/JOOS")),
              (QStringList{QStringLiteral("M200.SZZ"), QStringLiteral("M201.SZZ"),
                           QStringLiteral("M202.SZZ"), QStringLiteral("M203.SZZ"),
                           QStringLiteral("X201.SZZ")}));
    // Fire service is not switched on in these flags, so its screen gets the bare image, although
    // the two other screens checked here get five.
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/JFSR")),
              QStringList{QStringLiteral("M200.SZZ")});
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/JLND")).size(), 5);
    // The test images hold the path of their source folder and their own name as text, so the
    // contents show which model and orientation a picture on the card was taken from.
    EXPECT_EQ(ReadTestFile(Card + QStringLiteral("/PIS/M200.SZZ")),
              (KP73AdsV + QStringLiteral("M200.SZZ")).toLatin1());
}

TEST_F(GPICardTest, ReadingACardRestoresTheBackgroundBeforeTheProfile) {
    MakeDeviceImages(QStringLiteral("Lobby"), 1);
    MakeProfile(0x4060, QStringLiteral("Lobby"));
    WriteCard(QStringLiteral("Lobby"));
    // The custom images and the profile are lost on this PC; the card brings them back.
    QDir(KP73AdsH + QStringLiteral("/Lobby")).removeRecursively();
    QFile::remove(GPIAdsV + QStringLiteral("/Lobby.PNG"));
    ClearFolder(GPICurrentDir);

    QString Err;
    auto Card = TCardVolume::Open(Work.path() + QStringLiteral("/card.img"), Err);
    ASSERT_TRUE(Card);
    TGPIProfile Profile(Data);
    RecordingProgress Progress;
    QStringList Log;
    TLoadResult Outcome;
    ASSERT_TRUE(Profile.ReadFromCard(*Card, &Progress, Log, Err, &Outcome)) << Err.toStdString();
    EXPECT_EQ(Outcome, TLoadResult::Read);
    EXPECT_TRUE(Progress.Notices.isEmpty());
    // The flags 0x4060 make this a ZR-35 card, yet a KP-73 folder comes back, because the package
    // carries the images of both models.
    EXPECT_EQ(ReadTestFile(KP73AdsH + QStringLiteral("/Lobby/M101.SZZ")),
              (KP73AdsH + QStringLiteral("M101.SZZ")).toLatin1());
    EXPECT_TRUE(QFile::exists(GPIAdsV + QStringLiteral("/Lobby.PNG")));
    EXPECT_EQ(Profile.BackgroundName(), QStringLiteral("Lobby"));
    EXPECT_EQ(Profile.Records.GPISU.SU_Flags1, 0x4060);
    EXPECT_EQ(Profile.Records.CrossData.Data[2], 7);
    EXPECT_TRUE(QFile::exists(GPICurrentDir + QStringLiteral("/SETUP.CFG")));
}

// A card whose SETUP.CFG is damaged is refused before its background package is unpacked: the
// local background and the current profile stay as they were.
TEST_F(GPICardTest, ACardWithDamagedRecordsLeavesTheLocalBackgroundAlone) {
    MakeDeviceImages(QStringLiteral("Lobby"), 1);
    MakeProfile(0x4060, QStringLiteral("Lobby"));
    WriteCard(QStringLiteral("Lobby"));
    const QString Local = KP73AdsH + QStringLiteral("/Lobby/M101.SZZ");
    // Replaces a picture that is also in the card's package. Had the package been unpacked, this
    // text would be gone, which the check at the end would show.
    WriteTestFile(Local, "changed on this computer since");
    const QByteArray Current = ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG"));
    QString Err, Root;
    {
        auto Writer = TCardVolume::Open(Work.path() + QStringLiteral("/card.img"), Err);
        ASSERT_TRUE(Writer && Writer->Root(Root, Err)) << Err.toStdString();
        // Seven bytes are too short for the record; the tests that want a SETUP.CFG of full length
        // write 264.
        WriteTestFile(Root + QStringLiteral("/SETUP.CFG"), QByteArray(7, '\x01'));
        // Commit completes the change to the image. The block around it then ends Writer before
        // the same image is opened for reading.
        ASSERT_TRUE(Writer->Commit(Err)) << Err.toStdString();
    }
    auto Card = TCardVolume::Open(Work.path() + QStringLiteral("/card.img"), Err);
    ASSERT_TRUE(Card);
    TGPIProfile Profile(Data);
    QStringList Log;
    EXPECT_FALSE(Profile.ReadFromCard(*Card, nullptr, Log, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("nothing was changed"))) << Err.toStdString();
    EXPECT_EQ(ReadTestFile(Local), QByteArray("changed on this computer since"));
    EXPECT_EQ(ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG")), Current);
}

TEST_F(GPICardTest, ForeignOrIncompleteCardsAreRefusedBeforeAnythingChanges) {
    MakeProfile(0x8060, QStringLiteral("03"));
    const QByteArray Current = ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG"));
    struct Case {
        const char *Label;
        bool WithSetup;
    };
    // Each case spoils one condition: a foreign label with a setup file, a right label without
    // one, and an empty label with one. All three have to end in the same error text.
    const Case Cases[] = {{"QV64___PLV", true}, {"KP-73___WQZ", false}, {"", true}};
    for (const Case &C : Cases) {
        const QString Image = Work.path() + QStringLiteral("/other.img");
        // Starts from no image, so a case cannot find the label or setup file of the one before
        // it.
        QFile::remove(Image);
        QString Err;
        auto Card = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Card);
        Card->SetImageSize(32LL << 20);
        QStringList Lines;
        ASSERT_TRUE(Card->Format(false, QString::fromLatin1(C.Label), Lines, Err))
            << Err.toStdString();
        QString Root;
        ASSERT_TRUE(Card->Root(Root, Err));
        if (C.WithSetup)
            WriteTestFile(Root + QStringLiteral("/SETUP.CFG"), QByteArray(264, '\x01'));
        ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
        TGPIProfile Profile(Data);
        QStringList Log;
        EXPECT_FALSE(Profile.ReadFromCard(*Card, nullptr, Log, Err)) << C.Label;
        EXPECT_EQ(Err, GPICard::NotValidCard);
        EXPECT_EQ(ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG")), Current);
    }
}

TEST_F(GPICardTest, DamagedPackageIsRefusedWhole) {
    MakeProfile(0x8060, QStringLiteral("Lobby"));
    const QByteArray Current = ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG"));
    // The names try to leave the target folder in different ways: a leading parent step, parent
    // steps behind a permitted folder name, an absolute path, a drive letter, and parent steps
    // written with backslashes.
    const char *Bad[] = {"../escape.SZZ", "KP-73-SZZ/../../escape.SZZ", "/tmp/escape.SZZ",
                         "C:/escape.SZZ", "H\\..\\..\\escape.SZZ"};
    for (const char *Name : Bad) {
        const QString Archive = Work.path() + QStringLiteral("/BACKGROUND_Lobby.ZIP");
        // ZIP_CREATE opens an archive that already exists and would add to it, so the one from the
        // last pass is removed first.
        QFile::remove(Archive);
        int Error = 0;
        zip_t *Zip = zip_open(QFile::encodeName(Archive).constData(), ZIP_CREATE, &Error);
        ASSERT_NE(Zip, nullptr);
        const char Good[] = "good";
        // The good entry comes before the bad one, so an extraction that wrote files while still
        // checking names would leave M200.SZZ behind. The size is sizeof less one, or 4 bytes,
        // without the closing zero.
        zip_file_add(Zip, "KP-73-SZZ/H/ADs/Lobby/M200.SZZ",
                     zip_source_buffer(Zip, Good, sizeof Good - 1, 0), 0);
        zip_file_add(Zip, Name, zip_source_buffer(Zip, Good, sizeof Good - 1, 0), 0);
        // The entries are written here, not when they are added. As the last argument of
        // zip_source_buffer is 0, libzip does not take over the buffer, so Good has to live until
        // this call.
        ASSERT_EQ(zip_close(Zip), 0);
        int Files = 0;
        QString Err;
        EXPECT_FALSE(ExtractBackgroundPackage(Archive, GPICustomDir, Files, nullptr, Err)) << Name;
        EXPECT_TRUE(Err.contains(QStringLiteral("damaged"))) << Err.toStdString();
        EXPECT_FALSE(QFile::exists(KP73AdsH + QStringLiteral("/Lobby/M200.SZZ"))) << Name;
        EXPECT_FALSE(QFile::exists(GPIDir + QStringLiteral("/escape.SZZ")));
    }
    // Through a card: nothing of the profile changes either.
    QString Err;
    const QString Image = Work.path() + QStringLiteral("/bad.img");
    auto Card = TCardVolume::Open(Image, Err);
    Card->SetImageSize(32LL << 20);
    QStringList Lines;
    ASSERT_TRUE(Card->Format(false, GPICard::KP73Label, Lines, Err));
    QString Root;
    ASSERT_TRUE(Card->Root(Root, Err));
    // Both record files are there at full length, so the refusal has to come from the package and
    // not from a missing or short record.
    WriteTestFile(Root + QStringLiteral("/SETUP.CFG"), QByteArray(264, '\0'));
    WriteTestFile(Root + QStringLiteral("/CROSS.DAT"), QByteArray(198, '\0'));
    // The archive copied is the one left by the last pass of the loop, whose bad name uses
    // backslashes.
    QFile::copy(Work.path() + QStringLiteral("/BACKGROUND_Lobby.ZIP"),
                Root + QStringLiteral("/BACKGROUND_Lobby.ZIP"));
    WriteTestFile(Root + QStringLiteral("/background_junk.zip"), "not a zip");
    ASSERT_TRUE(Card->Commit(Err));
    TGPIProfile Profile(Data);
    QStringList Log;
    EXPECT_FALSE(Profile.ReadFromCard(*Card, nullptr, Log, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("damaged")));
    EXPECT_EQ(ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG")), Current);
}

TEST_F(GPICardTest, OlderStopTableGainsStopsAndNamesFromCrossReference) {
    // A profile folder whose stop table ends at stop 40.
    const QString Folder = Work.path() + QStringLiteral("/old");
    QDir().mkpath(Folder);
    TGPIRecords R;
    R.FillDefaults();
    R.CrossData.Data[0] = 0;   // own number
    R.CrossData.Data[1] = 12;  // "12"
    R.CrossData.Data[2] = 255; // BLANK
    R.CrossData.Data[3] = 101; // first extra symbol
    R.CrossData.Data[44] = 7;  // stop 45, a new row
    R.CrossData.Data[5] = 200; // not a code: name kept
    R.WriteSUs(Folder);
    QString Err;
    // 41 rows are stop 0 to stop 40, the short table; 51 rows reach stop 50, the full one. The
    // records are the same in both passes, so the row count alone decides whether names are taken
    // from the cross reference.
    for (int Rows : {41, 51}) {
        ASSERT_TRUE(Data.LoadStops(Folder, Err)) << Err.toStdString();
        // The folder holds no stop table when LoadStops opens it, and the new one is cut from its
        // end. With Rows at 51 nothing is deleted.
        while (Data.Stops2.RecordCount() > Rows) {
            Data.Stops2.Last();
            ASSERT_TRUE(Data.Stops2.Delete(Err));
        }
        // Stop 6 gets a name of its own because its code, 200 at index 5, stands for no symbol.
        // Finding "09" later shows that the name was left alone.
        ASSERT_TRUE(Data.Stops2.Locate(QStringLiteral("STOP"), 6));
        Data.Stops2.Edit();
        Data.Stops2.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("09"), Err);
        ASSERT_TRUE(Data.Stops2.Post(Err));
        Data.CloseDBs();

        TGPIProfile Profile(Data);
        ASSERT_EQ(Profile.LoadProfile(Folder, true, Err), TLoadResult::Read) << Err.toStdString();
        TTable &Stops = Data.Stops2;
        EXPECT_EQ(Stops.RecordCount(), 51);
        auto NameOf = [&](int Stop) {
            return Stops.Locate(QStringLiteral("STOP"), Stop)
                       ? Stops.AsString(QStringLiteral("NAME"))
                       : QStringLiteral("<none>");
        };
        if (Rows == 41) {
            // The expected name for code 101 is looked up in the PI list under X01, so this check
            // does not depend on how that symbol is named.
            Data.PIList1.Locate(QStringLiteral("PI"), QStringLiteral("X01"));
            const QString Extra = Data.PIList1.AsString(QStringLiteral("NAME"));
            EXPECT_EQ(NameOf(1), QString());
            EXPECT_EQ(NameOf(2), QStringLiteral("12"));
            EXPECT_EQ(NameOf(3), QStringLiteral("00")); // the one spelling of the blank symbol
            EXPECT_EQ(NameOf(4), Extra);
            // Code 7 at index 44 is stop 45. That row lies past the 41 kept, so it had to be added
            // before it could be named.
            EXPECT_EQ(NameOf(45), QStringLiteral("07"));
            EXPECT_EQ(NameOf(6), QStringLiteral("09"));
        } else {
            EXPECT_EQ(NameOf(2), QString()) << "a full table is taken as it is";
            EXPECT_EQ(NameOf(45), QString());
        }
        Data.CloseDBs();
        // Clearing the folder removes the stop table as well, so the next pass starts from a new
        // one. The records are then written back for it.
        ClearFolder(Folder);
        R.WriteSUs(Folder);
    }
}

TEST_F(GPICardTest, OnlyTheFilesTheLayoutNamesReachTheCard) {
    MakeDeviceImages(QStringLiteral("07"), 1);
    // Left-overs in sub-folders of the screen and background folders stay on this computer.
    WriteTestFile(KP73SysH + QStringLiteral("/JFSR/old/M200.SZZ"), "old");
    WriteTestFile(KP73AdsH + QStringLiteral("/07/backup/M101.SZZ"), "old");
    WriteTestFile(KP73SysH + QStringLiteral("/JNCM.SZZ.bak"), "old");
    MakeProfile(0x8061, QStringLiteral("07"));
    const QString Card = WriteCard(QStringLiteral("07"));
    // One slash at most means that a file lies in the card's root or directly in a folder of the
    // root. The left-over in JFSR/old would have two if copied with its folder.
    for (const QString &File : RelativeFilesBelow(Card))
        EXPECT_LE(File.count(QLatin1Char('/')), 1) << File.toStdString();
    EXPECT_FALSE(RelativeFilesBelow(Card).contains(QStringLiteral("JNCM.SZZ.bak")));
    // 12 M and 3 X images make 15. A picture taken from the backup folder and flattened into PIS
    // would raise the count to 16.
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/PIS")).size(), 3 * 4 + 3);
}

TEST_F(GPICardTest, SourcesAndSizeAreCheckedBeforeTheCardIsFormatted) {
    MakeDeviceImages(QStringLiteral("07"), 1);
    struct Case {
        const char *What;
        uint16_t Flags;
        QString Background;
        std::function<void()> Break;
        qint64 Size;
        // Touched tells whether the image file exists afterwards, so false means the card was
        // refused before formatting. Written is the result of WriteGPICard. The two differ for a
        // missing screen picture: the card is written but reported as failed.
        bool Touched, Written;
        const char *Message;
    };
    const Case Cases[] = {
        {"custom background without images", 0x8060, QStringLiteral("Gone"), [] {}, 32 << 20, false,
         false, "has no device images"},
        {"card too small", 0x8060, QStringLiteral("07"),
         [] {
             // 3 << 20 is 3145728 bytes for one picture, against 2097152 for the whole card in
             // this case, so the files cannot fit.
             WriteTestFile(KP73AdsH + QStringLiteral("/07/M000.SZZ"), QByteArray(3 << 20, '\x11'));
         },
         2 << 20, false, false, "too small"},
        {"screen picture missing", 0x4060, QStringLiteral("07"),
         [] { QFile::remove(ZR35SysH + QStringLiteral("/JNCM.SZZ")); }, 32 << 20, true, false,
         "JNCM.SZZ"},
        {"firmware missing", 0x8060, QStringLiteral("07"),
         [] { QFile::remove(GPIFirmwareDir + QStringLiteral("/KP73.ROM")); }, 32 << 20, true, true,
         "KP73.ROM"},
    };
    for (const Case &C : Cases) {
        MakeDeviceImages(QStringLiteral("07"), 1);
        MakeFirmware();
        // Break runs after the images and firmware are made, as making them later could put back
        // what it took away.
        C.Break();
        MakeProfile(C.Flags, C.Background);
        const QString Image = Work.path() + QStringLiteral("/check.img");
        // Without this an image from an earlier case would make the existence check below true,
        // even when this card was refused before formatting.
        QFile::remove(Image);
        QString Err, Warning;
        auto Card = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Card);
        Card->SetImageSize(C.Size);
        QStringList Log;
        EXPECT_EQ(WriteGPICard(*Card, Setup, C.Background, nullptr, Log, Err, C.Size, &Warning),
                  C.Written)
            << C.What;
        EXPECT_EQ(QFile::exists(Image), C.Touched) << C.What;
        // Missing firmware does not fail the write, so its message arrives in Warning; the three
        // failing cases report through Err. The log has to hold the message either way.
        const QString Said = C.Written ? Warning : Err;
        EXPECT_TRUE(Said.contains(QLatin1String(C.Message)))
            << C.What << ": " << Said.toStdString();
        EXPECT_TRUE(Log.join(QLatin1Char('\n')).contains(QLatin1String(C.Message))) << C.What;
        if (C.Touched) {
            // The rest of the card was written.
            auto Reader = TCardVolume::Open(Image, Err);
            QString Root;
            ASSERT_TRUE(Reader && Reader->ReadableRoot(Root, Err));
            EXPECT_TRUE(QFile::exists(Root + QStringLiteral("/SETUP.CFG"))) << C.What;
            EXPECT_FALSE(RelativeFilesBelow(Root + QStringLiteral("/PIS")).isEmpty()) << C.What;
        }
        // Takes away the large picture of the second case, so that it does not stay for the cases
        // that follow.
        QFile::remove(KP73AdsH + QStringLiteral("/07/M000.SZZ"));
    }
}

TEST_F(GPICardTest, UnreadableStopTableOnACardIsSetAsideAndRebuilt) {
    MakeDeviceImages(QStringLiteral("07"), 1);
    MakeProfile(0x8060, QStringLiteral("07"));
    WriteCard(QStringLiteral("07"));
    // The card's stop table is damaged (or written by the older program in its own format).
    QString Err;
    const QString Image = Work.path() + QStringLiteral("/card.img");
    {
        auto Card = TCardVolume::Open(Image, Err);
        QString Root;
        ASSERT_TRUE(Card && Card->Root(Root, Err)) << Err.toStdString();
        QByteArray Garbage(4096, '\x5A');
        // The text at the start marks this file, so the last check can recognise it among the
        // files set aside.
        Garbage.replace(0, 16, "not a table....");
        WriteTestFile(Root + QStringLiteral("/stops2.abs"), Garbage);
        ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
    }
    // Files set aside by earlier runs would spoil the count of one expected below.
    QDir(GPIDir + QStringLiteral("/Set aside")).removeRecursively();
    auto Card = TCardVolume::Open(Image, Err);
    TGPIProfile Profile(Data);
    RecordingProgress Progress;
    QStringList Log;
    TLoadResult Outcome;
    // A bad stop table does not fail the read: the result is still Read, and the user learns of it
    // through a single notice.
    ASSERT_TRUE(Profile.ReadFromCard(*Card, &Progress, Log, Err, &Outcome)) << Err.toStdString();
    EXPECT_EQ(Outcome, TLoadResult::Read);
    ASSERT_EQ(Progress.Notices.size(), 1);
    EXPECT_TRUE(Progress.Notices[0].contains(QStringLiteral("could not be read")));
    // The stops come from CROSS.DAT (stop 3 shows "07"), the bad file is kept aside.
    EXPECT_EQ(Data.Stops2.RecordCount(), 51);
    ASSERT_TRUE(Data.Stops2.Locate(QStringLiteral("STOP"), 3));
    EXPECT_EQ(Data.Stops2.AsString(QStringLiteral("NAME")), QStringLiteral("07"));
    const QStringList Aside = QDir(GPIDir + QStringLiteral("/Set aside")).entryList(QDir::Files);
    // The name given to the file set aside is not fixed here, so the folder is listed and its one
    // entry is opened by the name found.
    ASSERT_EQ(Aside.size(), 1);
    EXPECT_TRUE(
        ReadTestFile(GPIDir + QStringLiteral("/Set aside/") + Aside[0]).startsWith("not a table"));
}

} // namespace
