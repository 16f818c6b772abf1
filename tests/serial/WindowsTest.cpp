// The three serial tool windows against a device simulator over a pseudo-terminal pair.
#include "DeviceSimulator.h"
#include "common/PCommon.h"
#include "serial/HallPIFrames.h"
#include "serial/ui/KP77Main.h"
#include "serial/ui/PIProgTester.h"
#include "serial/ui/Tester.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui_KP77Main.h"
#include "ui_PIProgTester.h"
#include "ui_Tester.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *Text) {
    return QByteArray::fromHex(QByteArray(Text));
}

class SerialWindows : public testing::Test {
protected:
    void SetUp() override {
        QString ErrStr;
        ASSERT_TRUE(PrepareTestFolders(ErrStr)) << ErrStr.toStdString();
        ASSERT_TRUE(Sim.Start(ErrStr)) << ErrStr.toStdString();
        Sim.InstallPortSource();
    }
    QList<QByteArray> FramesOfLength(int Length) const {
        QList<QByteArray> Out;
        for (const QByteArray &F : Sim.Frames())
            if (F.size() == Length)
                Out.append(F);
        return Out;
    }
    TDeviceSimulator Sim;
};

TEST_F(SerialWindows, KP77ProgramsOnRequest) {
    TKP77Prog W;
    W.show();
    auto *ui = W.Form();
    // The adapter is found and its number stored.
    EXPECT_EQ(
        ui->StatusLbl->text(),
        QStringLiteral("COMM port found...syncing ttyUSB0 = Prolific USB-to-Serial Comm Port"));
    EXPECT_EQ(ComPortNo, 101);
    ASSERT_TRUE(ui->ConnectBtn->isEnabled());
    EXPECT_FALSE(ui->ABtn2->isEnabled());

    ui->ConnectBtn->click();
    ASSERT_TRUE(ui->DisconnectBtn->isEnabled()) << ui->StatusLbl->text().toStdString();
    EXPECT_EQ(ui->StatusLbl->text(), QStringLiteral("Connected, waiting to start."));

    // Fault 7 gets 15 through its list item and count field.
    ui->RadioGroup2->SetItemIndex(6);
    ui->ASpinEdit2->setValue(15);
    EXPECT_EQ(ui->RadioGroup2->Item(6), QStringLiteral("7 - 015"));

    // A clock that reaches the start of a minute on its second reading.
    QList<QDateTime> Clock = {QDateTime(QDate(2024, 11, 5), QTime(14, 4, 59)),
                              QDateTime(QDate(2024, 11, 5), QTime(14, 5, 0))};
    W.ReadClock = [&] { return Clock.size() > 1 ? Clock.takeFirst() : Clock.first(); };
    ui->ABtn2->click();
    ASSERT_TRUE(W.FSync);
    EXPECT_FALSE(ui->ABtn2->isEnabled());

    // Nothing goes out before the request; a chunk that does not end in 04 is no request.
    Sim.Write(Hex("0401"));
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(Sim.Received.isEmpty());
    Sim.Write(Hex("010204"));
    ASSERT_TRUE(WaitUntil([&] { return Sim.Received.size() >= 33; }));
    QByteArray Expected(24, char(0x81));
    Expected[6] = char(0x8F);
    Expected += Hex("858E8385CB84828082");
    EXPECT_EQ(Sim.Received, Expected);
    ASSERT_TRUE(WaitUntil([&] { return ui->ABtn2->isEnabled(); }));
    EXPECT_FALSE(W.FSync);
    // The controller sends no acknowledgement: the window says the message went out.
    EXPECT_EQ(ui->StatusLbl->text(),
              QStringLiteral("The message was sent to the KP-77 (11/05/2024 14:05)."));

    // Restoring the fault defaults asks first.
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {false, true};
    ui->ABtn3->click();
    EXPECT_EQ(ui->RadioGroup2->Item(6), QStringLiteral("7 - 015"));
    ui->ABtn3->click();
    EXPECT_EQ(ui->RadioGroup2->Items(), KP77DefaultItems());
    W.reject();
}

