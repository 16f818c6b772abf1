// Lantern and refuge cards read back by the card viewer: a card written from a car shows what
// the car's preview shows, and damaged cards are drawn with markers and named.
#include "viewer/CardView.h"

#include "common/PCommon.h"
#include "lantern/CardWriter.h"
#include "lantern/LanternModels.h"
#include "lantern/Preview.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"
#include "refuge/RefugeRecords.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exit stays -1 unless the program ended normally, so a crash is never read as an ordinary exit
// code.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

TRun Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL),
            QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR)} + Args);
    P.waitForFinished(120000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

// Copies a folder tree (a card's files) so that each case damages its own copy.
void CopyTree(const QString &From, const QString &To) {
    // Qt reads an empty path as the current folder. Write can end up with an empty root when the
    // card is not readable, and this stops the copy from running over the working folder.
    ASSERT_FALSE(From.isEmpty());
    // Clearing the target first matters twice: files damaged by the previous case must not
    // survive, and QFile::copy would not overwrite them.
    QDir(To).removeRecursively();
    // Only files are visited; their parent folders are made on the way, so an empty folder is not
    // carried over.
    QDirIterator It(From, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString File = It.next();
        const QString Target = To + QLatin1Char('/') + QDir(From).relativeFilePath(File);
        QDir().mkpath(QFileInfo(Target).path());
        QFile::copy(File, Target);
    }
}

// The marker's frame runs along the left edge of a marked area.
bool MarkedAt(const QImage &Screen, int X, int Y) {
    const QRgb P = Screen.pixel(X, Y);
    return qRed(P) > 200 && qGreen(P) < 100 && qBlue(P) < 100;
}

// SetUp creates a site with group 1 and one source picture per stop and direction. Each gets its
// own colour: for stop 3 and "_U", red is 60, green is the code of the letter U and blue is 0x40.
// Write then makes a card image from car 0 and returns a folder with its files, which the tests
// open in TCardView.
class LanternCardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        // The returned number matters: Write addresses this group as 1.
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
        // Every stop and every advertisement of its own colour, so that a stop drawn from
        // another stop's pictures shows.
        for (int Stop = 1; Stop <= 10; ++Stop)
            for (const char *Dir : {"_D", "_U", "_B"})
                ASSERT_TRUE(WriteSourcePng(FloorsSrcDir + QLatin1Char('/') + TwoDigits(Stop) +
                                               QLatin1String(Dir) + QStringLiteral(".PNG"),
                                           9, 16,
                                           0xC0000000u | unsigned(Stop * 20) << 16 |
                                               unsigned(Dir[1]) << 8 | 0x40u));
    }

    // Writes car 0 of group 1 after Adjust changed its records; returns the card's files.
    QString Write(const std::function<void(TSetUp4 &)> &Adjust) {
        TLanternRecords R;
        R.CurGroup = 1;
        const QString Car = CarFolder(Site, 1, 0);
        QString Err;
        EXPECT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString();
        Adjust(R.SU4);
        // Kept for the tests, which build their preview from exactly the settings that went onto
        // the card.
        SU4 = R.SU4;
        Dialogs.Answers = {true}; // the model confirmation
        // Each card its own image: one read back never meets the files of the one before.
        Image = Fixture.Root.filePath(QStringLiteral("card-%1.img").arg(++Cards));
        auto Card = TCardVolume::Open(Image, Err);
        EXPECT_TRUE(Card) << Err.toStdString();
        if (!Card)
            return {};
        // 48 MiB. The writer gets the same figure as its SizeHint below, so the two have to be
        // changed together.
        Card->SetImageSize(48LL * 1024 * 1024);
        TLanternCardWriter Writer;
        Writer.SizeHint = 48LL * 1024 * 1024;
        // The job holds a pointer to R, so R must live until WriteProfile returns.
        TProfileJob Job{Site, 1, QStringLiteral("Lobby"), 0, &R};
        EXPECT_TRUE(Writer.WriteProfile(*Card, Job, nullptr, Err))
            << Err.toStdString() << Writer.Missing.join('|').toStdString();
        // The image is opened again for reading, so the test sees what was stored in it and not
        // the state of the writing volume.
        auto Reader = TCardVolume::Open(Image, Err);
        QString Root;
        EXPECT_TRUE(Reader && Reader->ReadableRoot(Root, Err)) << Err.toStdString();
        // The reader's folder goes with the volume: the test keeps its own copy.
        const QString Copy = Fixture.Root.filePath(QStringLiteral("card-files"));
        CopyTree(Root, Copy);
        // Every call fills the same folder, so a returned path shows the latest card only; the
        // next Write replaces its files.
        return Copy;
    }

    TLanternFixture Fixture;
    TDM Data;
    // Built from Data, which is therefore declared before it: members are initialised in the order
    // of declaration.
    TSiteTree Tree{Data};
    QString Site = QStringLiteral("Grand Hotel");
    TSetUp4 SU4;
    QString Image; // the last card written
    int Cards = 0;
    TScriptedDialogs Dialogs;
};

