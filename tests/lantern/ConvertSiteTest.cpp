// Cards taken over into a car: a card written by the profile write comes back unchanged, an
// older unit's card built from the format notes gives the expected names and logo, damaged
// lists are rebuilt to the right size, and a stand-alone card asks before cars are removed.
#include "lantern/ConvertSite.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "imaging/SZZ.h"
#include "lantern/CardWriter.h"
#include "lantern/LanternRecords.h"
#include "lantern/Sites.h"
#include "media/CardReader.h"
#include "media/CardVolume.h"
#include "tests/lantern/ImportSupport.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The parent folder is made first, because tests pass paths such as VIDEO.SYS/I001.SZZ on a card
// folder that may not have that subfolder yet. R and Message are dropped: a caller learns only
// whether the result was szzOK.
bool WritePicture(const QString &Path, int W, int H, QRgb Colour) {
    QImage Image(W, H, QImage::Format_RGB32);
    Image.fill(Colour);
    QDir().mkpath(QFileInfo(Path).path());
    TSZZResult R;
    QString Message;
    return WriteSZZ(Image, Path, R, Message) == szzOK;
}

// Every test starts with site "Grand Hotel", holding group 1 "Lobby" with its stand-alone car 0.
// Convert runs one conversion and leaves its outcome in Result, while Dialogs keeps the messages
// shown and supplies the answers, so a test checks three things: the files in the store, Result
// and the messages.
class ConvertSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        // The blank logo has the size that a converted I001.PNG is expected to have, 320 by 232.
        ASSERT_TRUE(WriteSourcePng(CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), 320,
                                   232, 0xFF000000u));
        Tree.Confirm = false;
        QString Err;
        ASSERT_TRUE(Data.LoadPIList(Err)) << Err.toStdString();
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        // The tests address this group by the number 1, in CarFolder as well as in Convert, so the
        // number CreateGroup returns is pinned here.
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
    }

    // Converts the card in the folder Root, or the card Card reads when it is given.
    bool Convert(const QString &Root, int Group, int Car, QString &Err,
                 const TCardReader *Card = nullptr) {
        // Records and Result start out fresh on each call, so a test that converts several times
        // can't pass on values left by an earlier run.
        TLanternRecords Records;
        Result = TConvertResult();
        TSiteConverter Converter(Data);
        const bool Ok = Converter.ConvertSite({Root, Site, Group, Car, nullptr, Card}, Records,
                                              nullptr, Result, Err);
        // Done before the outcome is returned, so a failed conversion lets go of the tables too
        // and the checks that follow can read, hash or erase the files.
        ReleaseTables();
        return Ok;
    }

    // An unknown group and a failed read both give an empty list. Callers compare with a list that
    // has at least one car, so either case shows up as a mismatch.
    QList<int> Cars(int Group) {
        QString Err;
        for (const TGroupInfo &G : Tree.Groups(Site, Err))
            if (G.Group == Group)
                return G.Cars;
        return {};
    }

    // A new-format card with only its records, for car number tests.
    QString RecordsCard(int CarOnCard) {
        // The folder is the same on each call: a later call replaces the three record files with
        // the new car number, and other files a test has put there stay.
        const QString Root = Fixture.Root.filePath(QStringLiteral("records-card"));
        TLanternRecords R;
        R.SU4.SU_ExNo = uint16_t(CarOnCard);
        WriteTestFile(Root + QStringLiteral("/ID.DAT"), R.IDR.ToBytes());
        WriteTestFile(Root + QStringLiteral("/SETUP.CFG"), R.SU4.ToBytes());
        // Derived from the same SU4 as SETUP.CFG, so both files carry the same car number.
        WriteTestFile(Root + QStringLiteral("/SETUP.DAT"), SetUpFromSetUp4(R.SU4).ToBytes());
        return Root;
    }

    // Each table is closed before the connection it belongs to is disconnected. Call this before
    // hashing or replacing a car's files once tables have been loaded.
    void ReleaseTables() {
        Data.ADs1.Close();
        Data.ADsDB1.Disconnect();
        Data.PIs1.Close();
        Data.PIsDB1.Disconnect();
    }

    // Car 0 of group 1 as the profile write puts it on a 48 MiB card image; the car's lists
    // are let go afterwards.
    void WriteProfileCard(const QString &Image, TLanternRecords &R) {
        // The ASSERT macros return from the function they stand in, so this one must return void,
        // and a failure here ends only this function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        QString Err;
        auto Card = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        Card->SetImageSize(48LL * 1024 * 1024);
        TLanternCardWriter Writer;
        // The same 48 MiB (50,331,648 bytes) as the image size set above; change both together.
        Writer.SizeHint = 48LL * 1024 * 1024;
        Dialogs.Answers = {true};
        ASSERT_TRUE(
            Writer.WriteProfile(*Card, {Site, 1, QStringLiteral("Lobby"), 0, &R}, nullptr, Err))
            << Err.toStdString();
        ReleaseTables();
    }

    TLanternFixture Fixture;
    TDM Data;
    // Built from Data, so it must stay declared after it: members are initialised in the order of
    // declaration and destroyed in reverse.
    TSiteTree Tree{Data};
    TScriptedDialogs Dialogs;
    TConvertResult Result;
    // Not const, because the quick import test points it at the scratch site so that Convert and
    // Cars work there.
    QString Site = QStringLiteral("Grand Hotel");
};

} // namespace

