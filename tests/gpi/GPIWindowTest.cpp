// The graphical PI window driven offscreen with scripted dialogs: what its controls write is
// checked with "plv gpi show", its card against the card plv writes, and cards from the field
// that must not end the program.
#include "GPIPlv.h"
#include "GPITestSupport.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/ui/ZR35SU.h"
#include "imaging/CardPicture.h"
#include "media/CardVolume.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WindowThreadHold.h"
#include "ui_ZR35Options.h"
#include "ui_ZR35Panels.h"
#include "ui_ZR35SU.h"
#include "ui_ZR35Stops.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

// Each test builds its own TZR35Setup on the shared Data member and queues the answers to the
// window's questions in Dialogs before the click that raises them. Results are read from disk
// through plv or from the card image, so a test sees what was stored and not only what the window
// holds.
class GPIWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        for (const QString &Folder : {GPICurrentDir, GPISitesDir})
            ClearFolder(Folder);
        MakeGPIWindowSources();
        ASSERT_TRUE(Work.isValid());
    }
    // The window is a local of the test body and is gone by now, so the tables are closed only
    // after their user.
    void TearDown() override { Data.CloseDBs(); }

    // Shows the profile last written to the working folder. Changes still held by an open window
    // may be missing, and the object is empty when plv fails.
    QJsonObject Profile() {
        return ShowJson(GPICurrentDir).object()[QStringLiteral("GPISU")].toObject();
    }

    QTemporaryDir Work;
    TDM Data;
    TScriptedDialogs Dialogs;
};

TEST_F(GPIWindow, OptionAndSleepClicksReachTheProfile) {
    TZR35Setup W(Data);
    auto *O = W.OptionsForm();
    auto *F = W.Form();
    // One step of the table: a click, the field it should change and the value expected after
    // masking.
    struct Case {
        const char *What;
        std::function<void()> Click;
        const char *Field;
        int Expected; // the field, masked
        int Mask = 0; // 0: the whole value
        QList<bool> Answers = {};
    };
    // The steps build on each other because one window keeps its profile throughout. "Sleep
    // enabled again" gets 5 because the step before set the time-out to 0, and the 6:30 start
    // reaches every day because "all days" was accepted just before. Changing the order changes
    // the expected values.
    const Case Cases[] = {
        {"arrows off", [&] { O->TravelArrows->click(); }, "SU_Flags1", 0, 0x0020},
        {"landing", [&] { O->ShowLanding->click(); }, "SU_Flags1", 0x0200, 0x0200},
        {"PI on fire service", [&] { O->PIOnFS->click(); }, "SU_Flags1", 0x0001, 0x0001},
        {"PI on out of service", [&] { O->PIOnOOS->click(); }, "SU_Flags1", 0x0002, 0x0002},
        {"PI on hospital", [&] { O->PIOnHS->click(); }, "SU_Flags1", 0x0004, 0x0004},
        {"PI on independent", [&] { O->PIOnIS->click(); }, "SU_Flags1", 0x0008, 0x0008},
        {"passing chime", [&] { O->CB_PC->click(); }, "SU_Flags1", 0x0800, 0x0800},
        {"door back", [&] { O->DoorPos->Button(1)->click(); }, "SU_Flags1", 0x0010, 0x0010},
        {"ignore system screens", [&] { O->CB_FS->click(); }, "SU_Flags1", 0x3000, 0x3000},
        {"door open messages", [&] { O->DDOMsg->click(); }, "Flags2", 1},
        {"sleep disabled", [&] { O->RG_Sleep->Button(0)->click(); }, "Timeout", 0},
        {"sleep enabled again", [&] { O->RG_Sleep->Button(1)->click(); }, "Timeout", 5},
        {"time-out 42", [&] { O->TimeOutEdit->setValue(42); }, "Timeout", 42},
        {"clock controlled", [&] { O->RG_Sleep->Button(2)->click(); }, "SU_Flags1", 0x0080, 0x0180},
        {"all days, declined", [&] { O->CB_Days->click(); }, "SU_Flags1", 0, 0x0400, {false}},
        {"all days", [&] { O->CB_Days->click(); }, "SU_Flags1", 0x0400, 0x0400, {true}},
        {"start 6:30 on every day", [&] { O->DateTimePicker1->setTime(QTime(6, 30)); },
         "Start_Minute", 30},
        {"model ZR-35",
         [&] {
             // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the
             // signal is sent by hand. The hall PI step does the same.
             F->ModelCombo->setCurrentIndex(0);
             emit F->ModelCombo->activated(0);
         },
         "SU_Flags1", 0x4000, 0xC000},
        {"hall PI 3",
         [&] {
             F->InstalledCombo->setCurrentIndex(3);
             emit F->InstalledCombo->activated(3);
         },
         "StopFloor", 3},
    };
    for (const Case &C : Cases) {
        W.show();
        Dialogs.Answers = C.Answers;
        C.Click();
        W.accept(); // the window saves its profile when it closes
        const QJsonObject S = Profile();
        ASSERT_FALSE(S.isEmpty()) << C.What;
        const QJsonValue V = S[QLatin1String(C.Field)];
        // For a field with one value per day the last day is checked. The start time was set
        // through a single picker, so finding 30 in element 6 shows that it was copied along.
        const int Value = V.isArray() ? V.toArray()[6].toInt() : V.toInt();
        EXPECT_EQ(C.Mask ? (Value & C.Mask) : Value, C.Expected) << C.What;
        // An answer left in the queue means that the expected question never came up.
        EXPECT_TRUE(Dialogs.Answers.isEmpty()) << C.What << ": every question was asked";
    }
    // The time-out never reaches the device as 0 while the display may sleep.
    EXPECT_EQ(Profile()[QStringLiteral("Timeout")].toInt(), 42);
    // The hour is checked on a day in the middle, as the table looked only at the minute of the
    // last day.
    EXPECT_EQ(Profile()[QStringLiteral("Start_Hour")].toArray()[3].toInt(), 6);
}

