// The lantern-line setup window, offscreen, with scripted dialogs, on real folders and tables.
#include "common/PCommon.h"
#include "common/ui/MessageDialog.h"
#include "common/ui/WidgetDialogs.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "lantern/ui/QV64SU.h"
#include "media/CardImages.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/CardImageMenu.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUSites.h"
#include "ui_QV64SUWrite.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the real setup window through its widgets and checks what happens in the editors, in the
// records held in memory and in the files of the car folder. The fixture prepares the folders
// before it builds the window, and most tests then make a site and a group, open a car, change
// something and reopen it. Message boxes and file pickers take their replies from scripted lists
// that a test fills before the click that needs them. SiteOpen, CardDrive and CardLabel are state
// shared with the window, so their values depend on the steps already taken.
QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

class SetupWindow : public testing::Test {
protected:
    // The folders must exist before the window is built on them. A fatal failure here skips the
    // test body, so tests can use W, S and P without a null check.
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        W = std::make_unique<TQV64Setup>(Data);
        W->resize(1060, 760);
        W->show();
        S = W->SitesForm();
        P = W->ParamsForm();
    }
    // Runs even when SetUp failed, in which case W may still be null.
    void TearDown() override {
        if (W)
            W->close();
    }

    // Opens the site panel and makes site -> group with its first car.
    void MakeSiteAndGroup(const QString &Site, const QString &Group) {
        // Expects to start with no groups: the single car it checks for is numbered 0. Adding a
        // car later renumbers it to 1, so two more cars give 1, 2, 3. An ASSERT here ends only
        // this helper, and the calling test carries on with the failure recorded.
        S->OpenSite->click();
        ASSERT_TRUE(S->LoadSitePnl->isVisible());
        // Typed key by key so that the field's input filter and the enabling of the Create button
        // take part, as they do for a user.
        QTest::keyClicks(S->SiteName, Site);
        ASSERT_TRUE(S->CreateSite->isEnabled());
        S->CreateSite->click();
        QTest::keyClicks(S->GroupEdit, Group);
        ASSERT_TRUE(S->CreateGroup->isEnabled());
        S->CreateGroup->click();
        ASSERT_EQ(S->SelCar->count(), 1);
    }
    // Finds the car by its number and not by its row, because numbers start at 0 for a lone car
    // but at 1 once there are several.
    void ChooseCar(int Car) {
        for (int I = 0; I < S->SelCar->count(); ++I)
            if (S->SelCar->item(I)->text().toInt() == Car) {
                S->SelCar->setCurrentRow(I);
                // Selecting a row from code does not raise itemClicked, so the signal the window
                // listens to is sent by hand.
                emit S->SelCar->itemClicked(S->SelCar->item(I));
                return;
            }
        FAIL() << "no car " << Car;
    }
    // Works from either state: with the site panel up it uses the lists as they stand, otherwise
    // it goes back to the first tab and opens the panel. The final click on SelSite is what loads
    // the car.
    void OpenCar(int Car) {
        if (!S->LoadSitePnl->isVisible()) {
            W->Form()->PageControl1->setCurrentIndex(0);
            S->OpenSite->click();
        }
        SelectSiteAndGroup();
        ChooseCar(Car);
        S->SelSite->click();
    }
    // Does nothing when the car list is already filled, so it cannot be used to switch from one
    // site or group to another. It takes the first group, which is enough because these tests make
    // only one.
    void SelectSiteAndGroup() {
        if (S->SelCar->count() == 0) {
            const int Index = S->SiteCombo->findText(Site);
            ASSERT_GE(Index, 0);
            S->SiteCombo->setCurrentIndex(Index);
            // A combo box emits activated only for a user's choice, not for setCurrentIndex, so it
            // is emitted here to make the window load the groups.
            emit S->SiteCombo->activated(Index);
            ASSERT_GT(S->SelGroup->count(), 0);
            S->SelGroup->setCurrentRow(0);
            emit S->SelGroup->itemClicked(S->SelGroup->item(0));
            ASSERT_GT(S->SelCar->count(), 0);
        }
    }
    // Closes and shows the same window object instead of building a new one, so anything left in
    // the widgets by the first opening can show up in the second.
    void Reopen() {
        W->close();
        W->show();
        OpenCar(CarToOpen);
    }

    // Members are destroyed in reverse order: the window goes first, then the dialogs it calls,
    // the data module it was given, and last the folders.
    TLanternFixture Fixture;
    TDM Data;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TQV64Setup> W;
    // S and P are borrowed from the window and are valid only while W holds it.
    Ui::TQV64SUSites *S = nullptr;
    Ui::TQV64SUParams *P = nullptr;
    QString Site = QStringLiteral("Hotel One");
    // The number Reopen looks for. 0 fits a group whose only car is its first.
    int CarToOpen = 0;
};

} // namespace

