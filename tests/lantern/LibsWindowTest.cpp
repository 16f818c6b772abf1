// The ADs/PIs tab of the lantern-line setup window, offscreen, with scripted dialogs, on real
// folders and tables: list counts, the in-grid advertisement choice, the import panel, "Play PI"
// and the preview in the layouts a technician meets.
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/ui/QV64SU.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUSites.h"

#include <QApplication>
#include <QImage>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// W is declared after Data and Dialogs, so the window is destroyed before the things it works
// with. L only points into W and is valid no longer than W.
class LibsTab : public testing::Test {
protected:
    void SetUp() override {
        // The folders have to be filled before the window is built and a site is created in it.
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        W = std::make_unique<TQV64Setup>(Data);
        W->resize(1500, 820);
        W->show();
        // The sites form is worked as a user would: create a site, then a group, then pick the one
        // car this yields. Each step needs the one before it, and the ADs/PIs tab needs the chosen
        // car.
        auto *S = W->SitesForm();
        S->OpenSite->click();
        QTest::keyClicks(S->SiteName, QStringLiteral("Hotel One"));
        S->CreateSite->click();
        QTest::keyClicks(S->GroupEdit, QStringLiteral("Lobby"));
        S->CreateGroup->click();
        ASSERT_EQ(S->SelCar->count(), 1);
        S->SelCar->setCurrentRow(0);
        // setCurrentRow moves the selection but is no mouse click, so itemClicked has to be
        // emitted by hand.
        emit S->SelCar->itemClicked(S->SelCar->item(0));
        S->SelSite->click();
        // An empty CurPath would mean that no car was opened, and the tests would then run without
        // its lists.
        ASSERT_FALSE(W->Profile.CurPath.isEmpty());
        W->Form()->PageControl1->setCurrentIndex(1);
        L = W->LibsForm();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when W may still be null.
        if (W)
            W->close();
    }
    // Takes a copy of the picture shown at this moment; a test must call it again after each
    // change. With no picture set, the image is null.
    QImage Preview() const { return L->PreviewImg->pixmap().toImage(); }

    TLanternFixture Fixture;
    TDM Data;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TQV64Setup> W;
    Ui::TQV64SULibs *L = nullptr;
};

} // namespace

TEST_F(LibsTab, CountsChangeTheCarsListsAndTheAdMax) {
    // setValue from code applies at once, unlike digits typed into the box. Starting from 10 makes
    // the next step add exactly rows 11 and 12.
    L->Stops->setValue(10);
    L->Stops->setValue(12);
    ASSERT_EQ(Data.PIs1.RecordCount(), 12);
    // Row positions count from 0 while the first column counts from 1, so position 10 holds number
    // 11.
    for (int Row : {10, 11}) {
        EXPECT_EQ(Data.PIs1.RowValue(Row, 0).toInt(), Row + 1);
        EXPECT_TRUE(Data.PIs1.RowValue(Row, 1).toString().isEmpty());
    }
    L->ADs->setValue(5);
    EXPECT_EQ(Data.ADs1.RecordCount(), 5);
    EXPECT_EQ(W->Records().SU4.SU_AD_MAX, 5);
    // The grid must follow the table, not just the table the count.
    EXPECT_EQ(L->ADDBGrid->model()->rowCount(), 5);

    // Choosing "03" for row 3 clears its NAME (the standard picture), for row 4 it sets "03".
    for (const auto &[Row, Expected] : {std::pair{2, QString()}, {3, QStringLiteral("03")}}) {
        // Positions 2 and 3 are ads 3 and 4. Picture 03 is already the standard one for ad 3, so
        // storing its name there would be redundant.
        const QModelIndex Cell = L->ADDBGrid->model()->index(Row, 1);
        emit L->ADDBGrid->doubleClicked(Cell);
        ASSERT_TRUE(L->ADCombo->isVisible());
        const int Index = L->ADCombo->findText(QStringLiteral("03"));
        L->ADCombo->setCurrentIndex(Index);
        // Setting the index from code does not emit activated, the signal that stands for the
        // user's choice.
        emit L->ADCombo->activated(Index);
        EXPECT_FALSE(L->ADCombo->isVisible());
        EXPECT_EQ(Data.ADs1.RowValue(Row, 1).toString(), Expected) << Row;
    }
}