TEST_F(GPIWindow, StopSymbolsAndScreenshots) {
    TZR35Setup W(Data);
    W.resize(1180, 700);
    W.show();
    auto *S = W.StopsForm();
    QTableView *Grid = S->StopGrid;
    // Rows are addressed by stop number, so stop 50 is row 50, while Data counts from 0 and holds
    // stop 3 in Data[2].
    ASSERT_EQ(Grid->model()->rowCount(), 51);
    // Stop 3 shows "07", stop 7 its own number, stop 4 nothing.
    const std::tuple<int, int, int> Choices[] = {{3, 7, 7}, {7, 7, 0}, {4, 0, 255}, {5, 51, 101}};
    // Items 1 to 50 of the list are the numbered symbols and item 51 is the first extra one,
    // stored as 101. Choosing item 7 on stop 7 stores 0, the code for a stop's own number.
    for (const auto &[Stop, Item, Code] : Choices) {
        W.StopGridDblClick(Grid->model()->index(Stop, 1));
        // isVisibleTo asks about the combo box relative to the window, so the answer does not
        // depend on whether the window itself is on screen.
        ASSERT_TRUE(S->StopCombo->isVisibleTo(&W)) << Stop;
        S->StopCombo->setCurrentIndex(Item);
        emit S->StopCombo->activated(Item);
        EXPECT_FALSE(S->StopCombo->isVisibleTo(&W));
        EXPECT_EQ(W.Records().CrossData.Data[Stop - 1], Code) << Stop;
    }
    // The stop row shows its symbol over the background.
    W.StopGridCellClick(Grid->model()->index(3, 1));
    EXPECT_FALSE(S->PIImage->pixmap().isNull());
    // The horizontal preview is 592 x 355. After the vertical defaults are loaded below, the same
    // label must have the two sides swapped.
    EXPECT_EQ(S->BackImage->size(), QSize(592, 355));
    SaveScreenshot(&W, QStringLiteral("gpi-horizontal"));
    W.accept();
    const QJsonArray Cross =
        ShowJson(GPICurrentDir).object()[QStringLiteral("CrossData")].toArray();
    // Elements 2 and 3 are stops 3 and 4, read back from the file that accept wrote.
    EXPECT_EQ(Cross[2].toInt(), 7);
    EXPECT_EQ(Cross[3].toInt(), 255);

    // A vertical default profile.
    W.show();
    // The first answer confirms loading the defaults. The second chooses the orientation, where
    // false gives the vertical profile with flags 0x9020.
    Dialogs.Answers = {true, false};
    W.Form()->LoadDefsBtn->click();
    EXPECT_EQ(W.Records().GPISU.SU_Flags1, 0x9020);
    EXPECT_EQ(S->BackImage->size(), QSize(355, 592));
    W.StopGridCellClick(Grid->model()->index(2, 1));
    W.OptionsForm()->RG_Sleep->Button(2)->click();
    SaveScreenshot(&W, QStringLiteral("gpi-vertical"));
    W.Form()->PageControl1->setCurrentIndex(1);
    SaveScreenshot(&W, QStringLiteral("gpi-options"));
    W.accept();
}