// SetUp opens no car, so a request for tab 2 must leave tab 0 current.
TEST_F(SetupWindow, NoTabOpensWithoutACar) {
    auto *Tabs = W->Form()->PageControl1;
    Tabs->setCurrentIndex(2);
    EXPECT_EQ(Tabs->currentIndex(), 0);
    EXPECT_FALSE(Tabs->isTabEnabled(4));
}

// Cars 1, 2 and 3 exist. Car 3 is saved with the value 9, then car 2 is opened, changed to 2 and
// removed, which turns car 3 into car 2. If the window still held the removed car and saved it on
// close, it would overwrite the settings that have just moved into that folder.
TEST_F(SetupWindow, RemovingAnOpenCarLeavesTheRenumberedCarsBytes) {
    // Typed and pasted characters outside the name rules never reach the name.
    S->OpenSite->click();
    // The slash is dropped and the space kept. The name is typed again after the cancel, which
    // gives the right site only if the field starts empty.
    QTest::keyClicks(S->SiteName, QStringLiteral("Hotel/ One"));
    EXPECT_EQ(S->SiteName->text(), Site);
    S->OpenSiteCancel->click();
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->CreateCar->click();
    S->CreateCar->click();
    ASSERT_EQ(S->SelCar->count(), 3); // 1, 2, 3
    // These are paths, not cars: after the removal the Car2 path holds what used to be car 3.
    const QString Car2 = CarFolder(Site, 1, 2), Car3 = CarFolder(Site, 1, 3);

    OpenCar(3);
    ASSERT_TRUE(SiteOpen);
    W->Form()->PageControl1->setCurrentIndex(4);
    P->ASpinEdit1->setValue(9);
    W->Form()->PageControl1->setCurrentIndex(0); // written back
    const QByteArray Car3Bytes = ReadAll(Car3 + QStringLiteral("/SETUP.CFG"));
    // ReadAll returns an empty array on failure, so without this size check two unreadable files
    // would compare as equal later.
    ASSERT_EQ(Car3Bytes.size(), 512);

    OpenCar(2);
    ASSERT_TRUE(W->Profile.IsOpen());
    // A value other than car 3's 9, so a late save of car 2 would show in the byte comparison.
    P->ASpinEdit1->setValue(2);
    S->OpenSite->click();
    SelectSiteAndGroup();
    ChooseCar(2);
    Dialogs.Answers = {true};
    S->RemoveCar->click();
    ASSERT_EQ(S->SelCar->count(), 2);
    // Closing is the last moment at which the removed car could be written back, so the files are
    // compared after it.
    W->close();
    EXPECT_EQ(ReadAll(Car2 + QStringLiteral("/SETUP.CFG")), Car3Bytes);
    EXPECT_FALSE(QFileInfo::exists(Car3));
}