// A standard advertisement is an old file named by its number in words. When that number equals
// the row the name stays empty, otherwise it becomes two digits: "One.bmp" gives an empty name in
// row 1 and "01" in row 2. The match depends on capitals, so "three.bmp" counts as a custom file.
TEST(ConvertRules, OldNamesAndDisplaysMapAsTheUnitsShowThem) {
    const struct {
        const char *File;
        int Row;
        bool Standard;
        const char *Name;
    } Ads[] = {{"One.bmp", 1, true, ""},      {"One.bmp", 2, true, "01"},
               {"Three.bmp", 3, true, ""},    {"Three.bmp", 1, true, "03"},
               {"Twenty.bmp", 4, true, "20"}, {"three.bmp", 3, false, ""},
               {"Promo.bmp", 1, false, ""}};
    for (const auto &C : Ads) {
        SCOPED_TRACE(C.File);
        QString Name;
        EXPECT_EQ(OldStandardAdName(QLatin1String(C.File), C.Row, Name), C.Standard);
        // The name is compared only for standard files; for the others this table pins the return
        // value alone.
        if (C.Standard) {
            EXPECT_EQ(Name, QLatin1String(C.Name));
        }
    }
    // Trailing dashes are dropped first. "12--" at stop 12 leaves the stop's own number, which is
    // stored as an empty name. "5" at stop 3 differs from its stop and is padded to "05". "B1-" is
    // no number and keeps its text without the dash.
    EXPECT_EQ(OldDisplayName(QStringLiteral("12--"), 12), QString());
    EXPECT_EQ(OldDisplayName(QStringLiteral("5"), 3), QStringLiteral("05"));
    EXPECT_EQ(OldDisplayName(QStringLiteral("B1-"), 1), QStringLiteral("B1"));
}

