/*
 * Sends test frames to an elevator display and voice unit over a serial line and shows its
 * replies. While connected, an XmitTimer tick reads the controls, builds both frame kinds and
 * sends one; received chunks pass through the Reply parser to the status panels and phone label.
 * Voice, alarm and fault clicks write straight into DataOut1, which lasts from tick to tick.
 * Activate must come first, as it makes the port object and connects its signals; Connect then
 * opens the port, and done stops the transmit, cycle and battery timers before freeing it.
 */
#include "serial/ui/Tester.h"

#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "ui_Tester.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace {
const QSize DoorBox(96, 72);
const QStringList DirectionItems = {QStringLiteral("Going Up"), QStringLiteral("Going Down"),
                                    QStringLiteral("End of Call")};
} // namespace

TQV64Test::TQV64Test(QWidget *Parent) : TSerialToolWindow(Parent), ui(new Ui::TQV64Test) {
    ui->setupUi(this);
    ui->TravelDirGroup->SetItems(DirectionItems);
    ui->TravelDirGroup->SetItemIndex(trEndOfCall);
    ui->ArrivalDirGroup->SetItems(DirectionItems);
    ui->ArrivalDirGroup->SetItemIndex(trEndOfCall);
    ui->VoiceGroup->SetItems(
        {QStringLiteral("No Voice"), QStringLiteral("Announce Floor"), QStringLiteral("Going Up"),
         QStringLiteral("Going Down"), QStringLiteral("Stand clear of doors"),
         QStringLiteral("Fire alarm active"), QStringLiteral("Seismic sensor active"),
         QStringLiteral("Medical emergency"), QStringLiteral("Car Over Loaded"),
         QStringLiteral("Car Emergency Power"), QStringLiteral("Elevator Emergency Power"),
         QStringLiteral("Inspection Service"), QStringLiteral("Independent Service"),
         QStringLiteral("Floor Chime")});
    ui->VoiceGroup->SetItemIndex(0);
    ui->StreamGroup->SetItems({QStringLiteral("QV-64"), QStringLiteral("QV-64 / PI Unit")});
    ui->StreamGroup->SetItemIndex(0);
    ui->ClockSourceGroup->SetItems(
        {QStringLiteral("System"), QStringLiteral("Clock 1"), QStringLiteral("Clock 2")});
    ui->ClockSourceGroup->SetItemIndex(0);
    ui->LoadTestDate->setDate(QDate::currentDate());
    ui->DisconnectBtn->setEnabled(false);

    CurDate = QDate::currentDate().toString(QStringLiteral("MM/dd/yy"));
    const QString Doors = ProgDir + QStringLiteral("/Elevator Doors.gif");
    if (QFile::exists(Doors)) {
        FDoors = new QMovie(Doors, QByteArray(), this);
        FDoors->setSpeed(100);
        connect(FDoors, &QMovie::frameChanged, this, [this](int Frame) {
            // frameCount() is 0 for formats that cannot tell their length, and the first test
            // keeps such a movie from stopping at once. With 12 frames the stop comes at frame 11,
            // since numbering starts at 0.
            if (FDoors->frameCount() > 0 && Frame >= FDoors->frameCount() - 1) {
                FDoors->stop(); // plays once; its last frame closes the doors
                DoorClosed = true;
            }
        });
        // The animation plays in a box of fixed size, whatever the size of its frames.
        QSize Frame = QImageReader(Doors).size();
        if (!Frame.isValid() || Frame.isEmpty())
            Frame = DoorBox;
        // Fits the frame into the box undistorted: 200 x 100 becomes 96 x 48, because the width
        // reaches its limit first.
        Frame.scale(DoorBox, Qt::KeepAspectRatio);
        FDoors->setScaledSize(Frame);
        ui->DoorImg->setMovie(FDoors);
    }
    ui->DoorImg->setFixedSize(DoorBox);
    ui->DoorImg->setAlignment(Qt::AlignCenter);

    XmitTimer.SetTimeMS(50);
    CycTimer.SetContinuous(false);
    CycTimer.SetTimeMS(ui->TravelTimeEdit->value());
    BatTimer.SetContinuous(false);
    BatTimer.SetTimeMS(5000);
    connect(&XmitTimer, &TATickTimer::Timer, this, &TQV64Test::XmitTimerTimer);
    connect(&CycTimer, &TATickTimer::Timer, this, &TQV64Test::CycTimerTimer);
    // Clearing the flag is enough to end a phase, as ClockTest waits on BatTesting.
    connect(&BatTimer, &TATickTimer::Timer, this, [this] { BatTesting = false; });
    FClockTimer.setInterval(1000);
    connect(&FClockTimer, &QTimer::timeout, this, &TQV64Test::CS1GetDateTime);
    CS1GetDateTime();
    FClockTimer.start();

    connect(ui->ConnectBtn, &QPushButton::clicked, this, &TQV64Test::ConnectBtnClick);
    connect(ui->DisconnectBtn, &QPushButton::clicked, this, &TQV64Test::DisconnectBtnClick);
    connect(ui->StartBtn, &QPushButton::clicked, this, &TQV64Test::StartBtnClick);
    connect(ui->BatteryBtn, &QPushButton::clicked, this, &TQV64Test::BatteryBtnClick);
    connect(ui->LoadBtn, &QPushButton::clicked, this, &TQV64Test::LoadBtnClick);
    // activated comes only from the user's choice, so the setCurrentIndex in AutoSelectPortCore
    // does not call this handler again.
    connect(ui->COMCombo, &QComboBox::activated, this, &TQV64Test::COMComboChange);
    connect(ui->PacketTimeEdit, &QSpinBox::valueChanged, this,
            [this](int Ms) { XmitTimer.SetTimeMS(Ms); });
    QPushButton *const Alarms[] = {ui->AlarmBtn1, ui->AlarmBtn2, ui->AlarmBtn3, ui->AlarmBtn4};
    QPushButton *const Faults[] = {ui->FaultBtn1, ui->FaultBtn2, ui->FaultBtn3, ui->FaultBtn4};
    // Alarm buttons own bytes 6 to 9 of the line frame and fault buttons bytes 10 to 13: I = 2
    // ties AlarmBtn3 to byte 8 and FaultBtn3 to byte 12. The hold handler below and ResetTroubles
    // use the same offsets, so all of them must change together.
    for (int I = 0; I < 4; ++I) {
        connect(Alarms[I], &QPushButton::clicked, this,
                [this, I, B = Alarms[I]] { TroubleClick(6 + I, B); });
        connect(Faults[I], &QPushButton::clicked, this,
                [this, I, B = Faults[I]] { TroubleClick(10 + I, B); });
    }
    connect(ui->ResetTroublesBtn, &QPushButton::clicked, this, &TQV64Test::ResetTroubles);
    // While the box is ticked, ResetTroubles zeroes only the captions. Unticking it copies the
    // captions into the frame, so a reset made during the hold takes effect now. Both arrays are
    // captured by copy because the locals end with the constructor.
    connect(ui->HoldTroublesBox, &QCheckBox::toggled, this, [this, Alarms, Faults](bool Held) {
        if (Held)
            return;
        for (int I = 0; I < 4; ++I) {
            DataOut1[size_t(6 + I)] = ControlByte(Alarms[I]->text().toInt());
            DataOut1[size_t(10 + I)] = ControlByte(Faults[I]->text().toInt());
        }
    });
    connect(ui->VoiceGroup, &TARadioGroup::Changed, this, &TQV64Test::VoiceClick);
    // clicked, unlike toggled, is not emitted by setChecked, so the boxes that IconClick changes
    // do not call it again.
    connect(ui->NoIconBox, &QCheckBox::clicked, this, [this] { IconClick(ui->NoIconBox); });
    for (QCheckBox *Box : {ui->InCarBox, ui->CarTopBox, ui->MachineRoomBox, ui->HoistwayBox,
                           ui->EMSBox, ui->OverLoadedBox, ui->SeismicBox})
        connect(Box, &QCheckBox::clicked, this, [this, Box] { IconClick(Box); });
    connect(ui->SingleCycleBox, &QCheckBox::toggled, this, [this] {
        // During a run the button offers Stop, which a start caption must not replace.
        if (!Cycling)
            UpdateStartButton();
    });
    connect(ui->ManualUpBtn, &QToolButton::clicked, this,
            [this] { ShowManual(ui->ManualPnl, QStringLiteral("Tester.pdf"), ui->StatusLbl); });
    connect(ui->ManualDownBtn, &QToolButton::clicked, ui->ManualPnl, &QWidget::hide);

    // A fixed layout: the window keeps the size of its controls (bounded by the screen) while
    // texts change, the doors move or the manual opens.
    ui->StatusLbl->setSizePolicy(QSizePolicy::Ignored,
                                 ui->StatusLbl->sizePolicy().verticalPolicy());
    // Without a screen 1024 x 768 is assumed, which limits the window to 1008 x 720 once the
    // border allowance is taken off.
    const QRect Screen = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Room is left for the window's border and title bar.
    setFixedSize(sizeHint().boundedTo(Screen.size() - QSize(16, 48)));
}

