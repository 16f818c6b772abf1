/*
 * Sends a test frame every 50 ms while connected and interrupts that stream to send program
 * commands. XmitTimerTimer builds each frame from CurFlr and the current controls, so the auto run
 * only has to move those values. P_OUT stops the stream, sends one command HallPIProgramSends
 * times and waits for each send to finish. Started tells ComPort1AfterSend which of the two is
 * going on: when set it keeps the stream running, when clear it drops FProg and so releases P_OUT.
 * DataOut2 is shared by both kinds of frame, which is why they must not overlap.
 */
#include "serial/ui/PIProgTester.h"

#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "ui_PIProgTester.h"

#include <QCoreApplication>
#include <QPointer>
#include <QShowEvent>

TPIProgTestForm::TPIProgTestForm(QWidget *Parent)
    : TSerialToolWindow(Parent), ui(new Ui::TPIProgTestForm) {
    ui->setupUi(this);
    // The lists are filled before the signals are connected, so the change handlers do not run
    // yet. CurFlr therefore gets its first value in Activate.
    for (int I = 1; I <= 50; ++I)
        ui->StopPosCombo->addItem(QString::number(I));
    for (int I = 1; I <= 99; ++I)
        ui->CurFlrCombo->addItem(QString::number(I));
    ui->CurFlrCombo->setCurrentIndex(9);
    ui->FireModeGroup->SetItems(
        {QStringLiteral("Allow Display Sleep in FS"), QStringLiteral("Keep Display Active in FS")});
    ui->FireModeGroup->SetItemIndex(0);
    ui->IconSignalGroup->SetItems(
        {QStringLiteral("Ignore All Special Icons"), QStringLiteral("Allow All Special Icons")});
    ui->IconSignalGroup->SetItemIndex(1);
    ui->DirectionGroup->SetItems(
        {QStringLiteral("End of Call"), QStringLiteral("Up"), QStringLiteral("Down")});
    ui->DirectionGroup->SetItemIndex(0);
    ui->IconGroup->SetItems(HallPIIconItems());
    ui->IconGroup->SetItemIndex(0);
    ui->DatePicker1->setDate(QDate::currentDate());
    ui->TimePicker1->setTime(QTime::currentTime());

    XmitTimer.SetTimeMS(50);
    CycTimer.SetTimeMS(1500);
    Timer3.SetTimeMS(15000);
    Timer3.SetContinuous(false);
    connect(&XmitTimer, &TATickTimer::Timer, this, &TPIProgTestForm::XmitTimerTimer);
    connect(&CycTimer, &TATickTimer::Timer, this, &TPIProgTestForm::CycTimerTimer);
    connect(&Timer3, &TATickTimer::Timer, this, &TPIProgTestForm::Timer3Timer);

    connect(ui->ConnectBtn, &QPushButton::clicked, this, &TPIProgTestForm::ConnectBtnClick);
    connect(ui->DisconnectBtn, &QPushButton::clicked, this, &TPIProgTestForm::DisconnectBtnClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TPIProgTestForm::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TPIProgTestForm::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TPIProgTestForm::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TPIProgTestForm::Button4Click);
    connect(ui->StopPosCombo, &QComboBox::currentIndexChanged, this,
            &TPIProgTestForm::StopPosComboChange);
    connect(ui->CurFlrCombo, &QComboBox::currentIndexChanged, this,
            &TPIProgTestForm::CurFlrComboChange);
    connect(ui->COMCombo, &QComboBox::activated, this, &TPIProgTestForm::COMComboChange);
    connect(ui->ManualUpBtn, &QToolButton::clicked, this,
            [this] { ShowManual(ui->ManualPnl, QStringLiteral("PITester.pdf"), ui->StatusLbl); });
    connect(ui->ManualDownBtn, &QToolButton::clicked, ui->ManualPnl, &QWidget::hide);
}

TPIProgTestForm::~TPIProgTestForm() = default;