TEST_F(LibsTab, ImportedAdJoinsTheLibraryAndNumbersOfTheStandardSetAreRefused) {
    const QString Source = Fixture.Root.filePath(QStringLiteral("PROMO1.png"));
    ASSERT_TRUE(WriteSourcePng(Source, 1000, 700, 0xFF336699u));
    // The dialogs open inside the click, so the answer and the picked file must be in place before
    // it.
    Dialogs.Answers = {true};
    Dialogs.PickedPaths = {Source};
    L->ImportAdBtn->click();
    ASSERT_TRUE(L->Panel1->isVisible());
    // The name offered is the file name without its folder and extension.
    EXPECT_EQ(L->AEdit1->text(), QStringLiteral("PROMO1"));
    EXPECT_FALSE(L->ImportAdBtn->isEnabled());
    // The picture is shown whole, scaled into the panel, its proportions kept.
    const QSize Shown = L->Image1->pixmap().size();
    // The larger of the label's actual and minimum size is the bound, so the check does not depend
    // on how far the layout has shrunk the label.
    EXPECT_LE(Shown.width(), std::max(L->Image1->width(), L->Image1->minimumWidth()));
    EXPECT_LE(Shown.height(), std::max(L->Image1->height(), L->Image1->minimumHeight()));
    // 1000 / 700 is about 1.43; the tolerance allows for sides rounded to whole pixels.
    EXPECT_NEAR(double(Shown.width()) / Shown.height(), 1000.0 / 700.0, 0.02);
    SaveScreenshot(W.get(), QStringLiteral("lantern-ad-import-panel"));
    L->AEdit1->clear();
    // Real key presses run the name check as typing does. "12" is the number of a standard
    // picture, so the button must stay off.
    QTest::keyClicks(L->AEdit1, QStringLiteral("12"));
    EXPECT_FALSE(L->ABtn1->isEnabled());
    L->AEdit1->clear();
    QTest::keyClicks(L->AEdit1, QStringLiteral("Promo"));
    ASSERT_TRUE(L->ABtn1->isEnabled());
    L->ABtn1->click();
    EXPECT_EQ(QImage(AdsSrcDir + QStringLiteral("/Promo.PNG")).size(), QSize(960, 800));
    // findText gives -1 for an unknown text, so this shows that the selector was filled again
    // after the import.
    EXPECT_GE(L->ADCombo->findText(QStringLiteral("Promo")), 0);
    EXPECT_FALSE(L->Panel1->isVisible());
    EXPECT_TRUE(L->ImportAdBtn->isEnabled());

    // "Use Default PI" ends a waiting import with nothing stored.
    Dialogs.Answers = {true};
    Dialogs.PickedPaths = {Source};
    L->ImportAdBtn->click();
    L->ABtn2->click();
    EXPECT_FALSE(L->Panel1->isVisible());
    EXPECT_TRUE(L->ImportAdBtn->isEnabled());
}

TEST_F(LibsTab, PlayPIRestoresTheButtonsWhenThereIsNothingToPlay) {
    // The fixture's announcements are not playable sound files.
    L->PlayPIBtn->click();
    // Waits up to 200 x 10 ms, about two seconds, and stops as soon as the button is back. qWait
    // keeps events running, so a playback result that arrives later can still be handled.
    for (int I = 0; I < 200 && !L->PlayPIBtn->isEnabled(); ++I)
        QTest::qWait(10);
    EXPECT_TRUE(L->PlayPIBtn->isEnabled());
    EXPECT_TRUE(L->ImportAdBtn->isEnabled());
}

TEST_F(LibsTab, PreviewFollowsClockGlowAndModel) {
    ASSERT_FALSE(Preview().isNull());
    // The fixture makes no backgrounds, so the test writes a black one and a red one.
    ASSERT_TRUE(WriteSourcePng(BackgroundsDir + QStringLiteral("/0.PNG"), 640, 384, 0xFF000000u));
    ASSERT_TRUE(WriteSourcePng(BackgroundsDir + QStringLiteral("/1.PNG"), 640, 384, 0xFFFF0000u));
    // Alpha 0xC0 lets about a quarter of the background through. This ad has no red of its own, so
    // over the red background its red part rises from 0 to about 63.
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/01.PNG"), 960, 800, 0xC000A0FFu));
    auto *P = W->ParamsForm();
    P->ShowClockCheck->setChecked(false);
    SaveScreenshot(W.get(), QStringLiteral("libs-preview-noclock"));
    // Without the clock the ad reaches down to this point. Its colour is flat, so this one sample
    // can also be compared with the ad at (400, 200).
    const QRgb AdNoClock = Preview().pixel(400, 370);
    P->ShowClockCheck->setChecked(true);
    SaveScreenshot(W.get(), QStringLiteral("libs-preview-clock"));
    EXPECT_NE(Preview().pixel(400, 370), AdNoClock);
    // Turning the clock on may change only the strip below; the ad above it keeps its colour.
    EXPECT_EQ(Preview().pixel(400, 200), AdNoClock);
    P->BGColor->setCurrentIndex(1);
    SaveScreenshot(W.get(), QStringLiteral("libs-preview-red"));
    // The advertisement is partly transparent: the glow shows through.
    EXPECT_NE(Preview().pixel(400, 200), AdNoClock);
    W->Form()->ModelCombo->setCurrentIndex(5);
    W->Form()->Use10CB->setChecked(true);
    SaveScreenshot(W.get(), QStringLiteral("libs-preview-tqn10"));
    EXPECT_EQ(Preview().size(), QSize(640, 384));
}