// Follows each value through the editor, the summary labels, a close and reopen, and finally the
// files as read by a separate program and by TSetUp4 itself. A value that survived only in the
// widgets would fail the last two.
TEST_F(SetupWindow, EveryParameterComesBackAfterCloseAndPlvShowsIt) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    ASSERT_TRUE(SiteOpen);
    // The defaults. After the edits the first three numbers go from 5-3-20 to 7-9-99, the values
    // given to ASpinEdit1, 2 and 3.
    EXPECT_EQ(P->ParamALbl->text(), QStringLiteral("5-3-20-1-1-1-1-0-0"));
    // One value per editor, none of them its default.
    const std::pair<const char *, int> Spins[] = {
        {"ASpinEdit1", 7}, {"ASpinEdit2", 9}, {"ASpinEdit3", 99},  {"ASpinEdit8", 4},
        {"ASpinEdit9", 0}, {"ASpinEdit4", 9}, {"ASpinEdit5", 0},   {"ASpinEdit10", 1},
        {"ASpinEdit6", 9}, {"ASpinEdit7", 0}, {"ASpinEdit12", 12}, {"ASpinEdit11", 25},
        {"Edit12", 20},    {"Edit13", 3},     {"Edit15", 0},       {"Edit16", 9},
        {"Edit17", 1},     {"Edit18", 32}};
    W->Form()->PageControl1->setCurrentIndex(4);
    for (const auto &[Name, Value] : Spins) {
        // Editors are found by object name, so a renamed widget gives a null pointer and stops the
        // test with the name in the message.
        auto *Spin = W->findChild<QSpinBox *>(QLatin1String(Name));
        ASSERT_TRUE(Spin) << Name;
        Spin->setValue(Value);
    }
    // One click each turns these boxes to the opposite of their default, whichever that is.
    const char *Flip[] = {"ACheckBox1",  "ACheckBox2",     "ACheckBox3",     "ACheckBox4",
                          "ACheckBox5",  "ACheckBox6",     "ACheckBox7",     "ACheckBox8",
                          "ACheckBox11", "ShowClockCheck", "DoorsOpenCheck", "ELUOnBellCheck"};
    for (const char *Name : Flip) {
        auto *Box = W->findChild<QCheckBox *>(QLatin1String(Name));
        ASSERT_TRUE(Box) << Name;
        Box->click();
    }
    P->ACombo1->setCurrentIndex(3);
    P->ACombo2->setCurrentIndex(1);
    EXPECT_TRUE(P->ACheckBox9->isChecked()) << "option 1 allows bad battery and load test";
    // Both boxes are now ticked with option 1, while the voice mail test has both ticked with
    // option 3. Each must reload to its own item, so the item cannot be worked out from the two
    // boxes alone.
    P->ACheckBox10->click();
    EXPECT_EQ(P->ParamALbl->text(), QStringLiteral("7-9-99-0-0-3-0-1-1"));
    EXPECT_EQ(P->ParamCLbl->text(), QStringLiteral("1-1-1-12-25-1-0-0"));
    // Letters typed into a phone number are ignored; "*" stays.
    W->Form()->PageControl1->setCurrentIndex(2);
    P->PN1Edit->clear();
    QTest::keyClicks(P->PN1Edit, QStringLiteral("55ab*12"));
    EXPECT_EQ(P->PN1Edit->text(), QStringLiteral("55*12"));
    P->PN4Edit->setText(QStringLiteral("5551234"));
    P->Edit11->setText(QStringLiteral("10203"));
    P->AKCEdit->setText(QStringLiteral("12345678"));
    P->BGColor->setCurrentIndex(9);
    W->Form()->PageControl1->setCurrentIndex(0);
    S->CityEdit->setText(QStringLiteral("1 Main Street"));
    S->DealerEdit->setText(QStringLiteral("Lift Co"));
    S->StateIDEdit->setText(QStringLiteral("ST-42"));
    S->ControllerCombo->setCurrentIndex(4);
    SaveScreenshot(W.get(), QStringLiteral("lantern-site-tab"));

    Reopen();
    ASSERT_TRUE(SiteOpen);
    for (const auto &[Name, Value] : Spins)
        EXPECT_EQ(W->findChild<QSpinBox *>(QLatin1String(Name))->value(), Value) << Name;
    // The listed names start ticked, so after the click they must be clear, and the others must be
    // ticked. ACheckBox1 is listed and must read false; ACheckBox4 is not and must read true.
    // std::string makes the comparison by text and not by pointer.
    for (const char *Name : Flip)
        EXPECT_NE(W->findChild<QCheckBox *>(QLatin1String(Name))->isChecked(),
                  Name == std::string("ACheckBox1") || Name == std::string("ACheckBox2") ||
                      Name == std::string("ACheckBox3") || Name == std::string("ACheckBox7") ||
                      Name == std::string("ACheckBox8") || Name == std::string("ShowClockCheck") ||
                      Name == std::string("ELUOnBellCheck"))
            << Name;
    EXPECT_EQ(P->ACombo1->currentIndex(), 3);
    EXPECT_EQ(P->ACombo2->currentIndex(), 1);
    EXPECT_TRUE(P->ACheckBox9->isChecked());
    EXPECT_TRUE(P->ACheckBox10->isChecked());
    EXPECT_EQ(P->PN1Edit->text(), QStringLiteral("55*12"));
    EXPECT_EQ(P->PN4Edit->text(), QStringLiteral("5551234"));
    EXPECT_EQ(P->Edit11->text(), QStringLiteral("10203"));
    EXPECT_EQ(P->AKCEdit->text(), QStringLiteral("12345678"));
    EXPECT_EQ(P->BGColor->currentIndex(), 9);
    EXPECT_EQ(S->CityEdit->text(), QStringLiteral("1 Main Street"));
    EXPECT_EQ(S->DealerEdit->text(), QStringLiteral("Lift Co"));
    EXPECT_EQ(S->StateIDEdit->text(), QStringLiteral("ST-42"));
    EXPECT_EQ(S->ControllerCombo->currentIndex(), 4);
    // The labels are copied while the car is open, to be compared below with labels computed from
    // the stored bytes.
    const QString ParamA = P->ParamALbl->text(), ParamD = P->ParamDLbl->text();
    W->close();

    // The plv tool reads the same values from the car folder.
    QProcess Plv;
    Plv.start(QStringLiteral(PLV_TOOL), {QStringLiteral("lantern"), QStringLiteral("show"),
                                         CarFolder(Site, 1, 0), QStringLiteral("--json")});
    ASSERT_TRUE(Plv.waitForFinished(60000));
    ASSERT_EQ(Plv.exitCode(), 0) << Plv.readAllStandardError().toStdString();
    const QJsonObject Out = QJsonDocument::fromJson(Plv.readAllStandardOutput()).object();
    const QJsonObject SU4 = Out.value(QStringLiteral("SetUp4")).toObject();
    const QJsonObject IDR = Out.value(QStringLiteral("IDRec")).toObject();
    // The 99 in ASpinEdit3 is stored multiplied by 240, giving 23760.
    EXPECT_EQ(SU4.value(QStringLiteral("SU_TimeOut")).toInt(), 99 * 240);
    EXPECT_EQ(SU4.value(QStringLiteral("SU_TT_ON")).toInt(), 100);
    // Two editors share one number: 12 from ASpinEdit12 in the low byte and 25 from ASpinEdit11
    // above it, 25 * 256 + 12 = 6412.
    EXPECT_EQ(SU4.value(QStringLiteral("LT_DueDate")).toInt(), 25 * 256 + 12);
    EXPECT_EQ(SU4.value(QStringLiteral("TTIn_Scale")).toInt(), 32);
    // Stored counting from one, so list index 4 becomes 5. The background colour below is stored
    // as its index, unchanged.
    EXPECT_EQ(SU4.value(QStringLiteral("Controller")).toInt(), 5);
    EXPECT_EQ(SU4.value(QStringLiteral("BackColorIdx")).toInt(), 9);
    EXPECT_EQ(SU4.value(QStringLiteral("SU_PhoneNo1")).toString(), QStringLiteral("55*12"));
    EXPECT_EQ(SU4.value(QStringLiteral("SU_Remote")).toString(), QStringLiteral("10203"));
    EXPECT_EQ(SU4.value(QStringLiteral("USBAccessCode")).toInt(), 12345678);
    EXPECT_EQ(IDR.value(QStringLiteral("City")).toString(), QStringLiteral("1 Main Street"));
    EXPECT_EQ(IDR.value(QStringLiteral("Car")).toString(), Site);
    TSetUp4 Stored;
    ASSERT_TRUE(Stored.FromBytes(ReadAll(CarFolder(Site, 1, 0) + QStringLiteral("/SETUP.CFG"))));
    EXPECT_EQ(DisplayParameterA(Stored), ParamA);
    EXPECT_EQ(DisplayParameterD(Stored), ParamD);
}