TEST_F(GPIWindow, KeysOnAStopNameArePassedOnOnce) {
    TZR35Setup W(Data);
    W.show();
    auto *S = W.StopsForm();
    QTableView *Grid = S->StopGrid;
    const QModelIndex Name = Grid->model()->index(3, 1);
    // The key handling depends on the current cell, so the name cell of stop 3 is selected before
    // a key is sent to the grid.
    W.StopGridCellClick(Name);
    Grid->setFocus();
    // Enter opens the symbol list; a letter goes to it; neither loops back to the grid.
    QTest::keyClick(Grid, Qt::Key_Return);
    EXPECT_TRUE(S->StopCombo->isVisibleTo(&W));
    QTest::keyClick(S->StopCombo, Qt::Key_Return);
    // Return in the open list must be used up there. If it went on to the window, it could act on
    // the dialog as a whole.
    EXPECT_TRUE(W.isVisible());
    W.StopGridCellClick(Name);
    QTest::keyClick(Grid, Qt::Key_A);
    EXPECT_TRUE(W.isVisible());
    // Escape on the name closes the window, as in every other window.
    QTest::keyClick(Grid, Qt::Key_Escape);
    EXPECT_FALSE(W.isVisible());
    W.show();
    W.StopGridDblClick(Name);
    // Escape is tried from the open list too, where the combo box has the focus and not the grid.
    QTest::keyClick(S->StopCombo, Qt::Key_Escape);
    EXPECT_FALSE(W.isVisible());
}

TEST_F(GPIWindow, ChosenSymbolReachesTheCardWhenTheProgramEndsAfterTheChoice) {
    {
        // Held by pointer so that the window can be destroyed in mid-test without accept or
        // reject, which would give it a chance to save.
        auto W = std::make_unique<TZR35Setup>(Data);
        W->show();
        W->StopGridDblClick(W->StopsForm()->StopGrid->model()->index(3, 1));
        W->StopsForm()->StopCombo->setCurrentIndex(9);
        emit W->StopsForm()->StopCombo->activated(9);
        ASSERT_EQ(W->Records().CrossData.Data[2], 9);
        // The program ends here: the window is never closed, nothing more is saved.
        W.reset();
        // The tables are closed before plv starts, so plv works from what is on disk.
        Data.CloseDBs();
    }
    const QString Image = Work.path() + QStringLiteral("/after.img");
    const TPlvRun P = RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"),
                              Image, QStringLiteral("--size"), QStringLiteral("64")});
    ASSERT_EQ(P.Exit, 0) << P.Err.toStdString();
    QString Err, Root;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
    const QJsonObject OnCard = ShowJson(Root).object();
    // Element 2 is stop 3. The 9 can have come only from the working folder, so the choice was
    // stored when it was made and not when the window closed.
    EXPECT_EQ(OnCard[QStringLiteral("CrossData")].toArray()[2].toInt(), 9);
}