TQV64Test::~TQV64Test() = default;

void TQV64Test::Activate() {
    // done leaves Closing set. Still true here, it would cut short every unfinished WaitFor and
    // make ComPort1AfterReceive drop all replies.
    Closing = false;
    CreatePort(LineTesterPortSettings(), ui->COMCombo);
    // CreatePort has just made a new port object, so the signals are connected at each activation
    // without piling up.
    connect(Port(), &TSerialComm::AfterReceive, this, &TQV64Test::ComPort1AfterReceive);
    connect(Port(), &TSerialComm::AfterSend, this, &TQV64Test::ComPort1AfterSend);
    connect(Port(), &TSerialComm::PortLost, this, &TQV64Test::PortLost);
    // The port is chosen first; the steps below then leave the window unconnected, with every
    // lamp off, whatever the choice showed.
    AutoSelectPort();
    // AutoSelectPort returns nothing, so the Connect button's state tells whether a port was
    // selected. The port list is later left open to the user only when none was.
    const bool PortFound = ui->ConnectBtn->isEnabled();
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    if (Cycling)
        StopCycling();
    Started = false;
    XmitTimer.SetEnabled(false);
    ShowPhone(false);
    ui->Clock1Date->setDate(QDate::currentDate());
    ui->Clock1Time->setTime(QTime(2, 59, 30));
    ui->Clock2Date->setDate(QDate::currentDate());
    ui->Clock2Time->setTime(QTime(3, 0, 30));
    CycTimer.SetEnabled(false);
    CycTimer.SetTimeMS(ui->TravelTimeEdit->value());
    Reply.Reset(false);
    ui->ActiveLed->SetLit(false);
    ui->XmitLed->SetLit(false);
    ui->RecvLed->SetLit(false);
    ui->EnabledPnl->hide();
    ui->DisabledPnl->hide();
    ui->NoSignalPnl->show();
    ui->StatusLbl->setText(QStringLiteral("Searching For COM ports."));
    Controls(false);
    XmitPos = 0;
    ui->ConnectBtn->setEnabled(PortFound);
    ui->DisconnectBtn->setEnabled(false);
    ui->COMCombo->setEnabled(!PortFound);
    ui->ManualPnl->hide();
    UpdateStartButton();
}