// Option 0 leaves both boxes clear, 1 ticks ACheckBox9, 2 ticks ACheckBox10 and 3 ticks both. The
// loop reuses one car, so each round also has to replace what the round before saved.
TEST_F(SetupWindow, VoiceMailOptionsReloadToTheirItemAndBits) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    for (int Option = 0; Option <= 3; ++Option) {
        W->Form()->PageControl1->setCurrentIndex(6);
        P->ACombo2->setCurrentIndex(Option);
        if (Option != 0) {
            P->ACheckBox9->setChecked(Option % 2 == 1);
            P->ACheckBox10->setChecked(Option >= 2);
        }
        // Taken from the live records before the reload, so the check is that saving and loading
        // keep all the bits of both flags, whatever their values are.
        const uint16_t Flag1 = W->Records().SU4.SU_Flag1, Flag2 = W->Records().SU4.SU_Flag2;
        Reopen();
        EXPECT_EQ(W->Records().SU4.SU_Flag1, Flag1) << Option;
        EXPECT_EQ(W->Records().SU4.SU_Flag2, Flag2) << Option;
        EXPECT_EQ(P->ACombo2->currentIndex(), Option);
        EXPECT_EQ(P->ACheckBox9->isChecked(), Option % 2 == 1) << Option;
        EXPECT_EQ(P->ACheckBox10->isChecked(), Option >= 2) << Option;
    }
}

