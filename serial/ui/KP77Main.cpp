/*
 * Programs the controller in a fixed sequence: open the port, wait for a minute to begin, build
 * the message, then hold it until the controller asks. ABtn2Click does the waiting and arms the
 * exchange by setting FSync and FDone. FSync means that a request will be answered and is cleared
 * by ComPort1AfterReceive; FDone means that the result is still to be reported and is cleared by
 * ComPort1AfterSend. RequestTimeout ends an exchange in which no request came. Disconnecting or
 * closing the window clears both flags and stops the request timer.
 */
#include "serial/ui/KP77Main.h"

#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "ui_KP77Main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>

TKP77Prog::TKP77Prog(QWidget *Parent) : TSerialToolWindow(Parent), ui(new Ui::TKP77Prog) {
    ui->setupUi(this);
    // RadioGroup2 holds the fault counts and RadioGroup1 the alarm counts. The counts are stored
    // in the item texts, from which ABtn2Click reads them.
    ui->RadioGroup2->SetItems(KP77DefaultItems());
    ui->RadioGroup1->SetItems(KP77DefaultItems());
    ui->DisconnectBtn->setEnabled(false);

    connect(ui->ConnectBtn, &QPushButton::clicked, this, &TKP77Prog::ConnectBtnClick);
    connect(ui->DisconnectBtn, &QPushButton::clicked, this, &TKP77Prog::DisconnectBtnClick);
    connect(ui->ABtn1, &QPushButton::clicked, this, &TKP77Prog::ABtn1Click);
    connect(ui->ABtn2, &QPushButton::clicked, this, &TKP77Prog::ABtn2Click);
    connect(ui->ABtn3, &QPushButton::clicked, this, &TKP77Prog::ABtn3Click);
    connect(ui->RadioGroup1, &TARadioGroup::Changed, this, &TKP77Prog::RadioGroup1Click);
    connect(ui->RadioGroup2, &TARadioGroup::Changed, this, &TKP77Prog::RadioGroup2Click);
    connect(ui->ASpinEdit1, &QSpinBox::valueChanged, this, &TKP77Prog::ASpinEdit1Change);
    connect(ui->ASpinEdit2, &QSpinBox::valueChanged, this, &TKP77Prog::ASpinEdit2Change);
    connect(ui->COMCombo, &QComboBox::activated, this, &TKP77Prog::COMComboChange);
    connect(ui->ManualUpBtn, &QToolButton::clicked, this,
            [this] { ShowManual(ui->ManualPnl, QStringLiteral("KP77Main.pdf"), ui->StatusLbl); });
    connect(ui->ManualDownBtn, &QToolButton::clicked, ui->ManualPnl, &QWidget::hide);

    FClockTimer.setInterval(1000);
    connect(&FClockTimer, &QTimer::timeout, this, &TKP77Prog::ShowClock);
    FRequestTimer.setSingleShot(true);
    FRequestTimer.setInterval(RequestBoundMs);
    connect(&FRequestTimer, &QTimer::timeout, this, &TKP77Prog::RequestTimeout);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TKP77Prog::~TKP77Prog() = default;

void TKP77Prog::Activate() {
    Closing = false;
    CreatePort(KP77PortSettings(), ui->COMCombo);
    // The port's signals are connected here and not in the constructor, because CreatePort has to
    // make the port first.
    connect(Port(), &TSerialComm::AfterReceive, this, &TKP77Prog::ComPort1AfterReceive);
    connect(Port(), &TSerialComm::AfterSend, this, &TKP77Prog::ComPort1AfterSend);
    connect(Port(), &TSerialComm::PortLost, this, &TKP77Prog::PortLost);
    ShowClock();
    FClockTimer.start();
    ui->DSTBox->setChecked(true);
    SetEditing(false);
    ui->ManualPnl->hide();
    Port()->Close();
    ui->ActiveLed->SetLit(false);
    ui->SendingLed->SetLit(false);
    ui->ReceivingLed->SetLit(false);
    ui->StatusLbl->setText(QStringLiteral("Searching For COM ports."));
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
    ui->COMCombo->setEnabled(true);
    // Comes after the resets above, since it sets the Connect button and the status text according
    // to whether a port was found.
    AutoSelectPort();
    FInit = false;
}

void TKP77Prog::AutoSelectPort() {
    const bool Found = AutoSelectPortCore(ui->COMCombo);
    ui->ConnectBtn->setEnabled(Found);
    if (Found)
        ui->StatusLbl->setText(QStringLiteral("COMM port found...syncing ") +
                               ui->COMCombo->currentText());
    else
        ui->StatusLbl->setText(QStringLiteral("ATTENTION - Could Not find COMM port!"));
}

void TKP77Prog::COMComboChange() {
    // Another choice closes the port; the choice stands unless an adapter is found.
    ComPortNo = PortNumberOf(ui->COMCombo->currentText());
    AutoSelectPort();
}

// Locks or frees the inputs as one. With ABtn2 among them, a second programming run cannot be
// started while one is waiting for the minute or for the request.
void TKP77Prog::SetEditing(bool State) {
    for (QWidget *W :
         {static_cast<QWidget *>(ui->RadioGroup1), static_cast<QWidget *>(ui->RadioGroup2),
          static_cast<QWidget *>(ui->ASpinEdit1), static_cast<QWidget *>(ui->ASpinEdit2),
          static_cast<QWidget *>(ui->DSTBox), static_cast<QWidget *>(ui->ABtn1),
          static_cast<QWidget *>(ui->ABtn2), static_cast<QWidget *>(ui->ABtn3)})
        W->setEnabled(State);
}

void TKP77Prog::ConnectBtnClick() {
    ui->COMCombo->setEnabled(false);
    ui->ActiveLed->SetLit(true);
    // A request that arrives right after opening gets no answer until a programming run has armed
    // the exchange.
    FSync = FDone = false;
    FRequestTimer.stop();
    if (!OpenPort(ui->COMCombo, ui->StatusLbl)) {
        ui->ActiveLed->SetLit(false);
        ui->COMCombo->setEnabled(true);
        return;
    }
    ui->StatusLbl->setText(QStringLiteral("Connected, waiting to start."));
    ui->ConnectBtn->setEnabled(false);
    ui->DisconnectBtn->setEnabled(true);
    SetEditing(true);
}

void TKP77Prog::DisconnectBtnClick() {
    if (Port())
        Port()->Close();
    ui->ActiveLed->SetLit(false);
    ui->SendingLed->SetLit(false);
    ui->ReceivingLed->SetLit(false);
    SetEditing(false);
    FSync = FDone = false;
    FRequestTimer.stop();
    ui->ProgressBar1->setValue(0);
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
}

// The message is set after DisconnectBtnClick has brought the window back to idle, and the port
// list is freed so that another port can be chosen.
void TKP77Prog::PortLost(const QString &Message) {
    DisconnectBtnClick();
    ui->COMCombo->setEnabled(true);
    ui->StatusLbl->setText(Message);
}

void TKP77Prog::ABtn2Click() {
    SetEditing(false);
    ui->ProgressBar1->setValue(0);
    FDone = false;
    // Both lists have the same type, so swapping them in the call to BuildKP77Message would
    // compile unnoticed. They are read before the wait, while SetEditing(false) keeps the counts
    // from changing.
    QList<int> Faults, Alarms;
    for (int I = 0; I < KP77EventCount; ++I) {
        Faults.append(KP77ItemCount(ui->RadioGroup2->Item(I)));
        Alarms.append(KP77ItemCount(ui->RadioGroup1->Item(I)));
    }
    ui->StatusLbl->setText(QStringLiteral("Waiting for the start of the next minute..."));

    // Wait for the start of the next minute. The clock moves, so the wait ends within about a
    // minute; the bound covers a clock that is set back meanwhile.
    TMinuteAligner Aligner;
    // keyPressEvent and closeEvent check this flag, so it has to be cleared on every path out of
    // the wait.
    FProgramming = true;
    const bool Aligned = WaitFor(
        [&] {
            // FDT keeps the last reading, the one the aligner accepted, and the message is built
            // from it.
            FDT = ReadClock();
            ui->ProgressBar1->setValue(TMinuteAligner::ProgressOf(FDT));
            return Aligner.Feed(FDT);
        },
        125000);
    FProgramming = false;
    if (!Aligned || Closing || !Port() || !Port()->Active()) {
        // An enabled Disconnect button shows that the user is still connected. After a disconnect
        // or a lost port the controls stay locked and the status text is left as it is.
        if (!Closing && ui->DisconnectBtn->isEnabled()) {
            SetEditing(true);
            ui->StatusLbl->setText(QStringLiteral("Programming stopped - nothing was sent."));
        }
        ui->ProgressBar1->setValue(0);
        return;
    }
    // Drops seconds and milliseconds: a reading of 10:15:00.250 goes into the message as 10:15:00.
    FDT = QDateTime(FDT.date(), QTime(FDT.time().hour(), FDT.time().minute(), 0));
    DataOut = BuildKP77Message(Faults, Alarms, FDT, ui->DSTBox->isChecked());
    // Armed only once DataOut is complete, because ComPort1AfterReceive sends it as soon as a
    // request comes in.
    FSync = FDone = true;
    FRequestTimer.start();
    ui->ProgressBar1->setValue(100);
    ui->StatusLbl->setText(QStringLiteral("Waiting for the KP-77 to ask for the message..."));
}

void TKP77Prog::ComPort1AfterReceive(const QByteArray &Chunk) {
    // Only the chunk's last 128 bytes are kept, so the request byte at its end is never lost.
    const QByteArray Tail = Chunk.right(int(DataIn.size()));
    std::copy(Tail.begin(), Tail.end(), DataIn.begin());
    if (!FSync || Closing)
        return;
    ui->ReceivingLed->SetLit(true);
    if (IsKP77Request(Chunk)) {
        ui->SendingLed->SetLit(true);
        FRequestTimer.stop();
        Port()->SendData(
            QByteArray(reinterpret_cast<const char *>(DataOut.data()), int(DataOut.size())));
        DataIn.fill(0);
        // One run answers one request: a repeated request finds FSync cleared and is ignored.
        // FDone is left to ComPort1AfterSend.
        FSync = false;
    }
    ui->SendingLed->SetLit(false);
    ui->ReceivingLed->SetLit(false);
}

void TKP77Prog::ComPort1AfterSend() {
    if (!FSync)
        ui->ReceivingLed->SetLit(false);
    if (FDone) {
        FDone = false;
        SetEditing(true);
        ui->ProgressBar1->setValue(0);
        // The controller does not acknowledge: all that is known is that the message went out.
        ui->StatusLbl->setText(QStringLiteral("The message was sent to the KP-77 (") +
                               FDT.toString(QStringLiteral("MM/dd/yyyy HH:mm")) +
                               QStringLiteral(")."));
    }
}

void TKP77Prog::RequestTimeout() {
    if (!FSync)
        return;
    FSync = FDone = false;
    SetEditing(true);
    ui->ProgressBar1->setValue(0);
    ui->StatusLbl->setText(
        QStringLiteral("The KP-77 did not ask for the message - nothing was sent."));
}

void TKP77Prog::RadioGroup1Click(int Index) {
    if (Index >= 0)
        ui->ASpinEdit1->setValue(KP77ItemCount(ui->RadioGroup1->Item(Index)));
}

void TKP77Prog::RadioGroup2Click(int Index) {
    if (Index >= 0)
        ui->ASpinEdit2->setValue(KP77ItemCount(ui->RadioGroup2->Item(Index)));
}

// Writes the new count into the selected item's text. Events are numbered from 1, so the item at
// index 0 is event 1; without a selection the change has no effect.
void TKP77Prog::ASpinEdit1Change(int Value) {
    const int Index = ui->RadioGroup1->ItemIndex();
    if (Index >= 0)
        ui->RadioGroup1->SetItem(Index, KP77EventItem(Index + 1, Value));
}

void TKP77Prog::ASpinEdit2Change(int Value) {
    const int Index = ui->RadioGroup2->ItemIndex();
    if (Index >= 0)
        ui->RadioGroup2->SetItem(Index, KP77EventItem(Index + 1, Value));
}

void TKP77Prog::ABtn1Click() {
    QCoreApplication::processEvents();
    if (ShowMsg(QStringLiteral("Are you sure you want to\r\nreset All the Alert counts?"), taCenter,
                mkConfirm, 0))
        ui->RadioGroup1->SetItems(KP77DefaultItems());
}

void TKP77Prog::ABtn3Click() {
    QCoreApplication::processEvents();
    if (ShowMsg(QStringLiteral("Are you sure you want to\r\nreset All the Fault counts?"), taCenter,
                mkConfirm, 0))
        ui->RadioGroup2->SetItems(KP77DefaultItems());
}

void TKP77Prog::ShowClock() {
    ui->ClockLbl->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy  HH:mm:ss")));
}

void TKP77Prog::keyPressEvent(QKeyEvent *Event) {
    // The programming run cannot be interrupted: Escape does not close the window meanwhile.
    if (Event->key() == Qt::Key_Escape && (FProgramming || FSync)) {
        Event->accept();
        return;
    }
    TSerialToolWindow::keyPressEvent(Event);
}

void TKP77Prog::closeEvent(QCloseEvent *Event) {
    // Nor does closing while it waits for the start of the minute; once armed, the window may
    // close (a controller that never asks would keep it open otherwise).
    if (FProgramming) {
        Event->ignore();
        return;
    }
    TSerialToolWindow::closeEvent(Event);
}

void TKP77Prog::done(int Result) {
    // Order matters from here on. The timers stop and Closing is set before events run, so no
    // timeout starts and received chunks get no answer; the port is closed before FreePort; the
    // base class comes last because its done is what ends exec.
    FClockTimer.stop();
    FRequestTimer.stop();
    Closing = true;
    QCoreApplication::processEvents();
    FSync = FDone = false;
    if (Port())
        Port()->Close();
    QCoreApplication::processEvents();
    FreePort(ui->COMCombo, 100);
    ui->ConnectBtn->setEnabled(true);
    ui->DisconnectBtn->setEnabled(false);
    TSerialToolWindow::done(Result);
}

void ShowKP77Prog(QWidget *Parent) {
    static QPointer<TKP77Prog> Window;
    // QPointer turns null when the window is destroyed along with its parent, and the next call
    // then makes a new one. While the window exists, a different Parent has no effect.
    if (!Window)
        Window = new TKP77Prog(Parent);
    QCoreApplication::processEvents();
    Window->exec();
}