TEST_F(LibsTab, TypedCountsApplyWhenEditingEndsAndAskBeforeChoicesGo) {
    L->ADs->setValue(10);
    // Row 6 gets an ad through the grid's selector; after Enter the focus is on the grid, not
    // in a count box where the next digit typed would remove rows.
    W->activateWindow();
    // Qt reports a focus widget only while a window of the program is active, so the focus check
    // further down needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    emit L->ADDBGrid->doubleClicked(L->ADDBGrid->model()->index(5, 1));
    ASSERT_TRUE(L->ADCombo->isVisible());
    const int Index = L->ADCombo->findText(QStringLiteral("03"));
    L->ADCombo->setCurrentIndex(Index);
    emit L->ADCombo->activated(Index);
    ASSERT_EQ(Data.ADs1.RowValue(5, 1).toString(), QStringLiteral("03"));
    // The cast gives both sides the same pointer type for the comparison.
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(L->ADDBGrid));
    EXPECT_EQ(L->ADDBGrid->currentIndex().row(), 5);

    // "50" typed over the count: no row goes while typing; Enter applies 50.
    L->ADs->setFocus();
    // With the old text selected, the typed digits replace "10" and are not added to it.
    L->ADs->selectAll();
    QTest::keyClicks(L->ADs, QStringLiteral("50"));
    // Applied digit by digit, the "5" of "50" would cut the list to five rows and lose the choice
    // in row 6. The count must still be 10 here.
    EXPECT_EQ(Data.ADs1.RecordCount(), 10) << "nothing applied before the editing ends";
    QTest::keyClick(L->ADs, Qt::Key_Return);
    EXPECT_EQ(Data.ADs1.RecordCount(), 50);
    EXPECT_EQ(Data.ADs1.RowValue(5, 1).toString(), QStringLiteral("03"));

    // Down to 3: the row holding a choice is named; nothing goes when the answer is No.
    const auto TypeCount = [this](const QString &Text) {
        L->ADs->selectAll();
        QTest::keyClicks(L->ADs, Text);
        QTest::keyClick(L->ADs, Qt::Key_Return);
    };
    // Earlier messages are dropped so that the size check counts only the question asked by this
    // change.
    Dialogs.Shown.clear();
    Dialogs.Answers = {false};
    TypeCount(QStringLiteral("3"));
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    // Going from 50 to 3 removes rows 4 to 50, but only row 6 holds a choice, so the text counts
    // one row and names it.
    EXPECT_EQ(Dialogs.Shown[0].Text,
              QStringLiteral("1 ad row with a chosen ad will be removed (Ads 6).\r\n"
                             "Do you want to continue?"));
    EXPECT_EQ(Data.ADs1.RecordCount(), 50);
    // After No the box must go back to 50, or it would show a count the table does not have.
    EXPECT_EQ(L->ADs->value(), 50);
    Dialogs.Answers = {true};
    TypeCount(QStringLiteral("3"));
    EXPECT_EQ(Data.ADs1.RecordCount(), 3);
    EXPECT_EQ(W->Records().SU4.SU_AD_MAX, 3);
}

TEST_F(LibsTab, GeneralSettingsShowTheScreenWithItsLogo) {
    auto *P = W->ParamsForm();
    P->BGColor->setCurrentIndex(3);
    const QImage Screen = Preview();
    ASSERT_FALSE(Screen.isNull());
    const QImage Shown = P->BGImage->pixmap().toImage();
    ASSERT_FALSE(Shown.isNull());
    // The picture is fitted into the label's maximum size with its proportions kept, so one side
    // may stay shorter than the label.
    EXPECT_EQ(Shown.size(), Screen.size().scaled(P->BGImage->maximumSize(), Qt::KeepAspectRatio));
    // The logo corner (the fixture's yellow logo) is on the General Settings tab too.
    EXPECT_EQ(QColor(Shown.pixel(5, 5)), QColor(Screen.pixel(5, 5)));
    W->Form()->PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(P->BGImage->isVisible());
    // Shown was taken before the tab change, so this proves that the change neither cleared nor
    // redrew the picture differently.
    EXPECT_EQ(P->BGImage->pixmap().toImage(), Shown) << "still shown on its own tab";
    SaveScreenshot(W.get(), QStringLiteral("lantern-general-settings"));
}

TEST_F(LibsTab, AnAdRowWithoutAPictureShowsItsAreaEmptyWithoutANotice) {
    L->ADs->setValue(30); // rows 29 and 30 are custom slots without a picture
    // The lambda runs at once: it selects position 29, which is ad 30, and keeps the preview as
    // the pattern for an empty area.
    const QImage Empty = [this] {
        emit L->ADDBGrid->clicked(L->ADDBGrid->model()->index(29, 0));
        return Preview();
    }();
    // Cleared between the two clicks, so a message found afterwards can only come from selecting
    // ad 29.
    Dialogs.Shown.clear();
    emit L->ADDBGrid->clicked(L->ADDBGrid->model()->index(28, 0));
    EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Preview(), Empty) << "both rows show what the card gets: no picture";
    // Without this contrast, a preview that never changed would pass the comparison above. Ad 1
    // has a picture from the fixture.
    emit L->ADDBGrid->clicked(L->ADDBGrid->model()->index(0, 0));
    EXPECT_NE(Preview(), Empty) << "a row with a picture shows it";
    W->Form()->PageControl1->setCurrentIndex(1);
    SaveScreenshot(W.get(), QStringLiteral("lantern-ad-without-picture"));
}