TEST_F(SetupWindow, TqnShowsTheTenInchOptionAndDamagedCarsStayClosed) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    auto *H = W->Form();
    // isVisibleTo asks whether the box would show if the window did, so the result does not depend
    // on the window's own state.
    EXPECT_FALSE(H->Use10CB->isVisibleTo(W.get()));
    H->ModelCombo->setCurrentIndex(5);
    EXPECT_TRUE(H->Use10CB->isVisibleTo(W.get()));
    EXPECT_EQ(H->QV64FWLbl->text(), QStringLiteral("1.00"));
    H->Use10CB->click();
    // The tick is kept as the bit of value 4 in AltFlags. Moving to a model without the option
    // must clear that bit as well as hide the box, or the setting would stay on unseen.
    EXPECT_EQ(W->Records().SU4.AltFlags & 4, 4);
    EXPECT_EQ(W->Records().SU4.HardwareVer, 6);
    SaveScreenshot(W.get(), QStringLiteral("lantern-header-tqn"));
    H->ModelCombo->setCurrentIndex(1);
    EXPECT_FALSE(H->Use10CB->isVisibleTo(W.get()));
    EXPECT_EQ(W->Records().SU4.AltFlags & 4, 0);
    EXPECT_TRUE(H->Label50->isVisibleTo(W.get()));

    // A car whose settings file is damaged: a message, no open car, the file as it was.
    H->PageControl1->setCurrentIndex(0);
    S->OpenSite->click();
    const QString Cfg = CarFolder(Site, 1, 0) + QStringLiteral("/SETUP.CFG");
    // Damaged only after the open car has been left for the site panel, so that a save on leaving
    // cannot repair the file. 100 bytes is short of the 512 a settings file has.
    WriteTestFile(Cfg, QByteArray(100, 'z'));
    OpenCar(0);
    EXPECT_FALSE(W->Profile.IsOpen());
    EXPECT_FALSE(SiteOpen);
    EXPECT_FALSE(Dialogs.Shown.isEmpty());
    // Closing must not save either: no car was loaded, and the unreadable file has to stay as it
    // is.
    W->close();
    EXPECT_EQ(ReadAll(Cfg), QByteArray(100, 'z'));
}

TEST_F(SetupWindow, EraseAllSitesOnlyWhileNothingIsOpen) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    auto *Label = W->Form()->SDDriveLabel;
    // Refused while the site panel is shown.
    QTest::mouseDClick(Label, Qt::LeftButton);
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
    S->OpenSiteCancel->click();
    Dialogs.Answers = {false};
    QTest::mouseDClick(Label, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(SitesDir + QLatin1Char('/') + Site).isDir());
    Dialogs.Answers = {true};
    QTest::mouseDClick(Label, Qt::LeftButton);
    // Two questions, the declined one and the accepted one. The first double click, with the panel
    // up, asked nothing.
    ASSERT_EQ(Dialogs.Shown.size(), 2);
    EXPECT_EQ(Dialogs.Shown.last().Text,
              QStringLiteral("Are you SURE you want to\r\nerase ALL of the Sites?"));
    EXPECT_FALSE(QFileInfo::exists(SitesDir + QLatin1Char('/') + Site));
    S->OpenSite->click();
    EXPECT_EQ(S->SiteCombo->count(), 0);
}

TEST_F(SetupWindow, NewCarsAndDefaultsNeverResetAnotherCar) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    W->Form()->PageControl1->setCurrentIndex(4);
    P->ASpinEdit1->setValue(9);
    W->Form()->PageControl1->setCurrentIndex(0);
    S->OpenSite->click();
    SelectSiteAndGroup();
    S->CreateCar->click(); // car 0 becomes 1, the new car is 2
    Dialogs.Answers = {true};
    S->LoadDefSiteBtn->click(); // for car 2
    OpenCar(1);
    ASSERT_TRUE(W->Profile.IsOpen());
    // The default is 5, so a 5 here would mean that the defaults went to the old car instead of
    // the new one.
    EXPECT_EQ(P->ASpinEdit1->value(), 9);
    EXPECT_EQ(W->Records().SU4.SU_Ann_Loops, 9);

    // A missing manual is reported and the setup stays in view.
    W->Form()->ASpinBtnsUp->click();
    EXPECT_FALSE(W->Form()->ManualPnl->isVisible());
    EXPECT_TRUE(Dialogs.Texts().join(QLatin1Char(' ')).contains(QStringLiteral("QV64SU.pdf")));
    EXPECT_TRUE(W->isVisible());
}