TEST_F(ConvertSiteTest, OldCardGivesTheExpectedNamesAndLogo) {
    const QString Card = Fixture.Root.filePath(QStringLiteral("old"));
    WriteTestFile(Card + QStringLiteral("/ID.TXT"),
                  "OLD-SERIAL\r\nTX-12345\r\n\r\n12 Main Street\r\n4\r\n\r\nAcme Elevators\r\n"
                  "Smartrise\r\n");
    TSetUp Old = SetUpFromSetUp4(TLanternRecords().SU4);
    // Car number 0 matches the car converted into, so the card's own number does not move the
    // import to another car.
    Old.SU_ExNo = 0;
    // One less than the four rows of the advertisement table below, so the last row in "Pos" order
    // has to be dropped.
    Old.SU_AD_MAX = 3;
    Old.RingDelay = 4;
    WriteTestFile(Card + QStringLiteral("/SETUP.DAT"), Old.ToBytes());
    TSetUp2Old Old2{};
    // EnunVol arrives as PIVol, unchanged at 60, whereas the TTIn_Scale of 40 is expected to come
    // out as 16.
    Old2.EnunVol = 60;
    Old2.AltFlags = 1;
    Old2.TTIn_Scale = 40;
    WriteTestFile(Card + QStringLiteral("/SETUP2.DAT"), Old2.ToBytes());
    // The rows are stored out of order on purpose. Sorted by "Pos" they are Three, Two, Promo,
    // One. Three in row 1 becomes "03", Two in row 2 has its own number and stays empty, Promo
    // keeps its name, and One falls past the limit of three.
    WriteTestFile(Card + QStringLiteral("/AD_Table.adt"),
                  BuildAdt({{QStringLiteral("Pos"), 11, 4}, {QStringLiteral("FileName"), 4, 30}},
                           {{4, QStringLiteral("One.bmp")},
                            {3, QStringLiteral("Promo.bmp")},
                            {1, QStringLiteral("Three.bmp")},
                            {2, QStringLiteral("Two.bmp")}}));
    WriteTestFile(Card + QStringLiteral("/AD_Table.adi"), "index not read");
    // Also out of order. By stop number, "5" at stop 1 becomes "05", "2--" at stop 2 becomes
    // empty, "x01_lobby" at stop 3 comes out with the capitals X01_Lobby, and "ZZ" at stop 4
    // leaves an empty name.
    WriteTestFile(Card + QStringLiteral("/Floor_Pos.adt"),
                  BuildAdt({{QStringLiteral("Stop No"), 12, 2}, {QStringLiteral("Display"), 4, 10}},
                           {{3, QStringLiteral("x01_lobby")},
                            {1, QStringLiteral("5")},
                            {2, QStringLiteral("2--")},
                            {4, QStringLiteral("ZZ")}}));
    ASSERT_TRUE(WritePicture(Card + QStringLiteral("/VIDEO.SYS/I001.SZZ"), 150, 110, 0xFF3366CC));
    // C003 goes with row 3 after sorting, which is Promo. This picture therefore becomes Promo.PNG
    // in the library, enlarged from 100 by 80 to 960 by 800.
    ASSERT_TRUE(WritePicture(Card + QStringLiteral("/VIDEO.ADS/C003.SZZ"), 100, 80, 0xFF00AA00));
    // The length 16 is given because the literal holds zero bytes, at which a plain string would
    // end. The RIFF size field is 0x24, or 36; with the 8 bytes before the counted part that makes
    // 44, which is 16 plus the 28 added next. The 13 bytes of "trailing junk" lie beyond it and
    // must not reach the car.
    QByteArray Wav("RIFF\x24\0\0\0WAVEfmt ", 16);
    Wav += QByteArray(28, '\x01') + QByteArray("trailing junk");
    WriteTestFile(Card + QStringLiteral("/PROMPTS.SYS/S033.WAV"), Wav);
    const auto CardHashes = TreeHashes(Card);

    QString Err;
    ASSERT_TRUE(Convert(Card, 1, 0, Err)) << Err.toStdString();
    EXPECT_EQ(Result.Kind, TCardKind::OldFormat);
    const QString Car = CarFolder(Site, 1, 0);
    TLanternRecords R;
    ASSERT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString();
    EXPECT_EQ(UnpackSN(R.SU4.SN), QStringLiteral("G01_C0"));
    EXPECT_EQ(R.SU4.RingDelay, 4);
    EXPECT_EQ(R.SU4.PIVol, 60);
    EXPECT_EQ(R.SU4.TTIn_Scale, 16);
    EXPECT_EQ(R.SU4.Controller, 2); // Smartrise
    EXPECT_EQ(R.SU4.HardwareVer, 5);
    EXPECT_EQ(R.IDR.GetCar(), Site);
    EXPECT_EQ(R.IDR.GetCity(), QStringLiteral("12 Main Street"));
    EXPECT_EQ(R.IDR.GetDealer(), QStringLiteral("Acme Elevators"));
    EXPECT_EQ(R.IDR.GetID(), QStringLiteral("TX-12345"));

    // Rows in "Pos" order, cut to SU_AD_MAX; standard names counted from 1.
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")),
              (TRows{{1, QStringLiteral("03")}, {2, QString()}, {3, QStringLiteral("Promo")}}));
    // Only Promo is reported as new: the standard names in the other rows need no picture from the
    // card.
    EXPECT_EQ(Result.NewAds, QStringList{QStringLiteral("Promo")});
    EXPECT_EQ(QImage(AdsSrcDir + QStringLiteral("/Promo.PNG")).size(), QSize(960, 800));
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/pis1.abs")), (TRows{{1, QStringLiteral("05")},
                                                                  {2, QString()},
                                                                  {3, QStringLiteral("X01_Lobby")},
                                                                  {4, QString()}}));
    EXPECT_EQ(QImage(Car + QStringLiteral("/I001.PNG")).size(), QSize(320, 232));
    EXPECT_EQ(ReadTestFile(Car + QStringLiteral("/S033.WAV")), Wav.left(44));
    EXPECT_EQ(TreeHashes(Card), CardHashes); // the card is only read

    // Another site's picture of that name: the technician is asked. Answered No, it stays and
    // the card's one takes the next free name, once.
    const QString Replace =
        QStringLiteral("This file name already exists!\r\nDo you want to replace the file?");
    // Counts in the messages recorded since Shown was last cleared, so clear it before each
    // conversion to be counted. The text is matched by its start, and the kind is checked too, so
    // that a notice with the same words would not pass for a question.
    const auto Asked = [&] {
        return std::count_if(Dialogs.Shown.begin(), Dialogs.Shown.end(), [&](const auto &M) {
            return M.Text.startsWith(Replace) && M.Kind == mkConfirm;
        });
    };
    // A 4 by 4 red picture can't be mistaken for the card's enlarged one, so the byte comparisons
    // below tell which of the two the library holds.
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Promo.PNG"), 4, 4, 0xFFFF0000u));
    const QByteArray Other = ReadTestFile(AdsSrcDir + QStringLiteral("/Promo.PNG"));
    // The first pass stores the card's picture as Promo-2. The second must recognise that picture
    // and use the name again, which is why no Promo-3 may appear. No answers are queued in either
    // pass, and the question then counts as No.
    for (int Pass = 0; Pass < 2; ++Pass) {
        Dialogs.Shown.clear();
        ASSERT_TRUE(Convert(Card, 1, 0, Err)) << Err.toStdString();
        EXPECT_EQ(Asked(), 1);
        EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")).last().second,
                  QStringLiteral("Promo-2"));
    }
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/Promo.PNG")), Other);
    EXPECT_FALSE(QFileInfo::exists(AdsSrcDir + QStringLiteral("/Promo-3.PNG")));
    // Answered Yes, the card's picture replaces it under its own name.
    qsizetype Before = 0; // the messages shown before the question; their answers do not count
    while (Before < Dialogs.Shown.size() && !Dialogs.Shown[Before].Text.startsWith(Replace))
        ++Before;
    Dialogs.Shown.clear();
    // Each message shown uses up one answer, notices included, so the Yes for the question must
    // come after one for each message before it. With two messages ahead, Before is 2 and three
    // answers are queued. Before has to be counted from the last pass, before Shown is cleared.
    Dialogs.Answers = QList<bool>(Before + 1, true);
    ASSERT_TRUE(Convert(Card, 1, 0, Err)) << Err.toStdString();
    EXPECT_EQ(Asked(), 1);
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")).last().second, QStringLiteral("Promo"));
    // Promo-2 still holds the card's picture from the passes answered No, so equal bytes prove
    // that Promo was replaced with that picture.
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/Promo.PNG")),
              ReadTestFile(AdsSrcDir + QStringLiteral("/Promo-2.PNG")));
}

