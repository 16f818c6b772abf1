// The "Card Viewer" window over a card made by the card preparation of a car.
#include "app/ui/CardViewer.h"
#include "common/PCommon.h"
#include "lantern/CardFiles.h"
#include "lantern/SetupParams.h"
#include "media/CardImages.h"
#include "media/CardVolume.h"
#include "refuge/RefugeRecords.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "ui_CardViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The card is built in a plain folder by the preparation steps, loses one file, and is then read
// by a real window, so the stop list, picture sizes, problem text and advertisement timer are
// checked together.
TEST(CardViewerWindow, ShowsTheChosenStopsScreensAndTurnsTheAds) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
    const QString Card = Fixture.Root.filePath(QStringLiteral("card"));
    TSetUp4 SU4;
    DefaultSetUp4(SU4, 1, 0, 507);
    SU4.HardwareVer = lmWQZ3 + 1;
    // The field counts 40 units to the second, 25 ms each: 2 * 40 = 80 units come out as the 2000
    // ms that AdMilliseconds is expected to give below.
    SU4.SU_AD_TO = 2 * 40;
    SetFlagBit(SU4, &TSetUp4::SU_Flag1, SetupBits::ShowClock, true);
    WriteTestFile(Card + QStringLiteral("/SETUP.CFG"), SU4.ToBytes());
    // The fields of SU4 are set before the context is built from it, since the preparation calls
    // below get C and not SU4 itself.
    const TCardContext C = CardContextOf(SU4, Fixture.Root.filePath(QStringLiteral("car")));
    PrepLogo(C, Card);
    PrepSys(C, Card);
    PrepDT(C, Card);
    for (int Stop = 1; Stop <= 3; ++Stop)
        PrepPI(C, Card, Stop, QString(), TPINames());
    PrepAd(C, Card, QString(), 1);
    PrepAd(C, Card, QString(), 2);
    // The picture goes after the preparation and before OpenCard, so that this one file is lacking
    // when the card is read.
    QFile::remove(Card + QStringLiteral("/VIDEO.FLR/L102.SZZ"));

    TCardViewer Viewer;
    Viewer.OpenCard(Card, QString());
    Viewer.show();
    QApplication::processEvents();
    Ui::TCardViewer *ui = Viewer.Form();
    EXPECT_EQ(ui->StopList->count(), 3);
    EXPECT_EQ(ui->KindLbl->text(), QStringLiteral("lantern card"));
    // The first stop's three screens side by side.
    for (const char *Name : {"Screen1", "Screen2", "Screen3"}) {
        auto *Picture = Viewer.findChild<QLabel *>(QLatin1String(Name));
        ASSERT_NE(Picture, nullptr);
        EXPECT_EQ(Picture->pixmap().size(), QSize(320, 192)) << Name; // 50 %
    }
    // The stop whose up picture is missing names it.
    ui->StopList->setCurrentRow(1);
    EXPECT_TRUE(
        ui->ProblemList->toPlainText().contains(QStringLiteral("VIDEO.FLR/L102.SZZ is missing")));
    // The advertisements take turns at the card's timing (2 s).
    EXPECT_EQ(Viewer.View().AdMilliseconds(), 2000);
    // The turn is noted first and the loop leaves on its first change, so Turn + 1 is exact. With
    // 2 s per advertisement the 5 s limit leaves room for a slow machine, and a turn that does not
    // come fails the expectation instead of hanging the test.
    const int Turn = Viewer.AdTurn();
    QElapsedTimer Clock;
    Clock.start();
    while (Viewer.AdTurn() == Turn && Clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(Viewer.AdTurn(), Turn + 1);
    ui->ZoomCombo->setCurrentIndex(3); // 100 %
    // At 100 % a screen is 640 by 384, twice the 320 by 192 seen before the zoom was changed.
    EXPECT_EQ(Viewer.findChild<QLabel *>(QStringLiteral("Screen1"))->pixmap().size(),
              QSize(640, 384));
    // The zoom goes down before the frame is measured: three screens of 640 pixels side by side
    // would need 1920, more than the 1280 allowed here.
    ui->ZoomCombo->setCurrentIndex(1);
    EXPECT_LE(Viewer.frameGeometry().width(), 1280);
    EXPECT_LE(Viewer.frameGeometry().height(), 720);
    SaveScreenshot(&Viewer, QStringLiteral("CardViewer"));
}