TEST_F(SetupWindow, ScreenshotsOfEveryTabAndPanel) {
    if (qEnvironmentVariableIsEmpty("PLV_SCREENSHOT_DIR"))
        GTEST_SKIP() << "PLV_SCREENSHOT_DIR not set";
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->CreateCar->click();
    SaveScreenshot(W.get(), QStringLiteral("lantern-site-panel"));
    S->SelSite->click();
    auto *Tabs = W->Form()->PageControl1;
    for (int I = 0; I < Tabs->count(); ++I) {
        Tabs->setCurrentIndex(I);
        SaveScreenshot(W.get(), QStringLiteral("lantern-tab%1").arg(I));
    }
    // Shows a panel centred over the window without running the operation it belongs to, then
    // hides it so that it does not cover the next one.
    auto Overlay = [&](QWidget *Panel, const QString &Name) {
        Panel->adjustSize();
        Panel->move((W->width() - Panel->width()) / 2, (W->height() - Panel->height()) / 2);
        Panel->show();
        Panel->raise();
        SaveScreenshot(W.get(), Name);
        Panel->hide();
    };
    Overlay(W->WriteForm()->Panel2, QStringLiteral("lantern-progress"));
    Overlay(W->WriteForm()->ErrorPnl, QStringLiteral("lantern-error"));
    Overlay(W->WriteForm()->FmtPnl, QStringLiteral("lantern-format"));
    Overlay(W->LibsForm()->Panel1, QStringLiteral("lantern-import"));
}

TEST_F(SetupWindow, LocationMessagePanelKeepsTheMessageWhenNothingCanBeRecorded) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    ASSERT_TRUE(W->Profile.IsOpen());
    const QString Message = W->Profile.CurPath + QStringLiteral("/S033.WAV");
    P->RestoreLocBtn->click(); // "Load DEFAULT" gives the car the stock message
    const QByteArray Before = ReadAll(Message);
    // An empty file would make the later comparison pass without proving anything.
    ASSERT_FALSE(Before.isEmpty());

    // No sound server in the test: a message, the buttons back, the message as it was.
    const int Shown = int(Dialogs.Texts().size());
    P->RecLocBtn->click();
    // The failure may arrive after the click has returned, so the event loop is run for up to 5
    // seconds until the button is enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(P->RecLocBtn->isEnabled(), 5000);
    EXPECT_GT(Dialogs.Texts().size(), Shown);
    EXPECT_EQ(ReadAll(Message), Before);
    EXPECT_TRUE(P->PlayLocBtn->isEnabled());
}

TEST_F(SetupWindow, SiteReportIsSavedWhereAskedAndShownInTheManualPanel) {
    // Without an open site there is nothing to report.
    S->SiteReportBtn->click();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Open a site first")));

    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    ASSERT_TRUE(SiteOpen);
    W->Form()->PageControl1->setCurrentIndex(0);
    SaveScreenshot(W.get(), QStringLiteral("lantern-site-report-button"));
    const QString Pdf = Fixture.Root.filePath(QStringLiteral("hotel.pdf"));
    // The path the scripted save dialog hands back. The empty string used further down stands for
    // a cancelled dialog.
    Dialogs.PickedPaths << Pdf;
    S->SiteReportBtn->click();
    ASSERT_TRUE(QFileInfo(Pdf).isFile());
    EXPECT_TRUE(ReadAll(Pdf).startsWith("%PDF"));
    EXPECT_TRUE(W->Form()->ManualPnl->isVisible());
    QTest::qWait(400); // the viewer draws its pages in the background
    SaveScreenshot(W.get(), QStringLiteral("lantern-site-report-shown"));
    // A cancelled save dialog writes nothing.
    QFile::remove(Pdf);
    Dialogs.PickedPaths << QString();
    S->SiteReportBtn->click();
    EXPECT_FALSE(QFileInfo(Pdf).exists());
}