// Sending stops first because AutoSelectPortCore closes the port. Success locks the port list,
// which a failed Connect or a Disconnect opens again; failure leaves Connect disabled and a
// message in the status line.
void TQV64Test::AutoSelectPort() {
    XmitTimer.SetEnabled(false);
    const bool Found = AutoSelectPortCore(ui->COMCombo);
    ui->ConnectBtn->setEnabled(Found);
    if (!Found) {
        ui->StatusLbl->setText(QStringLiteral("ATTENTION - Could Not find COMM port!"));
        return;
    }
    TMemDataSet Strings(SetupStringsFields());
    SaveSetup(Strings);
    ui->StatusLbl->setText(QStringLiteral("COMM port found...syncing ") +
                           ui->COMCombo->currentText());
    ui->ActiveLed->SetLit(true);
    if (ui->CurFloorEdit->isEnabled())
        ui->CurFloorEdit->setFocus();
    ui->COMCombo->setEnabled(false);
}

void TQV64Test::COMComboChange() {
    AutoSelectPort();
}

void TQV64Test::Controls(bool State) {
    const QList<QWidget *> Widgets = {
        ui->MaxCycleEdit,    ui->CurFloorEdit,     ui->TravelTimeEdit,   ui->PacketTimeEdit,
        ui->TroubleEdit,     ui->AlarmBtn1,        ui->AlarmBtn2,        ui->AlarmBtn3,
        ui->AlarmBtn4,       ui->FaultBtn1,        ui->FaultBtn2,        ui->FaultBtn3,
        ui->FaultBtn4,       ui->ResetTroublesBtn, ui->BatteryBtn,       ui->LoadBtn,
        ui->NoIconBox,       ui->InCarBox,         ui->CarTopBox,        ui->MachineRoomBox,
        ui->HoistwayBox,     ui->EMSBox,           ui->OverLoadedBox,    ui->SeismicBox,
        ui->Buzzer1Box,      ui->Buzzer2Box,       ui->IndependentBox,   ui->OutOfServiceBox,
        ui->GongBox,         ui->FrontDoorBox,     ui->RearDoorBox,      ui->FireServiceBox,
        ui->FSFlashBox,      ui->HoldTroublesBox,  ui->SingleCycleBox,   ui->RunUpBox,
        ui->TravelDirGroup,  ui->ArrivalDirGroup,  ui->ArrivalFloorEdit, ui->Clock1Date,
        ui->Clock1Time,      ui->Clock2Date,       ui->Clock2Time,       ui->VoiceGroup,
        ui->ClockSourceGroup};
    for (QWidget *W : Widgets)
        W->setEnabled(State);
    // The Start button stays enabled during a run whatever State says, because it is also the
    // button that stops the run.
    ui->StartBtn->setEnabled(State || Cycling);
}