TEST_F(ConvertSiteTest, UnreadableOldTablesAreRebuiltFromTheCardsFiles) {
    const QString Card = Fixture.Root.filePath(QStringLiteral("old-damaged"));
    WriteTestFile(Card + QStringLiteral("/ID.TXT"), "X\r\nY\r\n");
    // Two kinds of damage are covered: this table begins properly but lacks its last 20 bytes,
    // while the floor table below was never in the expected layout.
    QByteArray Truncated = BuildAdt({{QStringLiteral("FileName"), 4, 30}},
                                    {{QStringLiteral("One.bmp")}, {QStringLiteral("Two.bmp")}});
    Truncated.chop(20);
    WriteTestFile(Card + QStringLiteral("/AD_Table.adt"), Truncated);
    WriteTestFile(Card + QStringLiteral("/Floor_Pos.adt"), "an older engine's own format");
    for (int I : {1, 2, 3})
        ASSERT_TRUE(
            WritePicture(Card + QStringLiteral("/VIDEO.ADS/C00%1.SZZ").arg(I), 8, 8, 0xFF112233));
    // There are five messages, with gaps in their numbers. The rebuilt list of stops must have
    // five rows; the high numbers 100 and 101 must not stretch it to 101.
    for (const char *F : {"F001.WAV", "F002.WAV", "F005.WAV", "F100.WAV", "F101.WAV"})
        WriteTestFile(Card + QStringLiteral("/PROMPTS.FLR/") + QLatin1String(F), "RIFF");
    QString Err;
    ASSERT_TRUE(Convert(Card, 1, 0, Err)) << Err.toStdString();
    const QString Car = CarFolder(Site, 1, 0);
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")).size(), 3);
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/pis1.abs")).size(), 5);
    const QStringList Texts = Dialogs.Texts();
    // The texts are joined so that contains looks for a part of a message. On the list itself it
    // would demand a whole message equal to the constant.
    EXPECT_TRUE(Texts.join(QLatin1Char('|')).contains(ConvertText::AdTableProblem));
    EXPECT_TRUE(Texts.join(QLatin1Char('|')).contains(ConvertText::PITableProblem));
}