TEST_F(SetupWindow, ReopenedCarShowsItsOwnPreviewAndNoCarriedOverDriverOption) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->SelSite->click();
    P->BGColor->setCurrentIndex(5);
    P->ShowClockCheck->setChecked(true);
    const QImage Own = W->LibsForm()->PreviewImg->pixmap().toImage();
    // Two null images would compare as equal, so the first must be a real one.
    ASSERT_FALSE(Own.isNull());
    // The hidden "Write USB Drivers also", shown and ticked for this car.
    W->WriteForm()->WriteUSBwithProf->show();
    W->WriteForm()->WriteUSBwithProf->setChecked(true);
    Reopen();
    EXPECT_EQ(P->BGColor->currentIndex(), 5);
    EXPECT_EQ(W->LibsForm()->PreviewImg->pixmap().toImage(), Own)
        << "the preview is drawn with the car's own glow and clock";
    W->Form()->PageControl1->setCurrentIndex(1);
    SaveScreenshot(W.get(), QStringLiteral("lantern-reopened-preview"));
    // isVisible would be false simply because another tab is in front. isVisibleTo the window
    // would be too, so the tick is checked as well.
    EXPECT_FALSE(W->WriteForm()->WriteUSBwithProf->isVisibleTo(W.get()));
    EXPECT_FALSE(W->WriteForm()->WriteUSBwithProf->isChecked());
}

TEST_F(SetupWindow, ALongGroupNameIsRefusedNotCutAndSiteRemovalNamesTheSite) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    const QString Long = QStringLiteral("North Tower Lobby East"); // 22 characters
    S->GroupEdit->clear();
    QTest::keyClicks(S->GroupEdit, Long);
    EXPECT_EQ(S->GroupEdit->text(), Long) << "the name is not cut while typed";
    // The log is emptied so that the count of one below belongs to this click alone.
    Dialogs.Shown.clear();
    S->CreateGroup->click();
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_TRUE(Dialogs.Shown[0].Text.startsWith(QStringLiteral("The group name is too long!")));
    EXPECT_EQ(S->SelGroup->count(), 1) << "no group made under a cut name";
    EXPECT_EQ(S->GroupEdit->text(), Long);

    // The removal question names the site; declined, the site stays.
    TSiteTree Tree(Data);
    QString Err;
    Dialogs.Shown.clear();
    Dialogs.Answers = {false};
    EXPECT_FALSE(Tree.RemoveSite(Site, Err));
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_TRUE(Dialogs.Shown[0].Text.endsWith(QStringLiteral("\"Hotel One\"")))
        << Dialogs.Shown[0].Text.toStdString();
    EXPECT_TRUE(Tree.SiteExists(Site, Err));
}

TEST_F(SetupWindow, DisabledBannerCaptionsAreReadableOnEveryModelColour) {
    auto *H = W->Form();
    for (int Model = 0; Model < H->ModelCombo->count(); ++Model) {
        SCOPED_TRACE(Model);
        H->ModelCombo->setCurrentIndex(Model);
        // This local palette hides the fixture's P inside the loop.
        const QPalette P = H->QVSDEject->palette();
        const QColor Back = P.color(QPalette::Disabled, QPalette::Button);
        const QColor Caption = P.color(QPalette::Disabled, QPalette::ButtonText);
        // Both conditions are needed: a contrast of at least 3 keeps the disabled caption
        // readable, and a colour other than the active one keeps it looking disabled.
        EXPECT_GE(ContrastRatio(Caption, Back), 3.0);
        EXPECT_NE(Caption, P.color(QPalette::Active, QPalette::ButtonText)) << "still looks off";
    }
    SaveScreenshot(W.get(), QStringLiteral("lantern-banner-last-model"));
}

TEST_F(SetupWindow, TheTabRowKeepsItsPlaceWhenTheModelChanges) {
    auto *H = W->Form();
    QList<int> Tops;
    for (int Model = 0; Model < H->ModelCombo->count(); ++Model) {
        H->ModelCombo->setCurrentIndex(Model);
        // Layout changes are carried out through posted events, so without this the position from
        // before the model change could be read.
        QApplication::processEvents();
        Tops << H->PageControl1->mapTo(W.get(), QPoint(0, 0)).y();
    }
    // Compares the list with one of equal length filled with its first entry. Tops of 120, 120,
    // 131 would be checked against 120, 120, 120 and fail.
    EXPECT_EQ(Tops, QList<int>(Tops.size(), Tops.first()));
}