// A setup window's "View Card" names a card image by its id: the viewer selects it and reads it.
TEST(CardViewerWindow, OpensOnACardImageNamedByItsId) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
    const QString Image = Fixture.Root.filePath(QStringLiteral("viewed.img"));
    QString Err, Root;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    Card->SetImageSize(16LL << 20);
    QStringList Lines;
    ASSERT_TRUE(Card->Format(false, QStringLiteral("QV-64"), Lines, Err)) << Err.toStdString();
    ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
    TSetUp4 SU4;
    DefaultSetUp4(SU4, 1, 0, 507);
    SU4.HardwareVer = lmWQZ3 + 1;
    WriteTestFile(Root + QStringLiteral("/SETUP.CFG"), SU4.ToBytes());
    const TCardContext C = CardContextOf(SU4, Fixture.Root.filePath(QStringLiteral("car")));
    for (int Stop = 1; Stop <= 2; ++Stop)
        PrepPI(C, Root, Stop, QString(), TPINames());
    ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
    // The volume is committed and then let go before the image is registered, so the viewer opens
    // a finished image that this test no longer holds.
    Card.reset();
    ASSERT_TRUE(CardImages().Add(Image, Err)) << Err.toStdString();

    ShowCardViewer(nullptr, QStringLiteral("viewed.img"));
    TCardViewer *Viewer = nullptr;
    // ShowCardViewer hands no window back here, so it is looked up among the application's
    // top-level widgets; with several viewers open the last one found is taken.
    for (QWidget *W : QApplication::topLevelWidgets())
        if (auto *V = qobject_cast<TCardViewer *>(W))
            Viewer = V;
    ASSERT_NE(Viewer, nullptr);
    EXPECT_EQ(Viewer->Form()->CardDrive->Drive(), QStringLiteral("viewed.img"));
    EXPECT_EQ(Viewer->Form()->StopList->count(), 2);
    Viewer->close();
    // The entry is taken out again so that it does not stay behind for later tests.
    CardImages().Remove(Image);
}

// A refuge card lists its stops; "Play Prompt" plays the chosen stop's prompt, and a
// prompt the card lacks or that cannot be played is a message, never a hang.
TEST(CardViewerWindow, PlaysTheRefugeStopPromptsOrSaysWhyNot) {
    TScriptedDialogs Dialogs;
    QTemporaryDir Card;
    TRefugeRecords R;
    R.CurGroup = 3;
    R.SetStop(7);
    QString Err;
    ASSERT_TRUE(R.WriteSUs(Card.path(), Err)) << Err.toStdString();
    // The name fits the prompt pattern, F0 followed by the digits 07, so stop 7 is listed and can
    // be chosen, while the content makes playing it fail.
    WriteTestFile(Card.path() + QStringLiteral("/PROMPTS.FLR/F007.WAV"), "not a wave file");
    TCardViewer Viewer;
    Viewer.OpenCard(Card.path(), RefugeVolumeLabel);
    Viewer.show();
    Ui::TCardViewer *ui = Viewer.Form();
    ASSERT_EQ(ui->StopList->count(), 1);
    EXPECT_EQ(ui->StopList->item(0)->text(), QStringLiteral("Stop 07"));
    ASSERT_TRUE(ui->PlayBtn->isVisible());
    SaveScreenshot(&Viewer, QStringLiteral("CardViewer-refuge"));
    ui->PlayBtn->click();
    QElapsedTimer Clock;
    Clock.start();
    // The message may come some time after the click, so events are processed until a dialog has
    // been recorded or 5 s are over.
    while (Dialogs.Shown.isEmpty() && Clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(
        Dialogs.Shown.last().Text.startsWith(QStringLiteral("The prompt could not be played")))
        << Dialogs.Shown.last().Text.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(ui->PlayBtn->isEnabled(), 5000);

    // A lantern card has no prompts to play.
    Viewer.OpenCard(QString(), QString());
    EXPECT_FALSE(ui->PlayBtn->isVisible());
}

} // namespace