TEST_F(GPIWindow, DuringAWriteNothingOfTheCardIsOfferedAndClosingSaysWhyNot) {
    // A version of 0 is shown as N/A. The old value is kept and put back at the end because the
    // variable is global and later tests use it too.
    const double WasKP73 = std::exchange(FWVerKP73, 0.0);
    TZR35Setup W(Data);
    W.show();
    EXPECT_EQ(W.Form()->FirmwareLbl->text(), QStringLiteral("N/A"));
    QString Err;
    ASSERT_TRUE(
        W.Form()->GPISD->NewCardImage(Work.path() + QStringLiteral("/busy.img"), 32LL << 20, Err))
        << Err.toStdString();
    // The starting values are the failing ones, so the checks below cannot pass unless the handler
    // has run and overwritten them.
    bool Tried = false, EjectOffered = true, StillOpen = false;
    // Runs inside the click on WriteSDBtn, while the completion message is up and the write has
    // not yet returned. That is the moment at which ejecting and closing must both be refused.
    Dialogs.OnMessage = [&](const QString &Text) {
        if (Tried || !Text.startsWith(QStringLiteral("Write Process Completed!")))
            return;
        // Set before reject, because the refusal raises a message of its own and enters this
        // handler again.
        Tried = true;
        EjectOffered = W.Form()->GPISDEject->isEnabled();
        W.reject();
        StillOpen = W.isVisible();
    };
    Dialogs.Answers = {true};
    W.Form()->WriteSDBtn->click();
    // The handler refers to locals of this test, while Dialogs lives longer than they do, so it is
    // removed as soon as the click returns.
    Dialogs.OnMessage = nullptr;
    ASSERT_TRUE(Tried) << Dialogs.Texts().join('|').toStdString();
    EXPECT_FALSE(EjectOffered);
    EXPECT_TRUE(StillOpen);
    EXPECT_TRUE(Dialogs.Texts().join('|').contains(QStringLiteral("cannot close")))
        << Dialogs.Texts().join('|').toStdString();
    // With the write over, the window may close normally.
    W.accept();
    FWVerKP73 = WasKP73;
}

TEST_F(GPIWindow, WindowCardEqualsPlvCardAndReadsBack) {
    TZR35Setup W(Data);
    W.show();
    auto *O = W.OptionsForm();
    // A few settings, an address and one stop symbol are changed so that the comparison covers
    // more than a default profile.
    O->PIOnFS->click();
    O->ShowLanding->click();
    W.Form()->AddrEdit->setText(QStringLiteral("12 Main St"));
    W.StopGridDblClick(W.StopsForm()->StopGrid->model()->index(3, 1));
    W.StopsForm()->StopCombo->setCurrentIndex(9);
    emit W.StopsForm()->StopCombo->activated(9);

    const QString ImageA = Work.path() + QStringLiteral("/window.img");
    QString Err;
    // The size is in bytes, 64 << 20 being 67108864. Choosing the new image as the drive is also
    // what enables the write button, as the next check shows.
    ASSERT_TRUE(W.Form()->GPISD->NewCardImage(ImageA, 64LL << 20, Err)) << Err.toStdString();
    ASSERT_TRUE(W.Form()->WriteSDBtn->isEnabled());
    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    W.Form()->WriteSDBtn->click();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    // Looks at the last message, because a failure reported after the completion text would
    // otherwise go unnoticed.
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Write Process Completed!")))
        << Dialogs.Texts().join('|').toStdString();
    // Each step of the write is logged once, whether it was shown live or afterwards.
    QStringList Logged;
    for (int I = 0; I < W.PanelsForm()->ProgressLog->count(); ++I)
        Logged << W.PanelsForm()->ProgressLog->item(I)->text();
    EXPECT_EQ(Logged.count(QStringLiteral("Formatting SD card")), 1)
        << Logged.join('|').toStdString();
    EXPECT_EQ(Logged.count(QStringLiteral("Adding base files.")), 1)
        << Logged.join('|').toStdString();
    // Closing saves the profile to the working folder, from which plv then writes its own card.
    // Without this step the two cards could differ.
    W.accept();

    // plv writes the same profile.
    const QString ImageB = Work.path() + QStringLiteral("/plv.img");
    const TPlvRun P = RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"),
                              ImageB, QStringLiteral("--size"), QStringLiteral("64")});
    ASSERT_EQ(P.Exit, 0) << P.Err.toStdString();
    QString RootA, RootB;
    auto A = TCardVolume::Open(ImageA, Err), B = TCardVolume::Open(ImageB, Err);
    ASSERT_TRUE(A && A->ReadableRoot(RootA, Err) && B && B->ReadableRoot(RootB, Err));
    EXPECT_EQ(A->Label(), B->Label());
    const QStringList Files = RelativeFilesBelow(RootA);
    // The lists must be equal first. The loop below walks only the files of the first card and
    // would not notice an extra one on the second.
    EXPECT_EQ(Files, RelativeFilesBelow(RootB));
    EXPECT_TRUE(Files.contains(QStringLiteral("JLND/M200.SZZ")));
    for (const QString &File : Files) {
        if (File == QStringLiteral("stops2.abs"))
            continue; // a table file's header changes whenever it is opened: compared by rows
        EXPECT_EQ(ReadTestFile(RootA + QLatin1Char('/') + File),
                  ReadTestFile(RootB + QLatin1Char('/') + File))
            << File.toStdString();
    }
    // Dumps the stop table as JSON, which leaves out the header bytes that change on opening.
    auto Rows = [](const QString &Root) {
        return RunPlv({QStringLiteral("table"), QStringLiteral("dump"),
                       Root + QStringLiteral("/stops2.abs"), QStringLiteral("--json")})
            .Out;
    };
    EXPECT_EQ(Rows(RootA), Rows(RootB));

    // Another profile, then the card read back in the window: the card's profile again.
    const QJsonDocument Card = ShowJson(RootA);
    W.show();
    // Accepting both questions loads the horizontal defaults, so the profile in the window differs
    // from the card before the card is read.
    Dialogs.Answers = {true, true};
    W.Form()->LoadDefsBtn->click();
    // The list is refreshed before SetDrive picks the image by its file name.
    W.Form()->GPISD->UpdateList();
    W.Form()->GPISD->SetDrive(QFileInfo(ImageA).fileName());
    Dialogs.Answers = {true};
    Dialogs.Shown.clear();
    W.Form()->ReadSDBtn->click();
    EXPECT_TRUE(Dialogs.Answers.isEmpty()) << Dialogs.Texts().join('|').toStdString();
    W.accept();
    // The window saved on accept, so the working folder is compared with the card as a whole,
    // settings and stop codes alike.
    EXPECT_EQ(ShowJson(GPICurrentDir), Card);
    EXPECT_EQ(Card.object()[QStringLiteral("GPISU")][QStringLiteral("Address")].toString(),
              QStringLiteral("12 Main St"));
}