void TPIProgTestForm::SetPINames(const QStringList &Names) {
    // Keeps the selected position, not the name. Position 5 in a new list of three names falls
    // back to 0, and an empty list selects nothing.
    const int Keep = ui->GraphicCombo->currentIndex();
    ui->GraphicCombo->clear();
    ui->GraphicCombo->addItems(Names);
    ui->GraphicCombo->setCurrentIndex(Keep >= 0 && Keep < Names.size() ? Keep
                                      : Names.isEmpty()                ? -1
                                                                       : 0);
}

void TPIProgTestForm::Activate() {
    Closing = false;
    CreatePort(HallPIPortSettings(), ui->COMCombo);
    connect(Port(), &TSerialComm::AfterSend, this, &TPIProgTestForm::ComPort1AfterSend);
    connect(Port(), &TSerialComm::PortLost, this, &TPIProgTestForm::PortLost);
    if (FInit) {
        ui->CurFlrCombo->setCurrentIndex(9);
        CurFlr = uint8_t(ui->StopPosCombo->currentIndex() + 1);
        FInit = false;
    }
    // The port is new and closed: every activation starts idle.
    ui->ProgImg->hide();
    ui->ProgPnl->setEnabled(false);
    ui->TestPnl->setEnabled(false);
    Started = false;
    ui->ActiveLed->SetLit(false);
    ui->XmitLed->SetLit(false);
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
    ui->COMCombo->setEnabled(true);
    XmitPos = 0;
    ui->ManualPnl->hide();
    ui->StatusLbl->clear();
    AutoSelectPort();
    XmitTimer.SetEnabled(false);
    // Asked again at each activation, because done empties the list.
    if (FPIListProvider)
        SetPINames(FPIListProvider());
}

void TPIProgTestForm::AutoSelectPort() {
    XmitTimer.SetEnabled(false);
    ComPortNo = -1;
    // While this is set, COMComboChange returns at once and cannot start a second selection from
    // within this one.
    FChecking = true;
    ui->ConnectBtn->setEnabled(AutoSelectPortCore(ui->COMCombo));
    FChecking = false;
}

void TPIProgTestForm::COMComboChange() {
    if (FChecking)
        return;
    AutoSelectPort();
    // Frames sent while the port is closed are dropped.
    XmitTimer.SetEnabled(ui->ConnectBtn->isEnabled());
}

void TPIProgTestForm::ConnectBtnClick() {
    ui->COMCombo->setEnabled(false);
    ui->ActiveLed->SetLit(true);
    if (!OpenPort(ui->COMCombo, ui->StatusLbl)) {
        ui->ActiveLed->SetLit(false);
        ui->COMCombo->setEnabled(true);
        return;
    }
    ui->StatusLbl->clear();
    XmitTimer.SetEnabled(true);
    Started = true;
    ui->ConnectBtn->setEnabled(false);
    ui->DisconnectBtn->setEnabled(true);
    ui->ProgPnl->setEnabled(true);
    ui->TestPnl->setEnabled(true);
    SetProgramControls(true);
}

void TPIProgTestForm::DisconnectBtnClick() {
    if (Port())
        Port()->Close();
    XmitTimer.SetEnabled(false);
    StopAutoRun();
    // A pending programming pause would restart the test frames on a closed port.
    Timer3.SetEnabled(false);
    ui->ProgImg->hide();
    FProg = false;
    ui->COMCombo->setEnabled(true);
    Started = false;
    ui->ActiveLed->SetLit(false);
    ui->XmitLed->SetLit(false);
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
    ui->ProgPnl->setEnabled(false);
    ui->TestPnl->setEnabled(false);
}

void TPIProgTestForm::PortLost(const QString &Message) {
    DisconnectBtnClick();
    ui->StatusLbl->setText(Message);
}

void TPIProgTestForm::XmitTimerTimer() {
    // Every tenth frame toggles the lamp, which is once in 500 ms at 50 ms per frame.
    if (++XmitPos >= 10) {
        XmitPos = 0;
        ui->XmitLed->Toggle();
    }
    DataOut2 =
        BuildHallPITestFrame(CurFlr, ui->DirectionGroup->ItemIndex(), ui->IconGroup->ItemIndex(),
                             ui->DatePicker1->date(), ui->TimePicker1->time());
    if (Port())
        Port()->SendData(ToBytes(DataOut2));
}