TEST_F(SerialWindows, HallPIProgramsAndTests) {
    TPIProgTestForm W;
    QStringList Names;
    for (int I = 0; I < 70; ++I)
        Names.append(QStringLiteral("PI%1").arg(I));
    W.SetPIListProvider([Names] { return Names; });
    W.show();
    auto *ui = W.Form();
    ASSERT_TRUE(ui->ConnectBtn->isEnabled());
    EXPECT_EQ(ui->GraphicCombo->count(), 70);
    ui->ConnectBtn->click();
    ASSERT_TRUE(ui->DisconnectBtn->isEnabled()) << ui->StatusLbl->text().toStdString();

    // Test frames for the chosen stop, direction and icon.
    ui->StopPosCombo->setCurrentIndex(9);
    ui->DirectionGroup->SetItemIndex(hdUp);
    ui->IconGroup->SetItemIndex(2);
    ui->DatePicker1->setDate(QDate(2024, 11, 6));
    ui->TimePicker1->setTime(QTime(14, 5));
    Sim.Received.clear();
    const QByteArray TestFrame = Hex("AA0A0144040E050000"
                                     "66");
    ASSERT_TRUE(WaitUntil([&] { return FramesOfLength(10).contains(TestFrame); }));

    // Stop 3 keeps the graphic that choosing stop 3 selects: ten frames with argument 0.
    ui->StopPosCombo->setCurrentIndex(2);
    EXPECT_EQ(ui->GraphicCombo->currentIndex(), 3);
    Sim.Received.clear();
    ui->Button1->click();
    EXPECT_FALSE(ui->Button1->isEnabled()); // the programming pause runs
    const QByteArray Program = Hex("ABBA5503000000000012");
    ASSERT_TRUE(WaitUntil([&] { return FramesOfLength(10).count(Program) >= 10; }))
        << ui->StatusLbl->text().toStdString();
    EXPECT_EQ(FramesOfLength(10).count(Program), 10);
    emit W.Timer3.Timer(); // end the 15 s pause
    EXPECT_TRUE(ui->Button1->isEnabled());

    // Graphic 60 for stop 7, then the reset after a yes.
    ui->StopPosCombo->setCurrentIndex(6);
    ui->GraphicCombo->setCurrentIndex(60);
    Sim.Received.clear();
    ui->Button1->click();
    EXPECT_EQ(FramesOfLength(10).count(Hex("ABBA55076E0000000084")), 10);
    emit W.Timer3.Timer();
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {true};
    Sim.Received.clear();
    ui->Button2->click();
    EXPECT_EQ(FramesOfLength(10).count(Hex("ABBA5564000000000073")), 10);
    emit W.Timer3.Timer();

    // The automatic run with "LAST Stop No" at "1" runs floors 1 and 2.
    ui->CurFlrCombo->setCurrentIndex(0);
    EXPECT_EQ(ui->CurFlrCombo->currentIndex(), 1);
    ui->Button3->click();
    EXPECT_EQ(ui->Button3->text(), QStringLiteral("STOP"));
    QList<int> Floors;
    for (int Tick = 0; Tick < 7; ++Tick) {
        emit W.CycTimer.Timer();
        Floors.append(W.CurFlr);
    }
    EXPECT_EQ(Floors, (QList<int>{1, 1, 1, 2, 2, 2, 1}));
    ui->Button3->click();
    EXPECT_EQ(ui->Button3->text(), QStringLiteral("Auto Run"));

    // A pulled adapter: the window reports it and can connect again.
    Sim.Pull();
    ASSERT_TRUE(WaitUntil([&] { return ui->ConnectBtn->isEnabled(); }));
    EXPECT_FALSE(ui->DisconnectBtn->isEnabled());
    EXPECT_TRUE(ui->StatusLbl->text().contains(QStringLiteral("stopped working")));
    W.reject();
}