TEST_F(LanternCardViewTest, EveryStopShowsWhatThePreviewOfItsCarShows) {
    // The rows vary the model, the 10-inch flag, the clock and the glow colour, since the choice
    // of files and the layout depend on them.
    const struct {
        int Model;
        bool Use10, Clock;
        int Glow;
    } Layouts[] = {{lmWQZ3, false, false, 0}, {lmWQZ3, false, true, 3}, {lmAC, false, true, 9},
                   {lmDC, false, false, 1},   {lmWQZ, false, false, 2}, {lmWQZ2, false, true, 4},
                   {lmTQN, false, false, 5},  {lmTQN, false, true, 6},  {lmTQN, true, true, 15}};
    for (const auto &L : Layouts) {
        SCOPED_TRACE(::testing::Message()
                     << "model " << L.Model << " 10-inch " << L.Use10 << " clock " << L.Clock);
        const QString Root = Write([&L](TSetUp4 &S) {
            // The record stores the model number plus one.
            S.HardwareVer = uint16_t(L.Model + 1);
            S.BackColorIdx = uint16_t(L.Glow);
            // 320 in the record has to come back as 8000 ms from AdMilliseconds below, so one unit
            // is 25 ms and 40 units make a second.
            S.SU_AD_TO = 8 * 40;
            SetFlagBit(S, &TSetUp4::SU_Flag1, SetupBits::ShowClock, L.Clock);
            SetFlagBit(S, &TSetUp4::AltFlags, SetupBits::Use10Inch, L.Use10);
        });
        TCardView View;
        View.Open(Root, LanternModelInfo(L.Model).VolumeLabel);
        ASSERT_EQ(View.Kind, TCardKind::Lantern);
        EXPECT_TRUE(View.Problems.isEmpty()) << View.Problems.join('|').toStdString();
        ASSERT_EQ(View.Stops, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(View.AdCount(), 4);
        EXPECT_EQ(View.AdMilliseconds(), 8000);

        // Uses the SU4 that Write has just stored, so it must come after Write in each round.
        const TCardContext C = CardContextOf(SU4, CarFolder(Site, 1, 0));
        const TPINames Names;
        for (int Stop : View.Stops)
            for (int Index : View.ScreensOfStop(Stop)) {
                const TCardScreen &S = View.Screens[Index];
                // Turn runs from 0 to 3 over the four advertisements, while the preview counts
                // them from 1. Stop 5 gives turn 1 and therefore advertisement 2.
                const int Turn = Stop % 4; // the advertisements take turns
                const TScreenPicture Card = View.Render(Index, Turn);
                EXPECT_TRUE(Card.Problems.isEmpty()) << Card.Problems.join('|').toStdString();
                bool Cleared = false;
                // The preview is composed from the car's source pictures, the card screen from the
                // converted files on the card. Comparing the two pixel by pixel covers writing and
                // reading at once.
                const TPreview Preview = ComposePreview(
                    C, {LogoPictureSource(C.CurPath),
                        PIPictureSource(Stop, QString(), Names, S.Direction, Cleared),
                        AdPictureSource(QString(), Turn + 1), L.Glow});
                ASSERT_TRUE(Preview.Errors.isEmpty()) << Preview.Errors.join('|').toStdString();
                ASSERT_EQ(Card.Picture.size(), QSize(640, 384));
                EXPECT_TRUE(Card.Picture == Preview.Screen) << S.Name.toStdString();
                // The file name is L, the direction digit and the stop in two digits: direction 1
                // and stop 5 give L105, as .PNG for the TQN model and .SZZ for the others.
                EXPECT_TRUE(Card.Files.contains(
                    QStringLiteral("VIDEO.FLR/L%1").arg(S.Direction) + TwoDigits(Stop) +
                    (C.TQN() ? QStringLiteral(".PNG") : QStringLiteral(".SZZ"))))
                    << Card.Files.join('|').toStdString();
                // Checked in both directions: the file has to be used with the clock on and must
                // not be used with it off.
                EXPECT_EQ(Card.Files.contains(QStringLiteral("VIDEO.3DT/3M12.SZZ")), L.Clock);
            }
        // Another stop's screen differs: the stops really come from their own files.
        EXPECT_FALSE(View.Render(0).Picture == View.Render(3).Picture);
    }
}

TEST_F(LanternCardViewTest, DamagedCardsAreDrawnWithMarkersAndNamed) {
    // This card stays intact; each case below damages a fresh copy of it.
    const QString Good = Write([](TSetUp4 &S) {
        S.HardwareVer = lmWQZ3 + 1;
        SetFlagBit(S, &TSetUp4::SU_Flag1, SetupBits::ShowClock, true);
    });
    const QString Copy = Fixture.Root.filePath(QStringLiteral("damaged"));
    const auto Truncate = [](const QString &File, int Bytes) {
        QFile F(File);
        // ReadWrite keeps the content, whereas opening with WriteOnly alone would empty the file
        // before resize could keep its first bytes.
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        ASSERT_TRUE(F.resize(Bytes));
    };
    const struct {
        const char *Case;
        std::function<void(const QString &Root)> Damage;
        QString Problem; // the start of the problem line
        QString Screen;  // the screen that shows it
        // A negative x means that no marker is looked for; the case of the missing glyph uses it.
        QPoint Marker;   // a point of the marker's frame
    } Cases[] = {
        {"missing L005", [](const QString &R) { QFile::remove(R + "/VIDEO.FLR/L005.SZZ"); },
         QStringLiteral("VIDEO.FLR/L005.SZZ is missing"), QStringLiteral("stop-05-down"),
         QPoint(2, 200)},
        {"truncated L103", [&](const QString &R) { Truncate(R + "/VIDEO.FLR/L103.SZZ", 1001); },
         QStringLiteral("VIDEO.FLR/L103.SZZ is damaged: 1001 bytes"), QStringLiteral("stop-03-up"),
         QPoint(2, 200)},
        {"header only", [&](const QString &R) { Truncate(R + "/VIDEO.ADS/C001.SZZ", 3); },
         QStringLiteral("VIDEO.ADS/C001.SZZ is damaged: the file is shorter than its header"),
         QStringLiteral("stop-01-down"), QPoint(152, 100)},
        {"missing glyph", [](const QString &R) { QFile::remove(R + "/VIDEO.3DT/3N30.SZZ"); },
         QStringLiteral("VIDEO.3DT/3N30.SZZ is missing"), QStringLiteral("stop-02-eoc"),
         QPoint(-1, -1)},
        {"setup record of the wrong size",
         [&](const QString &R) { Truncate(R + "/SETUP.CFG", 300); },
         QStringLiteral("SETUP.CFG is damaged: 300 bytes where the settings record takes 512"),
         QStringLiteral("stop-07-up"), QPoint(320, 2)},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.Case);
        CopyTree(Good, Copy);
        K.Damage(Copy);
        TCardView View;
        View.Open(Copy);
        ASSERT_EQ(View.Kind, TCardKind::Lantern);
        ASSERT_EQ(View.Stops.size(), 10); // a stop with a missing picture is still listed
        const QList<TScreenPicture> All = View.RenderAll();
        const QStringList Problems = View.AllProblems(All);
        // However many of the 30 screens use the damaged file, the combined list names it once,
        // and nothing else may be reported.
        ASSERT_EQ(Problems.size(), 1) << Problems.join('|').toStdString();
        EXPECT_TRUE(Problems[0].startsWith(K.Problem)) << Problems[0].toStdString();
        // RenderAll returns its pictures in the order of Screens, so one index serves both lists.
        for (int I = 0; I < View.Screens.size(); ++I)
            if (View.Screens[I].Name == K.Screen) {
                EXPECT_FALSE(All[I].Problems.isEmpty());
                if (K.Marker.x() >= 0) {
                    EXPECT_TRUE(MarkedAt(All[I].Picture, K.Marker.x(), K.Marker.y()));
                }
            }
        // The damage shows only where the file is used.
        if (K.Screen == QStringLiteral("stop-05-down")) {
            // Screen 0 belongs to stop 1, which has its own floor picture and must stay free of
            // problems.
            EXPECT_TRUE(All[0].Problems.isEmpty());
        }
    }

    // An empty card: one marked screen saying what it lacks.
    const QString Empty = Fixture.Root.filePath(QStringLiteral("empty"));
    QDir().mkpath(Empty);
    TCardView View;
    View.Open(Empty);
    EXPECT_EQ(View.Kind, TCardKind::None);
    // A folder without card files still yields a screen, so a caller always has something to draw.
    ASSERT_EQ(View.Screens.size(), 1);
    const TScreenPicture P = View.Render(0);
    EXPECT_TRUE(MarkedAt(P.Picture, 2, 200));
    EXPECT_TRUE(View.AllProblems({P}).join('|').contains(QStringLiteral("SETUP.CFG is missing")));
}