void TPIProgTestForm::ComPort1AfterSend() {
    if (Started) {
        XmitTimer.SetEnabled(true);
    } else {
        FProg = false;
        ui->XmitLed->Toggle();
    }
}

void TPIProgTestForm::SetProgramControls(bool State) {
    for (QWidget *W :
         {static_cast<QWidget *>(ui->Button4), static_cast<QWidget *>(ui->Button1),
          static_cast<QWidget *>(ui->Button2), static_cast<QWidget *>(ui->StopPosCombo),
          static_cast<QWidget *>(ui->GraphicCombo), static_cast<QWidget *>(ui->Button3)})
        W->setEnabled(State);
}

// Sends the command chosen by DisplayControl and VarReset, both of which the caller sets first.
// After success the test frames resume at once, but the program controls stay locked until
// Timer3Timer frees them.
void TPIProgTestForm::P_OUT() {
    SetProgramControls(false);
    // A tick during the loop below would overwrite DataOut2 with a test frame, and the next repeat
    // would send that instead of the command.
    XmitTimer.SetEnabled(false);
    ui->ProgImg->show();
    Started = false;

    int Command = 0;
    uint8_t Argument = 0;
    if (DisplayControl) {
        Command = HallPIDisplayModeCommand;
        Argument = DisplayModeArgument(ui->FireModeGroup->ItemIndex() == 1,
                                       ui->IconSignalGroup->ItemIndex() == 0);
    } else if (VarReset) {
        Command = HallPIResetCommand;
    } else {
        // Stop commands are the stop numbers themselves: the entry at index 4 is stop 5 and gives
        // command 5.
        Command = ui->StopPosCombo->currentIndex() + 1;
        Argument = StopChangeArgument(Command, ui->GraphicCombo->currentIndex());
    }
    DataOut2 = BuildHallPIProgramFrame(Command, Argument);

    for (int I = 0; I < HallPIProgramSends; ++I) {
        // Set before the send, so that a completion arriving straight away is not overwritten and
        // then waited for in vain.
        FProg = true;
        const bool Queued = Port() && Port()->SendData(ToBytes(DataOut2));
        if (!Queued || !WaitFor([this] { return !FProg; }, SendBoundMs)) {
            // The adapter stopped taking bytes: give up on this command instead of waiting on.
            FProg = false;
            if (Closing)
                return;
            ui->ProgImg->hide();
            ui->StatusLbl->setText(
                QStringLiteral("The program command could not be sent - check the COMM port."));
            // With the port still open the test frames resume and the controls come back;
            // otherwise the controls stay locked until the next connection.
            if (Port() && Port()->Active()) {
                Started = true;
                XmitTimer.SetEnabled(true);
                SetProgramControls(true);
            }
            return;
        }
        Pause(75);
        // The window can be closed during the pause, and restarting the timers then would undo
        // what done has stopped.
        if (Closing)
            return;
    }
    ui->StatusLbl->clear();
    Started = true;
    XmitTimer.SetEnabled(true);
    Timer3.SetEnabled(true);
}

void TPIProgTestForm::Timer3Timer() {
    Timer3.SetEnabled(false);
    ui->ProgImg->hide();
    SetProgramControls(true);
    XmitTimer.SetEnabled(true);
}

void TPIProgTestForm::Button1Click() {
    // P_OUT looks at DisplayControl first and then at VarReset, so each button sets both; a flag
    // left over from an earlier command would pick the wrong one.
    DisplayControl = false;
    VarReset = false;
    P_OUT();
}

void TPIProgTestForm::Button4Click() {
    DisplayControl = true;
    VarReset = false;
    P_OUT();
}

void TPIProgTestForm::Button2Click() {
    QCoreApplication::processEvents();
    if (!ShowMsg(QStringLiteral("This function will Reset all the Graphics\r\nback to their STOP "
                                "numbers. 1,2,3,4,5....\r\nAre you sure you wish to proceed?"),
                 taCenter, mkConfirm, 0))
        return;
    VarReset = true;
    DisplayControl = false;
    P_OUT();
}