// The card is read beside the window's event loop: the window's timers fire while its files are
// opened for the check before the question and while it is read, and while the window's thread
// is held in a handler of its own the read still goes on to the profile's load (only the read's
// own calls get through).
TEST_F(GPIWindow, TheWindowKeepsRunningItsEventsWhileTheCardIsRead) {
    TZR35Setup W(Data);
    W.show();
    W.Form()->AddrEdit->setText(QStringLiteral("12 Main St"));
    const QString Image = Work.path() + QStringLiteral("/read.img");
    QString Err, Root;
    ASSERT_TRUE(W.Form()->GPISD->NewCardImage(Image, 64LL << 20, Err)) << Err.toStdString();
    Dialogs.Answers = {true};
    W.Form()->WriteSDBtn->click();
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
    // Keeps the settings bytes of the card. Seeing them appear in the working folder is how this
    // test recognises that the read has reached the profile's load.
    const QByteArray CardSetup = ReadTestFile(Root + QStringLiteral("/SETUP.CFG"));
    const QString CurrentSetup = GPICurrentDir + QStringLiteral("/SETUP.CFG");
    Dialogs.Answers = {true, true};
    W.Form()->LoadDefsBtn->click();
    // Saves the defaults at once so that the working SETUP.CFG differs from the card's. If they
    // were equal, the condition for the end of the load would hold before the read began.
    W.Records().SaveSUs();
    ASSERT_NE(ReadTestFile(CurrentSetup), CardSetup);

    // The drive selector stops polling as the read sets out.
    bool Reading = false;
    // The first function picks the moment for holding the window's thread: the progress panel is
    // up and the drive selector has stopped polling. The second reports that the card's settings
    // have arrived in the working folder.
    TWindowThreadHold Hold(
        [&] {
            return Reading && W.PanelsForm()->ProgressPanel->isVisible() &&
                   !W.Form()->GPISD->Polling();
        },
        [&] { return ReadTestFile(CurrentSetup) == CardSetup; });
    // Before the question the card's files are opened, the controls disabled meanwhile.
    TWindowThreadHold Checking(
        [&] {
            // Disabled controls without a progress panel mark the check that runs before the
            // question. The second function returns true at once, so this watcher only needs its
            // timer to have fired.
            return Reading && !W.Form()->PageControl1->isEnabled() &&
                   !W.PanelsForm()->ProgressPanel->isVisible();
        },
        [] { return true; });
    W.Form()->GPISD->UpdateList();
    W.Form()->GPISD->SetDrive(QFileInfo(Image).fileName());
    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    // Polling must be on at this point, otherwise its absence could not mark the start of the
    // read.
    ASSERT_TRUE(W.Form()->GPISD->Polling());
    // Set last, so that nothing done while preparing the drive counts as part of the read.
    Reading = true;
    W.Form()->ReadSDBtn->click();
    // Both watchers are stopped before their results are read.
    Hold.Stop();
    Checking.Stop();
    EXPECT_TRUE(Dialogs.Answers.isEmpty()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_GE(Checking.Ticks, 1);
    EXPECT_TRUE(Hold.Held);
    EXPECT_GE(Hold.Ticks, 1);
    // True only if the card's settings reached the disk while the window's thread was still
    // blocked, so the file work cannot have been waiting for that thread.
    EXPECT_TRUE(Hold.DoneWhileHeld);
    EXPECT_EQ(ReadTestFile(CurrentSetup), CardSetup);
    EXPECT_FALSE(W.PanelsForm()->ProgressPanel->isVisible());
    EXPECT_EQ(W.Form()->AddrEdit->text(), QStringLiteral("12 Main St"));
    W.accept();
}

TEST_F(GPIWindow, FreshInstallCardIsMadeFromTheShippedPictures) {
    // Only what the program ships: the background pictures, the symbol overlays and the sample
    // system screens; no device image of any background or screen.
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV, KP73SysH, KP73SysV,
                                  ZR35SysH, ZR35SysV, GPIAdsH, GPIAdsV, GPIPIsH, GPIPIsV}) {
        // SetUp has filled these folders with small placeholders. removeRecursively deletes the
        // folder itself too, so it is created again for the copies below.
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
    }
    const QString Stock = QStringLiteral(PLV_STOCK_DIR "/WQZ DATA/GPI/CUSTOM/");
    const struct {
        const char *From;
        QString To;
    } Shipped[] = {{"H/ADs", GPIAdsH}, {"V/ADs", GPIAdsV}, {"H/PIs", GPIPIsH},
                   {"V/PIs", GPIPIsV}, {"H/Sys", GPISysH}, {"V/Sys", GPISysV}};
    for (const auto &S : Shipped) {
        const QDir From(Stock + QLatin1String(S.From));
        // QFile::copy does not overwrite and returns false when the target exists, so a leftover
        // picture stops the test here and is not mixed in.
        for (const QString &Name : From.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(From.filePath(Name), S.To + QLatin1Char('/') + Name));
    }
    // Replaces the value set in SetUp and must come before the window is built. It fixes the count
    // of 343 checked below: 3 arrow states x (50 + 64) symbols is 342, plus one.
    PIListExtra = 64; // the stock PI list's extra symbols

    TZR35Setup W(Data);
    W.show();
    const QString ImageA = Work.path() + QStringLiteral("/fresh-window.img");
    QString Err;
    ASSERT_TRUE(W.Form()->GPISD->NewCardImage(ImageA, 512LL << 20, Err)) << Err.toStdString();
    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    W.Form()->WriteSDBtn->click();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Write Process Completed!")))
        << Dialogs.Texts().join('|').toStdString();
    W.accept();
    // The images stay where an import leaves them.
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        EXPECT_EQ(QDir(Folder + QStringLiteral("/00")).entryList(QDir::Files).size(), 343);

    // plv writes the same card from the same folders.
    const QString ImageB = Work.path() + QStringLiteral("/fresh-plv.img");
    // plv runs after the window has written its card and closed, so it starts with the saved
    // profile and with the device images the window left behind.
    const TPlvRun P = RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"),
                              ImageB, QStringLiteral("--size"), QStringLiteral("512")});
    ASSERT_EQ(P.Exit, 0) << P.Err.toStdString();
    QString RootA, RootB;
    auto A = TCardVolume::Open(ImageA, Err), B = TCardVolume::Open(ImageB, Err);
    ASSERT_TRUE(A && A->ReadableRoot(RootA, Err) && B && B->ReadableRoot(RootB, Err));
    const QStringList Files = RelativeFilesBelow(RootA);
    EXPECT_EQ(Files, RelativeFilesBelow(RootB));
    // The card carries the full set for the background, the same 343 files as each device folder.
    EXPECT_EQ(RelativeFilesBelow(RootA + QStringLiteral("/PIS")).size(), 343);
    // These screens have no device images in the folders at the start, so their presence shows
    // that they were made from the shipped samples.
    for (const char *Screen :
         {"JNCM.SZZ", "JFSR/M200.SZZ", "JINS/M200.SZZ", "JOOS/M200.SZZ", "JEMS/M200.SZZ"})
        EXPECT_TRUE(Files.contains(QLatin1String(Screen))) << Screen;
    for (const QString &File : Files) {
        if (File == QStringLiteral("stops2.abs"))
            continue; // a table file's header changes whenever it is opened
        EXPECT_EQ(ReadTestFile(RootA + QLatin1Char('/') + File),
                  ReadTestFile(RootB + QLatin1Char('/') + File))
            << File.toStdString();
    }
    // The next tests start from their own small stand-ins.
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV, GPISysH, GPISysV})
        QDir(Folder).removeRecursively();
}