TEST_F(LanternCardViewTest, PlvRendersEveryScreenAndNamesWhatIsMissing) {
    const QString Root = Write([](TSetUp4 &S) { S.HardwareVer = lmWQZ3 + 1; });
    const QString Out = Fixture.Root.filePath(QStringLiteral("out"));
    TRun R = Plv({QStringLiteral("card"), QStringLiteral("render"), Root, QStringLiteral("--out"),
                  Out, QStringLiteral("--json")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    const QJsonObject Doc = QJsonDocument::fromJson(R.Out).object();
    EXPECT_EQ(Doc.value(QStringLiteral("Kind")).toString(), QStringLiteral("lantern"));
    const QJsonArray Screens = Doc.value(QStringLiteral("Screens")).toArray();
    // Ten stops with three screens each: down, up and eoc.
    ASSERT_EQ(Screens.size(), 30);
    // Stop 5 begins at index (5 - 1) * 3 = 12 with its down screen, so 13 is the up screen.
    const QJsonObject Up5 = Screens[13].toObject();
    EXPECT_EQ(Up5.value(QStringLiteral("Picture")).toString(), QStringLiteral("stop-05-up.png"));
    EXPECT_TRUE(Up5.value(QStringLiteral("CardFiles"))
                    .toArray()
                    .contains(QStringLiteral("VIDEO.FLR/L105.SZZ")));
    // A QImage is null when its file is missing or cannot be decoded, so this checks both at once.
    for (const char *Name : {"stop-01-down.png", "stop-05-up.png", "stop-10-eoc.png", "index.png"})
        EXPECT_FALSE(QImage(Out + QLatin1Char('/') + QLatin1String(Name)).isNull()) << Name;

    // The picture plv saved is the screen the viewer draws.
    TCardView View;
    View.Open(Root);
    // A PNG may load in another pixel format than the rendered picture has, and images of
    // different formats need not compare equal, so both are converted first.
    EXPECT_TRUE(
        QImage(Out + QStringLiteral("/stop-05-up.png")).convertToFormat(QImage::Format_RGB32) ==
        View.Render(13).Picture.convertToFormat(QImage::Format_RGB32));

    // Only the copied files lose this picture. The image itself stays complete, which is why the
    // last run on it must still exit with 0.
    QFile::remove(Root + QStringLiteral("/VIDEO.FLR/L005.SZZ"));
    R = Plv({QStringLiteral("card"), QStringLiteral("render"), Root, QStringLiteral("--out"), Out});
    // A missing picture makes the exit code 1 and is named on the error stream.
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("VIDEO.FLR/L005.SZZ is missing")) << R.Err.toStdString();
    // A card image is read through its volume.
    R = Plv(
        {QStringLiteral("card"), QStringLiteral("render"), Image, QStringLiteral("--out"), Out});
    EXPECT_EQ(R.Exit, 0) << R.Err.toStdString();
}

TEST(RefugeCardView, ListsTheSettingsAndThePromptOfTheStop) {
    QTemporaryDir Card;
    TRefugeRecords R;
    R.CurGroup = 3;
    R.SetStop(7);
    QString Err;
    ASSERT_TRUE(R.WriteSUs(Card.path(), Err)) << Err.toStdString();
    // The four bytes hold no sound at all; the test still expects no problem, so the prompt is
    // listed without its content being judged.
    WriteTestFile(Card.path() + QStringLiteral("/PROMPTS.FLR/F007.WAV"), "RIFF");
    TCardView View;
    View.Open(Card.path(), RefugeVolumeLabel);
    EXPECT_EQ(View.Kind, TCardKind::Refuge);
    EXPECT_TRUE(View.Problems.isEmpty()) << View.Problems.join('|').toStdString();
    EXPECT_TRUE(View.Listing.contains(QStringLiteral("Stop: 7")))
        << View.Listing.join('|').toStdString();
    ASSERT_EQ(View.Prompts.size(), 1);
    // The settings record and the file name F007 both stand for stop 7, and the prompt has to be
    // listed under it.
    EXPECT_EQ(View.Prompts[0].Stop, 7);
    EXPECT_EQ(View.Prompts[0].File, QStringLiteral("PROMPTS.FLR/F007.WAV"));
    // A refuge card has no pictures to draw, only the listing and the prompts.
    EXPECT_TRUE(View.Screens.isEmpty());
}

} // namespace