void TPIProgTestForm::StopPosComboChange(int Index) {
    // Index 4 sets CurFlr to 5 and selects graphic position 5. The test frames carry the same
    // CurFlr as their floor.
    CurFlr = uint8_t(Index + 1);
    // Stop n shows graphic n: the list's first item (position 0) is the blank graphic, so
    // graphic n sits at position n and a stop left there keeps its own graphic (argument 0).
    if (CurFlr < ui->GraphicCombo->count())
        ui->GraphicCombo->setCurrentIndex(CurFlr);
}

void TPIProgTestForm::CurFlrComboChange(int Index) {
    if (Index == 0) {
        // Changing the index brings this handler in again with 1, and that call sets Auto_MAX to
        // 2.
        ui->CurFlrCombo->setCurrentIndex(1); // an automatic run needs two floors
        return;
    }
    Auto_MAX = Index + 1;
}

void TPIProgTestForm::Button3Click() {
    if (ui->GraphicCombo->count() > 0)
        ui->GraphicCombo->setCurrentIndex(0);
    if (CycTimer.Enabled() || ui->Button3->text() == QStringLiteral("STOP")) {
        StopAutoRun();
        return;
    }
    ui->RunningImg->show();
    ui->Button3->setText(QStringLiteral("STOP"));
    for (QWidget *W :
         {static_cast<QWidget *>(ui->Button1), static_cast<QWidget *>(ui->StopPosCombo),
          static_cast<QWidget *>(ui->GraphicCombo), static_cast<QWidget *>(ui->Button2)})
        W->setEnabled(false);
    Auto_MAX = qMax(2, ui->CurFlrCombo->currentIndex() + 1);
    Auto_PTR = 1;
    // Starts at 0 because the first tick raises it to 1, which shows floor 1 with End of Call.
    Auto_DIR = 0;
    ui->StopPosCombo->setCurrentIndex(0);
    ui->DirectionGroup->SetItemIndex(0);
    CycTimer.SetEnabled(true);
}

void TPIProgTestForm::StopAutoRun() {
    CycTimer.SetEnabled(false);
    ui->RunningImg->hide();
    // Also called on disconnect, when there may be no run; the controls are then left as they are.
    if (ui->Button3->text() != QStringLiteral("STOP"))
        return;
    ui->Button3->setText(QStringLiteral("Auto Run"));
    for (QWidget *W :
         {static_cast<QWidget *>(ui->Button1), static_cast<QWidget *>(ui->StopPosCombo),
          static_cast<QWidget *>(ui->GraphicCombo), static_cast<QWidget *>(ui->Button2)})
        W->setEnabled(true);
}

void TPIProgTestForm::CycTimerTimer() {
    // Auto_DIR runs 1, 2, 3 for End of Call, Up and Down, so each floor lasts three ticks or 4.5
    // seconds. With Auto_MAX at 2 the sequence is floor 1 three times, floor 2 three times, then
    // floor 1 again.
    if (++Auto_DIR > 3) {
        Auto_DIR = 1;
        if (++Auto_PTR > Auto_MAX)
            Auto_PTR = 1;
    }
    ui->StopPosCombo->setCurrentIndex(Auto_PTR - 1);
    // The stop list has 50 entries while Auto_MAX can reach 99. Above 50 the list has no matching
    // entry, and this assignment alone gives the test frames their floor.
    CurFlr = uint8_t(Auto_PTR);
    ui->DirectionGroup->SetItemIndex(Auto_DIR - 1);
}

void TPIProgTestForm::done(int Result) {
    // Set first, so that a P_OUT still waiting returns without restarting the timers.
    // DisconnectBtnClick then clears FProg and stops them, and the port is freed only after it is
    // closed and pending events have run.
    Closing = true;
    ui->GraphicCombo->clear();
    DisconnectBtnClick();
    if (Port())
        Port()->Close();
    QCoreApplication::processEvents();
    FreePort(ui->COMCombo);
    TSerialToolWindow::done(Result);
}

void ShowPIProgTestForm(QWidget *Parent, std::function<QStringList()> PINames) {
    static QPointer<TPIProgTestForm> Window;
    if (!Window)
        Window = new TPIProgTestForm(Parent);
    // Replaced at every call, also for a window that exists already, so the names come from the
    // latest caller.
    Window->SetPIListProvider(std::move(PINames));
    QCoreApplication::processEvents();
    Window->exec();
}