void TQV64Test::ConnectBtnClick() {
    ui->COMCombo->setEnabled(false);
    ui->ActiveLed->SetLit(true);
    // The lamp is lit before the attempt and put out again on failure. The list is released so
    // that another port can be chosen.
    if (!OpenPort(ui->COMCombo, ui->StatusLbl)) {
        ui->ActiveLed->SetLit(false);
        ui->COMCombo->setEnabled(true);
        return;
    }
    ui->ConnectBtn->setEnabled(false);
    ui->DisconnectBtn->setEnabled(true);
    Controls(true);
    ui->StartBtn->setFocus();
    // Must be set before sending starts, because ComPort1AfterSend switches the timer on again
    // only while Started holds.
    Started = true;
    ui->StatusLbl->setText(QStringLiteral("Synchronized...Receiving."));
    XmitTimer.SetEnabled(true);
    Reply.Reset(true);
}

void TQV64Test::DisconnectBtnClick() {
    if (Cycling)
        StopCycling();
    // Started drops before the port closes, so a send that finishes late cannot switch XmitTimer
    // on again. Clearing BatTesting releases a ClockTest that is still waiting; it then sees
    // Started false and leaves the controls disabled.
    Started = false;
    BatTesting = false;
    XmitTimer.SetEnabled(false);
    CycTimer.SetEnabled(false);
    if (Port())
        Port()->Close();
    CycTimer.SetTimeMS(ui->TravelTimeEdit->value());
    ui->ActiveLed->SetLit(false);
    ui->XmitLed->SetLit(false);
    ui->RecvLed->SetLit(false);
    ShowNoSignal();
    Controls(false);
    XmitPos = 0;
    Reply.Reset(false);
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
    ui->COMCombo->setEnabled(true); // another port can be chosen while disconnected
}

// The whole disconnect runs first, which leaves the window ready for another Connect; the reason
// is then put in the status line.
void TQV64Test::PortLost(const QString &Message) {
    DisconnectBtnClick();
    ui->StatusLbl->setText(Message);
}

