#pragma once
// The lantern-line tester: stands in for the elevator controller, sending the line frame (and,
// in the two-device stream, the PI frame) on every tick, reading the lantern line's status and
// phone-line replies, and running the cycle, run-up, battery and load tests.
#include "controls/TATickTimer.h"
#include "serial/TesterFrames.h"
#include "serial/ui/SerialToolWindow.h"

#include <memory>

class QCheckBox;
class QMovie;
class QPushButton;

namespace Ui {
class TQV64Test;
}

class TQV64Test : public TSerialToolWindow {
    Q_OBJECT

public:
    explicit TQV64Test(QWidget *Parent = nullptr);
    ~TQV64Test() override;

    Ui::TQV64Test *Form() const { return ui.get(); }

    // Longest wait for a send inside the cycle and clock tests, and for a door step.
    static constexpr int SendBoundMs = 3000;
    static constexpr int DoorBoundMs = 10000;

    TLineFrame DataOut1 = InitialLineFrame();
    TPIFrame DataOut2{};
    TReplyParser Reply; // DataIn, RecState, RecType and ErrCount
    bool Started = false;
    bool Cycling = false;
    bool VCSent = true;
    bool ComSent = false;
    bool DoorClosed = true;
    int XmitPos = 0;
    int CycPos = 0;
    QString CurDate;
    bool BatTesting = false;
    int VCount = 0;
    bool XPacket = false;

    TATickTimer XmitTimer, CycTimer, BatTimer;

    void ConnectBtnClick();
    void DisconnectBtnClick();
    void StartBtnClick();
    void BatteryBtnClick() { ClockTest(QTime(2, 59, 30), QTime(3, 0, 30)); }
    void LoadBtnClick() { ClockTest(QTime(1, 59, 30), QTime(2, 0, 30)); }
    void Controls(bool State);
    // The frame built from the controls at the moment (the clock as "Clock to Send" gives it).
    TTesterControls ControlState() const;

protected:
    void done(int Result) override;

private:
    friend class TTesterCycle;
    void Activate() override;
    void AutoSelectPort();
    void COMComboChange();
    void XmitTimerTimer();
    void CycTimerTimer();
    void ComPort1AfterReceive(const QByteArray &Chunk);
    void ComPort1AfterSend();
    void PortLost(const QString &Message);
    void TroubleClick(int Byte, QPushButton *Button);
    void ResetTroubles();
    void VoiceClick(int Code);
    void IconClick(QCheckBox *Box);
    void ShowNoSignal();
    void UpdateStartButton();
    void StopCycling();
    void ClockTest(const QTime &Before, const QTime &After);
    void CS1GetDateTime();
    void ShowPhone(bool Good);

    // Cycle test helpers (TesterCycle.cpp); each returns false when the test was stopped.
    bool WaitSend();
    bool WaitSends(int Count);
    bool WaitVC();
    bool RunDoor();
    bool Announce();
    bool Chime();
    void SelectVoice(int Code);
    bool MoveBy(int Step);
    bool CycleStep();
    bool RunUpStep();

    std::unique_ptr<Ui::TQV64Test> ui;
    QMovie *FDoors = nullptr;
    QTimer FClockTimer;
};

// Shows the tester modally; the window is made once and keeps its state between uses.
void ShowQV64Test(QWidget *Parent);