TEST_F(SerialWindows, LineTesterSendsAndReadsReplies) {
    TQV64Test W;
    W.show();
    auto *ui = W.Form();
    ASSERT_TRUE(ui->ConnectBtn->isEnabled());
    EXPECT_EQ(ComPortNo, 101);
    // Opened, the adapter is chosen but nothing is connected yet: every lamp is off.
    EXPECT_EQ(ui->StatusLbl->text(), QStringLiteral("Searching For COM ports."));
    for (const TALed *Lamp : {ui->ActiveLed, ui->XmitLed, ui->RecvLed})
        EXPECT_FALSE(Lamp->Lit());
    ui->ConnectBtn->click();
    ASSERT_TRUE(ui->DisconnectBtn->isEnabled()) << ui->StatusLbl->text().toStdString();
    EXPECT_EQ(ui->StatusLbl->text(), QStringLiteral("Synchronized...Receiving."));

    // Line frames only on the "QV-64" stream, alternating with PI frames on the two-device one.
    ASSERT_TRUE(WaitUntil([&] { return FramesOfLength(26).size() >= 3; }));
    EXPECT_TRUE(FramesOfLength(10).isEmpty());
    ui->StreamGroup->SetItemIndex(1);
    Sim.Received.clear();
    // Line frames sent before the switch may still be in transit on a busy machine: the check
    // starts at the first PI frame.
    auto FromFirstPIFrame = [&] {
        QList<QByteArray> Frames = Sim.Frames();
        while (!Frames.isEmpty() && Frames.first().size() != 10)
            Frames.removeFirst();
        return Frames;
    };
    // Seven frames take a second or so; a machine busy with other tests may need far longer.
    ASSERT_TRUE(WaitUntil([&] { return FromFirstPIFrame().size() >= 7; }, 30000));
    const QList<QByteArray> Mixed = FromFirstPIFrame();
    for (int I = 0; I < 6; ++I)
        EXPECT_NE(Mixed[I].size(), Mixed[I + 1].size()) << I;
    ui->StreamGroup->SetItemIndex(0);

    // "Alarms" 3 with 127 and a voice prompt carried by exactly five sends.
    ui->TroubleEdit->setValue(127);
    ui->AlarmBtn3->click();
    EXPECT_EQ(ui->AlarmBtn3->text(), QStringLiteral("127"));
    WaitUntil([] { return false; }, 100);
    Sim.Received.clear();
    ui->VoiceGroup->SetItemIndex(2);
    ASSERT_TRUE(WaitUntil([&] { return ui->VoiceGroup->ItemIndex() == 0; }));
    WaitUntil([] { return false; }, 200);
    int WithPrompt = 0;
    for (const QByteArray &F : FramesOfLength(26)) {
        WithPrompt += F[5] == 2;
        EXPECT_EQ(uint8_t(F[8]), 0x7F);
    }
    EXPECT_EQ(WithPrompt, 5);

    // Replies in one chunk and byte by byte.
    Sim.Write(Hex("AA1500"));
    ASSERT_TRUE(
        WaitUntil([&] { return ui->PhoneLbl->text() == QStringLiteral("Phone Line Good"); }));
    const bool Lamp = ui->RecvLed->Lit();
    for (const char *Byte : {"AA", "14", "01"}) {
        Sim.Write(Hex(Byte));
        WaitUntil([] { return false; }, 60);
    }
    ASSERT_TRUE(WaitUntil([&] { return ui->DisabledPnl->isVisible(); }));
    EXPECT_FALSE(ui->NoSignalPnl->isVisible());
    EXPECT_NE(ui->RecvLed->Lit(), Lamp);

    // Ten garbage chunks mean no signal.
    for (int I = 0; I < 10; ++I) {
        Sim.Write(Hex("AA15"));
        WaitUntil([] { return false; }, 60);
    }
    ASSERT_TRUE(WaitUntil([&] { return ui->NoSignalPnl->isVisible(); }));
    EXPECT_EQ(ui->PhoneLbl->text(), QStringLiteral("Phone Line Bad"));

    // Disconnect stops the sends and the reading.
    ui->DisconnectBtn->click();
    EXPECT_TRUE(ui->ConnectBtn->isEnabled());
    EXPECT_FALSE(ui->StartBtn->isEnabled());
    W.reject();
}

TEST_F(SerialWindows, LineTesterCycleStopsWhenThePortGoes) {
    TQV64Test W;
    W.show();
    auto *ui = W.Form();
    ui->ConnectBtn->click();
    ASSERT_TRUE(ui->DisconnectBtn->isEnabled());
    ui->StartBtn->click();
    ASSERT_TRUE(W.Cycling);
    EXPECT_EQ(ui->StartBtn->text(), QStringLiteral("Stop\nTesting"));
    // One step up: the car moves to floor 2 and "In Car" follows "No Icon".
    emit W.CycTimer.Timer();
    EXPECT_EQ(ui->CurFloorEdit->value(), 2);
    EXPECT_TRUE(ui->InCarBox->isChecked());
    Sim.Pull();
    ASSERT_TRUE(WaitUntil([&] { return ui->ConnectBtn->isEnabled(); }));
    EXPECT_FALSE(W.Cycling);
    EXPECT_EQ(ui->StartBtn->text(), QStringLiteral("Start\nSingle\nCycle"));
    W.reject();
}