// Reads the controls afresh for each tick, so a changed box or floor reaches the next frames
// without a handler of its own. Clocks 1 and 2 give the line and PI frames the same date and time;
// any other index, including no selection, falls back to system time.
TTesterControls TQV64Test::ControlState() const {
    TTesterControls C;
    C.CurrentFloor = ui->CurFloorEdit->value();
    C.Travel = ui->TravelDirGroup->ItemIndex();
    C.ArrivalFloor = ui->ArrivalFloorEdit->value();
    C.Arrival = ui->ArrivalDirGroup->ItemIndex();
    C.InCar = ui->InCarBox->isChecked();
    C.CarTop = ui->CarTopBox->isChecked();
    C.MachineRoom = ui->MachineRoomBox->isChecked();
    C.Hoistway = ui->HoistwayBox->isChecked();
    C.EMS = ui->EMSBox->isChecked();
    C.FireService = ui->FireServiceBox->isChecked();
    C.Seismic = ui->SeismicBox->isChecked();
    C.FSFlash = ui->FSFlashBox->isChecked();
    C.Buzzer1 = ui->Buzzer1Box->isChecked();
    C.Buzzer2 = ui->Buzzer2Box->isChecked();
    C.DoorOpen = ui->DoorOpenBox->isChecked();
    C.OverLoaded = ui->OverLoadedBox->isChecked();
    C.Gong = ui->GongBox->isChecked();
    C.FrontDoor = ui->FrontDoorBox->isChecked();
    C.RearDoor = ui->RearDoorBox->isChecked();
    C.OutOfService = ui->OutOfServiceBox->isChecked();
    C.Independent = ui->IndependentBox->isChecked();
    switch (ui->ClockSourceGroup->ItemIndex()) {
    case 1:
        C.LineDate = C.PIDate = ui->Clock1Date->date();
        C.LineTime = C.PITime = ui->Clock1Time->time();
        break;
    case 2:
        C.LineDate = C.PIDate = ui->Clock2Date->date();
        C.LineTime = C.PITime = ui->Clock2Time->time();
        break;
    default: {
        const QDateTime Now = QDateTime::currentDateTime();
        // The line frame takes its date from the clock display's "mm/dd/yy" text.
        QDate Shown = QDate::fromString(CurDate, QStringLiteral("MM/dd/yy"));
        C.LineDate = Shown.isValid() ? Shown : Now.date();
        C.LineTime = C.PITime = Now.time();
        C.PIDate = Now.date();
        break;
    }
    }
    return C;
}

void TQV64Test::XmitTimerTimer() {
    // Slows the lamp to one change per ten ticks: with a 50 ms packet time it toggles every 500
    // ms.
    if (++XmitPos >= 10) {
        XmitPos = 0;
        ui->XmitLed->Toggle();
    }
    // One snapshot serves both builders. DataOut2 is replaced whole, while DataOut1 is filled in
    // place: the voice and trouble bytes are not part of the snapshot and are kept in the array
    // itself.
    const TTesterControls C = ControlState();
    DataOut2 = BuildPIFrame(C);
    FillLineFrame(DataOut1, C);
    if (Port()) {
        if (ui->StreamGroup->ItemIndex() == 1 && XPacket)
            Port()->SendData(ToBytes(DataOut2));
        else
            Port()->SendData(ToBytes(DataOut1));
    }
    // In the mixed stream the flag flips after each tick, so line and PI frames alternate and at
    // 50 ms each kind goes out every 100 ms. In the other stream it is held false, so a later
    // switch to the mixed stream begins with a line frame.
    XPacket = ui->StreamGroup->ItemIndex() == 1 ? !XPacket : false;
    // VoiceClick starts VCount at 5, so it reaches 0 on the fifth tick, and the selection returns
    // to No Voice after that tick's send. In the mixed stream only the line frames come from
    // DataOut1, so two or three of those five ticks carry the code.
    if (ui->VoiceGroup->ItemIndex() > 0 && --VCount <= 0) {
        ui->VoiceGroup->SetItemIndex(0);
        VCSent = true;
    }
    ComSent = true;
}

void TQV64Test::ComPort1AfterSend() {
    // Without this test, a send that completes after Disconnect would start the timer with the
    // port closed.
    if (Started)
        XmitTimer.SetEnabled(true);
}