// The removal questions as the technician meets them, in the real message dialog: Enter on the
// question just shown keeps the car, the group and the site.
TEST_F(SetupWindow, EnterOnARemovalQuestionKeepsWhatItWouldRemove) {
    MakeSiteAndGroup(Site, QStringLiteral("Lobby"));
    S->CreateCar->click();
    ASSERT_EQ(S->SelCar->count(), 2);
    TWidgetDialogs Real;
    // Returns the service in use until now, which is put back below before Real goes out of scope.
    IDialogService *Scripted = SetDialogService(&Real);
    QStringList Questions, Focused;
    QTimer Presser;
    // A modal dialog holds up the click that opened it, so the key press has to come from a timer,
    // which keeps firing inside the dialog's own event loop. Ticks with no message dialog or no
    // focused widget do nothing.
    QObject::connect(&Presser, &QTimer::timeout, [&] {
        auto *Dialog = qobject_cast<TMessageDialog *>(QApplication::activeModalWidget());
        QWidget *Focus = Dialog ? Dialog->focusWidget() : nullptr;
        if (!Dialog || !Focus)
            return;
        // Text and focus are recorded before the key press, because Return closes the dialog.
        Questions << Dialog->MessageLabel()->text();
        Focused << Focus->objectName();
        QTest::keyClick(Focus, Qt::Key_Return);
    });
    Presser.start(20);
    ChooseCar(2);
    ASSERT_TRUE(S->RemoveCar->isEnabled());
    // The removals run from the smallest to the largest. Each is declined, so the car, group and
    // site are still there for the next question.
    S->RemoveCar->click();
    ASSERT_TRUE(S->RemoveGroup->isEnabled());
    S->RemoveGroup->click();
    ASSERT_TRUE(S->RemoveSite->isEnabled());
    S->RemoveSite->click();
    Presser.stop();
    SetDialogService(Scripted);

    ASSERT_EQ(Questions.size(), 3) << Questions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Questions[2].endsWith(QStringLiteral("\"Hotel One\"")))
        << Questions[2].toStdString();
    // Return presses the focused button, so the default in all three questions must be the one
    // named No.
    EXPECT_EQ(Focused, QStringList(3, QStringLiteral("No")));
    EXPECT_TRUE(QFileInfo(CarFolder(Site, 1, 2)).isDir());
    TSiteTree Tree(Data);
    QString Err;
    EXPECT_TRUE(Tree.SiteExists(Site, Err));
    ASSERT_EQ(Tree.Groups(Site, Err).size(), 1);
    // The car numbers are checked too, since a removal would have renumbered the remaining car.
    EXPECT_EQ(Tree.Groups(Site, Err).first().Cars, (QList<int>{1, 2}));
}

// The card-image menu is reached from the selector's first entry: a card image added there is
// the window's card, and the entry itself never is.
TEST_F(SetupWindow, TheDriveListsFirstEntryAddsACardImage) {
    auto *Box = W->Form()->QVSD;
    ASSERT_GE(Box->count(), 1);
    EXPECT_EQ(Box->itemText(0), TADriveComboBox::AddImageEntry);
    EXPECT_TRUE(Box->toolTip().contains(TADriveComboBox::AddImageEntry));
    const QString Image = Fixture.Root.filePath(QStringLiteral("entry-card.img"));
    QStringList Lines;
    QString Err;
    // 32LL << 20 is 33554432 bytes, that is 32 MiB.
    ASSERT_TRUE(CreateCardImage(Image, 32LL << 20, false, QStringLiteral("QV64"), Lines, Err))
        << Err.toStdString();

    // Dismissed: no card.
    ChooseAddImageEntry(*Box, [](QMenu &M) { QTest::keyClick(&M, Qt::Key_Escape); });
    // A single dot is the value for no card. The index of -1 shows that the menu entry itself was
    // not left selected.
    EXPECT_EQ(CardDrive, QStringLiteral("."));
    EXPECT_EQ(Box->currentIndex(), -1);

    Dialogs.PickedPaths = {Image};
    ChooseAddImageEntry(*Box,
                        [](QMenu &M) { PickMenuItem(M, QStringLiteral("Add Card Image...")); });
    EXPECT_EQ(CardDrive, QStringLiteral("entry-card.img"));
    EXPECT_EQ(CardLabel, QStringLiteral("QV64"));
    EXPECT_EQ(Box->currentText(), QStringLiteral("entry-card.img: [QV64]"));
    SaveScreenshot(W.get(), QStringLiteral("lantern-card-image-entry"));
    Box->showPopup();
    // The open list is a window of its own, so it is captured through its view and not through W.
    SaveScreenshot(Box->view()->window(), QStringLiteral("lantern-drive-list-open"));
    Box->hidePopup();
    // The image list is shared by the whole process, so it is emptied here to keep this card out
    // of later tests.
    CardImages().Clear();
}