TEST_F(GPIWindow, DamagedCardsNeverEndTheProgram) {
    TZR35Setup W(Data);
    W.show();
    // Opening the window has already put a default profile in the working folder. These bytes
    // serve both to check that a refusal changes nothing and to repair the card later.
    const QByteArray Current = ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG"));
    // A card with a torn SETUP.CFG: refused, the profile stays.
    const QString Image = Work.path() + QStringLiteral("/field.img");
    QString Err;
    ASSERT_TRUE(W.Form()->GPISD->NewCardImage(Image, 32LL << 20, Err)) << Err.toStdString();
    Dialogs.Answers = {true};
    // Writes a complete card first, so that each later failure comes from the one file that was
    // replaced.
    W.Form()->WriteSDBtn->click();
    // Replaces one file on the card and commits the change to the image. The volume is closed when
    // the function returns, before the window opens the image. A failed ASSERT leaves only this
    // function, not the test.
    auto Damage = [&](const QString &Name, const QByteArray &Bytes) {
        auto Card = TCardVolume::Open(Image, Err);
        QString Root;
        ASSERT_TRUE(Card && Card->Root(Root, Err)) << Err.toStdString();
        WriteTestFile(Root + QLatin1Char('/') + Name, Bytes);
        ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
    };
    // 40 bytes are fewer than the 264 of the settings record.
    Damage(QStringLiteral("SETUP.CFG"), QByteArray(40, '\x7F'));
    W.Form()->GPISD->UpdateList();
    W.Form()->GPISD->SetDrive(QFileInfo(Image).fileName());
    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    W.Form()->ReadSDBtn->click();
    EXPECT_TRUE(Dialogs.Texts().join('|').contains(QStringLiteral("SETUP.CFG is damaged")))
        << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(ReadTestFile(GPICurrentDir + QStringLiteral("/SETUP.CFG")), Current);
    EXPECT_TRUE(W.isVisible());

    // A card whose stop table is garbage: loaded with a message, the stops rebuilt.
    Damage(QStringLiteral("SETUP.CFG"), Current);
    // SETUP.CFG was restored just before, so the table is now the only damaged file. Unlike bad
    // settings, a bad table does not stop the load.
    Damage(QStringLiteral("stops2.abs"), QByteArray(3000, '\x33'));
    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    W.Form()->ReadSDBtn->click();
    EXPECT_TRUE(Dialogs.Texts().join('|').contains(QStringLiteral("could not be read")))
        << Dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(W.isVisible());
    // The rebuilt grid has its full 51 rows, the same as for a new profile.
    EXPECT_EQ(W.StopsForm()->StopGrid->model()->rowCount(), 51);
    W.accept();
}

