#pragma once
// The KP-77 retrofit controller programmer: twelve fault counts, twelve alarm counts and the
// clock, sent in one message when the controller asks for it after the start of a minute.
#include "serial/KP77Message.h"
#include "serial/ui/SerialToolWindow.h"

#include <QTimer>
#include <memory>

namespace Ui {
class TKP77Prog;
}

class TKP77Prog : public TSerialToolWindow {
    Q_OBJECT

public:
    explicit TKP77Prog(QWidget *Parent = nullptr);
    ~TKP77Prog() override;

    Ui::TKP77Prog *Form() const { return ui.get(); }

    // Longest wait for the controller's request once the message is armed.
    static constexpr int RequestBoundMs = 120000;

    TKP77Message DataOut{};
    std::array<uint8_t, 128> DataIn{};
    bool FInit = true;
    bool FSync = false;
    bool FDone = false;
    QDateTime FDT;

    // The clock the program step reads; tests may replace it.
    std::function<QDateTime()> ReadClock = [] { return QDateTime::currentDateTime(); };

    void ConnectBtnClick();
    void DisconnectBtnClick();
    void ABtn2Click(); // "Program" / "KP-77"
    void SetEditing(bool State);

    // True while the run waits for the start of the minute (it cannot be interrupted).
    bool Programming() const { return FProgramming; }

protected:
    void done(int Result) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void Activate() override;
    void AutoSelectPort();
    void COMComboChange();
    void ComPort1AfterReceive(const QByteArray &Chunk);
    void ComPort1AfterSend();
    void PortLost(const QString &Message);
    void RadioGroup1Click(int Index);
    void RadioGroup2Click(int Index);
    void ASpinEdit1Change(int Value);
    void ASpinEdit2Change(int Value);
    void ABtn1Click();
    void ABtn3Click();
    void RequestTimeout();
    void ShowClock();

    std::unique_ptr<Ui::TKP77Prog> ui;
    bool FProgramming = false;
    QTimer FClockTimer;
    QTimer FRequestTimer;
};

// Shows the programmer modally; the window is made once and keeps its state between uses.
void ShowKP77Prog(QWidget *Parent);