// Feeds whatever arrived to the parser, which reports when a reply is complete; a chunk that
// completes nothing and raises no NoSignal leaves the display as it was. NoSignal is handled first
// and outranks a completed reply in the same result.
void TQV64Test::ComPort1AfterReceive(const QByteArray &Chunk) {
    // Events still run while the window closes, and a chunk delivered then is dropped.
    if (Closing)
        return;
    const TReplyParser::TResult R = Reply.Feed(Chunk);
    if (R.NoSignal) {
        ShowNoSignal();
        return;
    }
    if (R.Complete == TReplyParser::rkPhoneLine) {
        ShowPhone(R.Outcome == 0);
    } else if (R.Complete == TReplyParser::rkStatus) {
        // Outcome 0 shows the enabled panel and 1 the disabled one; another value hides both. The
        // lamp toggles once per status reply, not per chunk.
        ui->EnabledPnl->setVisible(R.Outcome == 0);
        ui->DisabledPnl->setVisible(R.Outcome == 1);
        ui->NoSignalPnl->hide();
        ui->RecvLed->Toggle();
    }
}

void TQV64Test::ShowNoSignal() {
    ui->EnabledPnl->hide();
    ui->DisabledPnl->hide();
    ui->NoSignalPnl->show();
    // With no signal an earlier good phone report no longer counts, so the label goes back to bad.
    ShowPhone(false);
}

// The label has no third state: "Bad" is also what Activate shows before a reply has come in.
void TQV64Test::ShowPhone(bool Good) {
    ui->PhoneLbl->setText(Good ? QStringLiteral("Phone Line Good")
                               : QStringLiteral("Phone Line Bad"));
    ui->PhoneLbl->setStyleSheet(Good ? QStringLiteral("color: green; font-weight: bold;")
                                     : QStringLiteral("color: red; font-weight: bold;"));
}

// The value goes to two places: the frame byte that is sent, and the caption, from which the hold
// handler later rebuilds the byte. Both must be written together, or releasing the hold would send
// something else. A click takes effect even while troubles are held.
void TQV64Test::TroubleClick(int Byte, QPushButton *Button) {
    const int Value = ui->TroubleEdit->value();
    DataOut1[size_t(Byte)] = ControlByte(Value);
    Button->setText(QString::number(Value));
}

void TQV64Test::ResetTroubles() {
    for (QPushButton *B : {ui->AlarmBtn1, ui->AlarmBtn2, ui->AlarmBtn3, ui->AlarmBtn4,
                           ui->FaultBtn1, ui->FaultBtn2, ui->FaultBtn3, ui->FaultBtn4})
        B->setText(QStringLiteral("0"));
    // While held, the bytes keep going out with their old values although the captions already
    // read 0; unticking the hold box then brings the bytes into line.
    if (!ui->HoldTroublesBox->isChecked())
        for (int I = 6; I <= 13; ++I)
            DataOut1[size_t(I)] = 0;
}

void TQV64Test::VoiceClick(int Code) {
    // A negative index means no selection; cast to uint8_t, -1 would be sent as code 255.
    if (Code < 0)
        return;
    DataOut1[5] = uint8_t(Code);
    // The count limits how long a voice code is sent. Choosing another code restarts it at 5, and
    // code 0 needs no countdown.
    VCount = Code > 0 ? 5 : 0;
}

// Keeps "no icon" and the seven icon boxes exclusive, though several icons may be ticked together.
// Ticking In Car clears the no-icon box; unticking it again, with no other icon set, ticks the
// no-icon box. Unticking the no-icon box by hand changes nothing else, so all eight can then be
// clear.
void TQV64Test::IconClick(QCheckBox *Box) {
    QCheckBox *const Seven[] = {ui->InCarBox,    ui->CarTopBox, ui->MachineRoomBox,
                                ui->HoistwayBox, ui->EMSBox,    ui->OverLoadedBox,
                                ui->SeismicBox};
    if (Box == ui->NoIconBox) {
        if (Box->isChecked())
            for (QCheckBox *B : Seven)
                B->setChecked(false);
        return;
    }
    ui->NoIconBox->setChecked(false);
    if (std::none_of(std::begin(Seven), std::end(Seven),
                     [](QCheckBox *B) { return B->isChecked(); }))
        ui->NoIconBox->setChecked(true);
}