TEST_F(ConvertSiteTest, ProfileCardComesBackUnchangedAndDamagedListsAreRebuilt) {
    // The car as the window leaves it, written to a card image.
    const QString Car = CarFolder(Site, 1, 0);
    QString Err;
    TLanternRecords R;
    ASSERT_TRUE(R.ReadSUs(Car, false, Err));
    R.SU4.RingDelay = 6;
    // Gives the car four advertisements, which is why the card's folders later yield four rows
    // when the list has to be rebuilt.
    R.SU4.SU_AD_MAX = 4;
    R.IDR.SetCar(Site);
    R.IDR.SetCity(QStringLiteral("5 Elm Street"));
    ASSERT_TRUE(R.WriteSUs(Car, Err));
    ASSERT_TRUE(Data.LoadADs(Car, Err));
    // A field is changed in a fixed order: Locate selects the row, Edit opens it, SetFieldValue
    // sets the value and Post stores it. Each step is asserted, since a missed Locate would
    // otherwise change the wrong row.
    ASSERT_TRUE(Data.ADs1.Locate(QStringLiteral("IDX"), 2));
    ASSERT_TRUE(Data.ADs1.Edit());
    ASSERT_TRUE(Data.ADs1.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("07"), Err));
    ASSERT_TRUE(Data.ADs1.Post(Err));
    ASSERT_TRUE(Data.LoadPIs(Car, Err));
    ASSERT_TRUE(Data.PIs1.Locate(QStringLiteral("IDX"), 3));
    ASSERT_TRUE(Data.PIs1.Edit());
    ASSERT_TRUE(Data.PIs1.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("X01_Lobby"), Err));
    ASSERT_TRUE(Data.PIs1.Post(Err));
    // Not a complete WAV file, and the logo below is only 40 by 30. On a new-format card both must
    // come back byte for byte, neither trimmed nor resized as an old card's files are.
    WriteTestFile(Car + QStringLiteral("/S033.WAV"), "RIFF-my-location");
    ASSERT_TRUE(WriteSourcePng(Car + QStringLiteral("/I001.PNG"), 40, 30, 0xFF804020u));
    const QString Image = Fixture.Root.filePath(QStringLiteral("card.img"));
    ASSERT_NO_FATAL_FAILURE(WriteProfileCard(Image, R));
    // Read after the card write, so the expected bytes are those of the car as that write left it.
    QMap<QString, QByteArray> Files;
    for (const char *Name :
         {"ID.DAT", "SETUP.CFG", "SETUP.DAT", "SETUP2.DAT", "S033.WAV", "I001.PNG"})
        Files.insert(QLatin1String(Name),
                     ReadTestFile(Car + QLatin1Char('/') + QLatin1String(Name)));
    const TRows Ads = SlotRows(Car + QStringLiteral("/ads1.abs"));
    const TRows PIs = SlotRows(Car + QStringLiteral("/pis1.abs"));
    const QByteArray ImageBytes = ReadTestFile(Image);

    // A fresh store: the same site and group, nothing else.
    ASSERT_TRUE(Tree.EraseAllSites(Err)) << Err.toStdString();
    // With the old store erased, the files compared below can only have come from the card.
    ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
    ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1);
    auto Reader = TCardVolume::Open(Image, Err);
    QString Root;
    ASSERT_TRUE(Reader && Reader->ReadableRoot(Root, Err)) << Err.toStdString();
    ASSERT_TRUE(Convert(Root, 1, 0, Err)) << Err.toStdString();
    EXPECT_EQ(Result.Kind, TCardKind::NewFormat);
    for (auto It = Files.cbegin(); It != Files.cend(); ++It)
        EXPECT_EQ(ReadTestFile(Car + QLatin1Char('/') + It.key()), It.value())
            << It.key().toStdString();
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")), Ads);
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/pis1.abs")), PIs);
    // "07" and the empty names are standard, so the import adds nothing to the advertisement
    // library.
    EXPECT_TRUE(Result.NewAds.isEmpty());
    EXPECT_EQ(ReadTestFile(Image), ImageBytes); // the card is only read

    // The same card with a damaged AD list and no PI list: both rebuilt from its folders, one
    // row per advertisement (C001-C004, not the blank C000) and per stop picture set.
    WriteTestFile(Root + QStringLiteral("/ads1.abs"), "not a table");
    // The lists are damaged in the readable folder, after the image itself was compared, so this
    // part does not disturb the check that the card is only read.
    QFile::remove(Root + QStringLiteral("/pis1.abs"));
    Dialogs.Shown.clear();
    ASSERT_TRUE(Convert(Root, 1, 0, Err)) << Err.toStdString();
    EXPECT_EQ(Result.ADs, 4);
    EXPECT_EQ(Result.Stops, 10);
    // The names were kept only in the list, so a rebuilt one starts with the made-up name "New Ad
    // 01".
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")).first(),
              (QPair<int, QString>{1, QStringLiteral("New Ad 01")}));
    EXPECT_TRUE(Dialogs.Texts().contains(ConvertText::AdListMissing));
    EXPECT_TRUE(Dialogs.Texts().contains(ConvertText::PIListMissing));
}

// What a conversion leaves: the site's files, the advertisement library, the result and the
// messages shown.
struct TConverted {
    bool Ok = false;
    QString Err;
    QMap<QString, QByteArray> SiteFiles, Library;
    int Kind = 0, Car = 0, ADs = 0, Stops = 0;
    QStringList NewAds, Messages;
    // The defaulted comparison covers each field, Err and Messages included, so a field added
    // later is compared without further work.
    bool operator==(const TConverted &) const = default;
};