TEST_F(GPIWindow, CustomBackgroundImportThroughThePanel) {
    TZR35Setup W(Data);
    W.resize(1180, 700);
    W.show();
    auto *P = W.PanelsForm();
    // The list holds the blank symbol and 50 numbered ones before the extras, hence 51. SetUp drew
    // overlays for one extra symbol only, so the rest are made here to match the list.
    const int Extra = W.StopsForm()->StopCombo->count() - 51;
    MakeOverlays(Extra);
    const QString H = Work.path() + QStringLiteral("/h.png"),
                  V = Work.path() + QStringLiteral("/v.png");
    MakePNG(H, 800, 480, qRgba(200, 120, 20, 255));
    MakePNG(V, 480, 800, qRgba(20, 120, 200, 255));
    Dialogs.Answers = {true};
    W.Form()->ImpCustBackBtn->click();
    ASSERT_TRUE(P->ImportPanel->isVisible());
    EXPECT_FALSE(P->Button2->isEnabled());
    // The two file dialogs take the paths in this order, horizontal first and then vertical.
    Dialogs.PickedPaths = {H, V};
    P->Button7->click();
    EXPECT_EQ(P->VPathLbl->text(), V);
    // The name of a standard background is refused; the panel stays for another name.
    P->AEdit1->setText(QStringLiteral("07"));
    // The import button was off when the panel opened and is enabled once both pictures and a name
    // are given. The standard name is therefore refused on the click, not by the button's state.
    ASSERT_TRUE(P->Button2->isEnabled());
    Dialogs.Shown.clear();
    P->Button2->click();
    EXPECT_TRUE(Dialogs.Texts().join('|').contains(QStringLiteral("standard background")));
    EXPECT_TRUE(P->ImportPanel->isVisible());
    // The refusal must come before any file or folder is made.
    EXPECT_FALSE(QDir(KP73AdsH + QStringLiteral("/07")).exists());
    P->AEdit1->setText(QStringLiteral("Tower A"));
    SaveScreenshot(&W, QStringLiteral("gpi-import"));
    // Kept to check that showing and hiding the import panel leaves the window's size alone.
    const QSize Before = W.size();
    P->Button2->click();
    EXPECT_FALSE(P->ImportPanel->isVisible());
    EXPECT_EQ(W.size(), Before);
    // The preview showed the pictures as they were written, ending with the last one: what it
    // shows is that device file, turned upright and fitted to the preview.
    EXPECT_GE(W.FPreviewsShown, 2);
    ASSERT_TRUE(QFileInfo(W.FPreviewFile).isFile()) << W.FPreviewFile.toStdString();
    EXPECT_TRUE(W.FPreviewFile.contains(QStringLiteral("/Tower A/")));
    QString Reason;
    // The expected picture is built from the file on disk and not from the source PNG, so the
    // comparison also covers the resizing and the overlay.
    QImage Device = CardPicture::DecodeSZZ(ReadTestFile(W.FPreviewFile), Reason);
    ASSERT_FALSE(Device.isNull()) << Reason.toStdString();
    // The ZR35 files are stored turned, so they are rotated back by 180 degrees for horizontal and
    // by -90 for vertical pictures. Files from the KP73 folders are compared as they are.
    if (W.FPreviewFile.startsWith(ZR35AdsH + QLatin1Char('/')))
        Device = Device.transformed(QTransform().rotate(180));
    else if (W.FPreviewFile.startsWith(ZR35AdsV + QLatin1Char('/')))
        Device = Device.transformed(QTransform().rotate(-90));
    const QImage Expected =
        Device.scaled(P->ImportPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    const QImage Shown = P->ImportPreview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(Shown.size(), Expected.size());
    int Worst = 0; // the device file keeps 5 or 6 bits of each colour
    for (int Y = 0; Y < Shown.height(); ++Y)
        for (int X = 0; X < Shown.width(); ++X) {
            // Tracks the largest difference of any channel over all pixels, so a single wrong
            // pixel is enough to fail.
            const QRgb A = Shown.pixel(X, Y), B = Expected.pixel(X, Y);
            Worst = std::max({Worst, std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)),
                              std::abs(qBlue(A) - qBlue(B))});
        }
    // Five bits per channel give 32 levels, steps of about 256 / 32 = 8, so one step of difference
    // is allowed.
    EXPECT_LE(Worst, 8);
    // Each of the four folders must hold 3 arrow states for every symbol, plus one file. With one
    // extra symbol that would be 3 x 51 + 1 = 154.
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        EXPECT_EQ(RelativeFilesBelow(Folder + QStringLiteral("/Tower A")).size(),
                  3 * (50 + Extra) + 1)
            << Folder.toStdString();
    EXPECT_TRUE(QFile::exists(GPIAdsV + QStringLiteral("/Tower A.PNG")));
    W.accept();
}

} // namespace