// A run takes precedence over the single cycle box, so this must be called after Cycling changes,
// not before.
void TQV64Test::UpdateStartButton() {
    QString Glyph;
    if (Cycling) {
        ui->StartBtn->setText(QStringLiteral("Stop\nTesting"));
        ui->StartBtn->setStyleSheet(QStringLiteral("color: red;"));
        Glyph = QStringLiteral("stop.bmp");
    } else if (ui->SingleCycleBox->isChecked()) {
        ui->StartBtn->setText(QStringLiteral("Start\nSingle\nCycle"));
        ui->StartBtn->setStyleSheet(QString());
        Glyph = QStringLiteral("single.bmp");
    } else {
        ui->StartBtn->setText(QStringLiteral("Start\nAutomatic\nTesting"));
        ui->StartBtn->setStyleSheet(QString());
        Glyph = QStringLiteral("cycle.bmp");
    }
    const QPixmap Picture(ProgDir + QLatin1Char('/') + Glyph);
    if (!Picture.isNull()) // a missing glyph leaves the button's glyph as it is
        ui->StartBtn->setIcon(QIcon(Picture));
}

// Sends the time just before and then just after a chosen moment, using clocks 1 and 2 as the
// source for about 5 s each. Nothing is sent from here: WaitFor keeps events running, so the
// normal XmitTimer ticks pick up the selected clock through ControlState. The controls are
// disabled so that the clock fields cannot be edited meanwhile.
void TQV64Test::ClockTest(const QTime &Before, const QTime &After) {
    Controls(false);
    ui->ClockSourceGroup->SetItemIndex(0);
    const QDate Date = ui->LoadTestDate->date();
    ui->Clock1Date->setDate(Date);
    ui->Clock1Time->setTime(Before);
    ui->Clock2Date->setDate(Date);
    ui->Clock2Time->setTime(After);
    for (int Clock : {1, 2}) {
        ui->ClockSourceGroup->SetItemIndex(Clock);
        // Set before the timer starts, as WaitFor returns at once when the flag is already clear.
        BatTesting = true;
        BatTimer.SetEnabled(true);
        // BatTimer ends each phase after 5 s; Disconnect and closing end it at once.
        WaitFor([this] { return !BatTesting; }, -1);
        // The wait also ends on Disconnect or closing, so the second clock is tried only if the
        // window is still connected.
        if (Closing || !Started)
            break;
    }
    // After an early end the timer may still be running; left on, it could clear BatTesting during
    // a later test and cut that one short.
    BatTimer.SetEnabled(false);
    BatTesting = false;
    ui->ClockSourceGroup->SetItemIndex(0);
    // After a disconnect the controls have to stay disabled, so they are given back only while
    // connected.
    if (Started && !Closing)
        Controls(true);
}

// Runs once a second and keeps CurDate current past midnight. Its text format must match the one
// ControlState parses, or the line frame falls back to the system date.
void TQV64Test::CS1GetDateTime() {
    const QDateTime Now = QDateTime::currentDateTime();
    ui->ClockLbl->setText(Now.toString(QStringLiteral("MM/dd/yyyy  HH:mm:ss")));
    const QString Today = Now.date().toString(QStringLiteral("MM/dd/yy"));
    if (Today != CurDate)
        CurDate = Today;
}

// Closing goes up first: it ends a running WaitFor and makes the receive handler ignore late data.
// The flag stays set until the next Activate.
void TQV64Test::done(int Result) {
    Closing = true;
    if (Port() && Port()->Active()) {
        if (Cycling)
            StopCycling();
        XmitTimer.SetEnabled(false);
        CycTimer.SetEnabled(false);
        Port()->Close();
    }
    Started = false;
    BatTesting = false;
    // Repeated outside the block above because the port may already be inactive while a timer
    // still runs. The timers must be off before FreePort, whose 100 ms pause lets events through
    // and could otherwise run another tick.
    XmitTimer.SetEnabled(false);
    CycTimer.SetEnabled(false);
    BatTimer.SetEnabled(false);
    FreePort(ui->COMCombo, 100);
    TSerialToolWindow::done(Result);
}

void ShowQV64Test(QWidget *Parent) {
    // The window outlives each call, so settings that Activate does not reset carry over to the
    // next use. If its parent deletes it, the QPointer turns null and the next call makes a new
    // one.
    static QPointer<TQV64Test> Window;
    if (!Window)
        Window = new TQV64Test(Parent);
    QCoreApplication::processEvents();
    Window->exec();
}