TEST_F(ConvertSiteTest, CardReadInPlaceGivesWhatItsCopyGives) {
    // A profile card with a numbered, a custom and a standard advertisement; the same card
    // without its lists (rebuilt from its folders); an older unit's card.
    const QString Car = CarFolder(Site, 1, 0);
    QString Err;
    TLanternRecords R;
    ASSERT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString();
    // Three rows give one of each sort: "07" in row 1, Promo in row 2, and row 3 left as it was.
    R.SU4.SU_AD_MAX = 3;
    R.IDR.SetCar(Site);
    ASSERT_TRUE(R.WriteSUs(Car, Err));
    // Put into the library before the card is written, so that the name Promo set in the list
    // below stands for an existing picture.
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Promo.PNG"), 60, 50, 0xFF2040F0u));
    ASSERT_TRUE(Data.LoadADs(Car, Err)) << Err.toStdString();
    for (const auto &[Idx, Name] : {std::pair{1, "07"}, std::pair{2, "Promo"}}) {
        ASSERT_TRUE(Data.ADs1.Locate(QStringLiteral("IDX"), Idx));
        ASSERT_TRUE(Data.ADs1.Edit());
        ASSERT_TRUE(Data.ADs1.SetFieldValue(QStringLiteral("NAME"), QLatin1String(Name), Err));
        ASSERT_TRUE(Data.ADs1.Post(Err));
    }
    WriteTestFile(Car + QStringLiteral("/S033.WAV"), "RIFF-my-location");
    const QString Profile = Fixture.Root.filePath(QStringLiteral("profile.img"));
    ASSERT_NO_FATAL_FAILURE(WriteProfileCard(Profile, R));
    const QString NoLists = Fixture.Root.filePath(QStringLiteral("no-lists.img"));
    {
        auto Card = TCardVolume::Open(Profile, Err);
        QString Root;
        ASSERT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
        // Removed from the readable folder, not from the first image; the second image is then
        // built from what remains, and Profile still has its lists.
        QFile::remove(Root + QStringLiteral("/ads1.abs"));
        QFile::remove(Root + QStringLiteral("/pis1.abs"));
        ASSERT_TRUE(WriteCardImage(Root, NoLists, Err)) << Err.toStdString();
    }
    const QString OldFolder = Fixture.Root.filePath(QStringLiteral("old"));
    WriteTestFile(OldFolder + QStringLiteral("/ID.TXT"),
                  "OLD\r\nTX-1\r\n\r\n1 Elm Street\r\n2\r\n");
    TSetUp Old = SetUpFromSetUp4(TLanternRecords().SU4);
    // The card's own car number is 2 although the conversion asks for car 0, so this card also
    // covers an import that ends in another car.
    Old.SU_ExNo = 2;
    Old.SU_AD_MAX = 2;
    WriteTestFile(OldFolder + QStringLiteral("/SETUP.DAT"), Old.ToBytes());
    WriteTestFile(OldFolder + QStringLiteral("/AD_Table.adt"),
                  BuildAdt({{QStringLiteral("Pos"), 11, 4}, {QStringLiteral("FileName"), 4, 30}},
                           {{1, QStringLiteral("Two.bmp")}, {2, QStringLiteral("Lobby Ad.bmp")}}));
    WriteTestFile(OldFolder + QStringLiteral("/Floor_Pos.adt"),
                  BuildAdt({{QStringLiteral("Stop No"), 12, 2}, {QStringLiteral("Display"), 4, 10}},
                           {{1, QStringLiteral("3")}, {2, QStringLiteral("x01_lobby")}}));
    ASSERT_TRUE(
        WritePicture(OldFolder + QStringLiteral("/VIDEO.SYS/I001.SZZ"), 150, 110, 0xFF3366CC));
    // Folder and file name are in lower case here, unlike VIDEO.SYS above, so both ways of reading
    // must find them whatever the case.
    ASSERT_TRUE(
        WritePicture(OldFolder + QStringLiteral("/video.ads/c002.szz"), 100, 80, 0xFF00AA00));
    WriteTestFile(OldFolder + QStringLiteral("/PROMPTS.SYS/S033.WAV"), "RIFF\x04\0\0\0WAVE");
    const QString OldCard = Fixture.Root.filePath(QStringLiteral("old.img"));
    ASSERT_TRUE(WriteCardImage(OldFolder, OldCard, Err)) << Err.toStdString();

    // Taken after Promo.PNG was added, so that picture survives the clean-up between runs and only
    // files added by a conversion are removed.
    const QStringList Library = QDir(AdsSrcDir).entryList(QDir::Files);
    const auto Staging = [] {
        return QDir(QDir::tempPath())
            .entryList({QStringLiteral("plv-card-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // One conversion into a fresh store, from the card's copy or from the card itself.
    const auto ConvertImage = [&](const QString &Image, bool InPlace) {
        // The lambda returns a value, so ASSERT macros can't be used inside it. Failures are
        // recorded with EXPECT, and Ok tells the caller whether to go on.
        TConverted Out;
        QString Ignored;
        EXPECT_TRUE(Tree.EraseAllSites(Ignored));
        EXPECT_TRUE(Tree.CreateSite(Site, Ignored));
        EXPECT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Ignored), 1);
        // A picture left by the previous run would meet the next one as an existing name and could
        // change its names and messages, so each run must start with the same library.
        for (const QString &File : QDir(AdsSrcDir).entryList(QDir::Files))
            if (!Library.contains(File))
                QFile::remove(AdsSrcDir + QLatin1Char('/') + File);
        Dialogs.Shown.clear();
        Dialogs.Answers.clear();
        const QByteArray Before = ReadTestFile(Image);
        // Compared before and after, not with an empty list, so staging folders that were already
        // there don't matter.
        const QStringList StagedBefore = Staging();
        auto Card = TCardVolume::Open(Image, Out.Err);
        EXPECT_TRUE(Card) << Out.Err.toStdString();
        if (!Card)
            return Out;
        if (InPlace) {
            // Convert gets only a plain pointer to this reader, so it must live until the
            // conversion has returned. The root is passed empty, as the files come from the
            // reader.
            const std::unique_ptr<TCardReader> Files = Card->Reader(Out.Err);
            EXPECT_TRUE(Files) << Out.Err.toStdString();
            EXPECT_EQ(Staging(), StagedBefore); // nothing was copied out
            Out.Ok = Files && Convert(QString(), 1, 0, Out.Err, Files.get());
        } else {
            QString Root;
            EXPECT_TRUE(Card->ReadableRoot(Root, Out.Err)) << Out.Err.toStdString();
            Out.Ok = Convert(Root, 1, 0, Out.Err);
        }
        EXPECT_EQ(ReadTestFile(Image), Before); // the card is only read
        Out.SiteFiles = TreeHashes(SitesDir + QLatin1Char('/') + Site);
        Out.Library = TreeHashes(AdsSrcDir);
        Out.Kind = int(Result.Kind);
        Out.Car = Result.Car;
        Out.ADs = Result.ADs;
        Out.Stops = Result.Stops;
        Out.NewAds = Result.NewAds;
        Out.Messages = Dialogs.Texts();
        return Out;
    };
    const struct {
        const char *Name;
        QString Image;
        TCardKind Kind;
        int Car;
    } Cards[] = {{"profile card", Profile, TCardKind::NewFormat, 0},
                 {"card without its lists", NoLists, TCardKind::NewFormat, 0},
                 {"older unit's card", OldCard, TCardKind::OldFormat, 2}};
    for (const auto &C : Cards) {
        SCOPED_TRACE(C.Name);
        // The copied run is checked by itself first. Two runs that failed in the same way, or
        // found no advertisements or stops, would otherwise compare as equal.
        const TConverted Copied = ConvertImage(C.Image, false);
        ASSERT_TRUE(Copied.Ok) << Copied.Err.toStdString();
        EXPECT_EQ(Copied.Kind, int(C.Kind));
        EXPECT_EQ(Copied.Car, C.Car);
        EXPECT_GT(Copied.ADs, 0);
        EXPECT_GT(Copied.Stops, 0);
        const TConverted Read = ConvertImage(C.Image, true);
        EXPECT_TRUE(Read == Copied);
        // Already covered by the comparison above; repeated part by part so that a failure shows
        // which one differs.
        EXPECT_EQ(Read.SiteFiles, Copied.SiteFiles);
        EXPECT_EQ(Read.Library, Copied.Library);
        EXPECT_EQ(Read.Messages, Copied.Messages);
    }
}

TEST_F(ConvertSiteTest, CarNumberOfTheCardDecidesTheCar) {
    QString Err;
    // A card of car 3 into the stand-alone car of a new group: cars 1 (moved from 0), 2 and 3.
    ASSERT_TRUE(Convert(RecordsCard(3), 1, 0, Err)) << Err.toStdString();
    EXPECT_EQ(Result.Car, 3);
    EXPECT_EQ(Cars(1), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(Dialogs.Texts().contains(QStringLiteral("Changing the CAR\r\nnumber to > 3.")));
    TLanternRecords R;
    ASSERT_TRUE(R.ReadSUs(CarFolder(Site, 1, 3), false, Err));
    // The serial number follows the car the card ended in, 3, not the car 0 that was asked for.
    EXPECT_EQ(UnpackSN(R.SU4.SN), QStringLiteral("G01_C3"));
    EXPECT_EQ(R.SU4.SU_ExNo, 3);

    // A stand-alone card: asked first; No leaves every car as it was.
    const auto Before = TreeHashes(SitesDir + QLatin1Char('/') + Site + QStringLiteral("/1"));
    Dialogs.Answers = {true, false}; // the car number notice, then the question
    EXPECT_FALSE(Convert(RecordsCard(0), 1, 2, Err));
    // A declined question returns false with an empty Err, while a real failure fills it. Callers
    // need both to tell the two apart.
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Text, ConvertText::StandAloneQuestion);
    EXPECT_EQ(Cars(1), (QList<int>{1, 2, 3}));
    EXPECT_EQ(TreeHashes(SitesDir + QLatin1Char('/') + Site + QStringLiteral("/1")), Before);
    Dialogs.Answers = {true, true};
    // After Yes the stand-alone car replaces cars 1, 2 and 3, and the result names car 0, not the
    // car 2 that was asked for.
    ASSERT_TRUE(Convert(RecordsCard(0), 1, 2, Err)) << Err.toStdString();
    EXPECT_EQ(Cars(1), QList<int>{0});
    EXPECT_EQ(Result.Car, 0);
}

// A card that stops the conversion half way (its records are taken, its logo is damaged): the
// stand-alone car keeps its own settings and message, byte for byte, and nothing is left beside
// the sites. The conversion used to write into the car itself, emptied first for a stand-alone
// card, so a failure left it cleared or half the card's.
TEST_F(ConvertSiteTest, AConversionStoppedHalfWayLeavesTheCarAsItWas) {
    QString Err;
    const QString Car = CarFolder(Site, 1, 0);
    ASSERT_TRUE(Tree.ChooseCar(Site, 1, 0, Err)) << Err.toStdString();
    TLanternRecords Own;
    ASSERT_TRUE(Own.ReadSUs(Car, false, Err)) << Err.toStdString();
    // The delay and the message below belong to this car alone, so a conversion that wrote any of
    // its own settings or its message into the car would change the hashes.
    Own.SU4.RingDelay = 7;
    ASSERT_TRUE(Own.WriteSUs(Car, Err)) << Err.toStdString();
    WriteTestFile(Car + QStringLiteral("/S033.WAV"), "the car's own message");
    // The tables are let go before the hashes are taken, so the comparison starts from files no
    // longer held open by this test.
    ReleaseTables();
    const auto Before = TreeHashes(Car);

    const QString Card = RecordsCard(0);
    WriteTestFile(Card + QStringLiteral("/VIDEO.SYS/I001.SZZ"), "not a picture");
    WriteTestFile(Card + QStringLiteral("/PROMPTS.SYS/S033.WAV"), "the card's message");
    EXPECT_FALSE(Convert(Card, 1, 0, Err));
    EXPECT_TRUE(Err.startsWith(QStringLiteral("Logo PNG Error"))) << Err.toStdString();
    EXPECT_EQ(TreeHashes(Car), Before);
    // The staging names begin with a dot, so without QDir::Hidden the listing would be empty even
    // if a folder had been left behind.
    EXPECT_TRUE(QDir(SitesDir)
                    .entryList({QStringLiteral(".cardimport-*")},
                               QDir::AllEntries | QDir::Hidden | QDir::System)
                    .isEmpty());

    // The same card with a sound logo goes in whole.
    QFile::remove(Card + QStringLiteral("/VIDEO.SYS/I001.SZZ"));
    ASSERT_TRUE(Convert(Card, 1, 0, Err)) << Err.toStdString();
    // The car's own message is now gone, which shows that the earlier failure came from the logo
    // alone.
    EXPECT_EQ(ReadTestFile(Car + QStringLiteral("/S033.WAV")), "the card's message");
    EXPECT_TRUE(QDir(SitesDir)
                    .entryList({QStringLiteral(".cardimport-*")},
                               QDir::AllEntries | QDir::Hidden | QDir::System)
                    .isEmpty());
}

// Records the notices apart: a notice asks nothing, so a window shows it without waiting.
class TNoticeDialogs : public TScriptedDialogs {
public:
    void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                    int Seconds) override {
        // Kept here and then passed on to the base class, so notices are also handled as the other
        // scripted messages are.
        Notices.append(Text);
        TScriptedDialogs::ShowNotice(Text, Alignment, Kind, Seconds);
    }
    QStringList Notices;
};

TEST_F(ConvertSiteTest, InformationOnTheWayIsANoticeNotAQuestion) {
    TNoticeDialogs Notices;
    QString Err;
    ASSERT_TRUE(Convert(RecordsCard(2), 1, 0, Err)) << Err.toStdString();
    // The whole list is compared, so order and number count too: the car number comes first, then
    // one notice for each of the two lists that a records-only card lacks.
    EXPECT_EQ(Notices.Notices,
              (QStringList{QStringLiteral("Changing the CAR\r\nnumber to > 2."),
                           ConvertText::AdListMissing, ConvertText::PIListMissing}));
    EXPECT_TRUE(std::all_of(Notices.Shown.begin(), Notices.Shown.end(),
                            [](const TShownMsg &M) { return M.Kind == mkInformation; }));
}

TEST_F(ConvertSiteTest, QuickImportStartsFromAnEmptyScratchSite) {
    QString Err;
    // The second pass is the one that matters: it finds the site and the LEFTOVER.TXT of the
    // first, and PrepareQuickImport must clear both car and file.
    for (int Pass = 0; Pass < 2; ++Pass) {
        ASSERT_TRUE(PrepareQuickImport(Data, Err)) << Err.toStdString();
        Site = QuickImportSite;
        EXPECT_EQ(Cars(1), QList<int>{0});
        EXPECT_FALSE(QFileInfo::exists(CarFolder(Site, 1, 0) + QStringLiteral("/LEFTOVER.TXT")));
        ASSERT_TRUE(Convert(RecordsCard(0), 1, 0, Err)) << Err.toStdString();
        // The same kind of card counts as NewFormat elsewhere; here the scratch site makes it a
        // QuickImport.
        EXPECT_EQ(Result.Kind, TCardKind::QuickImport);
        WriteTestFile(CarFolder(Site, 1, 0) + QStringLiteral("/LEFTOVER.TXT"), "x");
    }
    EXPECT_TRUE(Data.Sites1.Locate(QStringLiteral("NAME"), QuickImportSite));
    // Still one group after two passes, so preparing again does not add another.
    EXPECT_EQ(Data.Sites1.AsInteger(QStringLiteral("GROUPS")), 1);
}