TEST_F(SerialWindows, ShortCycleTestsStayOnTheirFloorsAndEnd) {
    for (const int Max : {2, 3}) {
        TQV64Test W;
        W.show();
        auto *ui = W.Form();
        ui->ConnectBtn->click();
        ASSERT_TRUE(ui->DisconnectBtn->isEnabled());
        ui->MaxCycleEdit->setValue(Max);
        ui->SingleCycleBox->setChecked(true);
        int Lowest = 99, Highest = 0;
        QStringList IconFaults;
        QCheckBox *const Icons[] = {ui->InCarBox,    ui->CarTopBox, ui->MachineRoomBox,
                                    ui->HoistwayBox, ui->EMSBox,    ui->OverLoadedBox,
                                    ui->SeismicBox};
        // At every floor change: the floor stays within 1..Max, and "No Icon" stands alone.
        QObject::connect(ui->CurFloorEdit, &QSpinBox::valueChanged, &W, [&](int Floor) {
            Lowest = std::min(Lowest, Floor);
            Highest = std::max(Highest, Floor);
            if (ui->NoIconBox->isChecked())
                for (QCheckBox *B : Icons)
                    if (B->isChecked())
                        IconFaults << QStringLiteral("floor %1: %2").arg(Floor).arg(B->text());
        });
        ui->StartBtn->click();
        ASSERT_TRUE(W.Cycling);
        // A single cycle ends by itself.
        EXPECT_TRUE(WaitUntil([&] { return !W.Cycling; }, 180000)) << "max " << Max;
        EXPECT_GE(Lowest, 1) << "max " << Max;
        EXPECT_EQ(Highest, Max);
        EXPECT_TRUE(IconFaults.isEmpty()) << IconFaults.join(", ").toStdString();
        W.reject();
    }
}

TEST_F(SerialWindows, TesterKeepsAFixedSizeThatFitsTheScreen) {
    TQV64Test W;
    W.show();
    auto *ui = W.Form();
    const QSize Before = W.size();
    const QRect Screen = W.screen()->availableGeometry();
    EXPECT_LE(W.frameGeometry().width(), Screen.width());
    EXPECT_LE(W.frameGeometry().height(), Screen.height());
    // A long status text, the door animation and the manual do not make it grow.
    ui->StatusLbl->setText(QString(300, QLatin1Char('x')));
    QPixmap Big(1200, 900);
    Big.fill(Qt::gray);
    ui->DoorImg->setPixmap(Big);
    ui->ManualUpBtn->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(W.size(), Before);
    EXPECT_EQ(W.minimumSize(), W.maximumSize());
    EXPECT_EQ(W.windowTitle(), QStringLiteral("QV-64 Line / ZR-35 / KP-73 Tester"));
    SaveScreenshot(&W, QStringLiteral("tester"));
    W.reject();
}

TEST_F(SerialWindows, KP77RunIgnoresEscapeAndClosingPausesFully) {
    TKP77Prog W;
    W.show();
    auto *ui = W.Form();
    ui->ConnectBtn->click();
    ASSERT_TRUE(ui->DisconnectBtn->isEnabled());
    // A clock that stays before the minute until Escape and a close were tried.
    bool Tried = false;
    const QDateTime Before(QDate(2024, 11, 5), QTime(14, 4, 59));
    const QDateTime Minute(QDate(2024, 11, 5), QTime(14, 5, 0));
    W.ReadClock = [&] { return Tried ? Minute : Before; };
    bool StillOpen = false;
    QTimer::singleShot(200, &W, [&] {
        EXPECT_TRUE(W.Programming());
        QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&W, &Escape);
        W.close();
        QCoreApplication::processEvents();
        StillOpen = W.isVisible();
        Tried = true;
    });
    ui->ABtn2->click();
    EXPECT_TRUE(StillOpen);
    ASSERT_TRUE(W.FSync); // the run went on to its end
    // Armed and waiting for the controller: still no Escape.
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &Escape);
    EXPECT_TRUE(W.isVisible());
    // Closing waits its 100 ms before the port object goes.
    QElapsedTimer Clock;
    Clock.start();
    W.reject();
    EXPECT_GE(Clock.elapsed(), 100);
    EXPECT_FALSE(W.isVisible());
}

} // namespace
