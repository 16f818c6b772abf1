#pragma once
// The RS-422 hall PI programmer/tester: test frames every 50 ms for a floor, a direction and a
// service icon (by hand or in an automatic run), and program frames sent ten times that change a
// stop's graphic, reset all stops or set the fire service display mode.
#include "controls/TATickTimer.h"
#include "serial/HallPIFrames.h"
#include "serial/ui/SerialToolWindow.h"

#include <memory>

namespace Ui {
class TPIProgTestForm;
}

class TPIProgTestForm : public TSerialToolWindow {
    Q_OBJECT

public:
    explicit TPIProgTestForm(QWidget *Parent = nullptr);
    ~TPIProgTestForm() override;

    Ui::TPIProgTestForm *Form() const { return ui.get(); }

    // The names of the PI graphics for "Change TO..." (field NAME of the PI list), read on every
    // activation. Without a provider the list keeps the names last given to SetPINames.
    void SetPIListProvider(std::function<QStringList()> Provider) {
        FPIListProvider = std::move(Provider);
    }
    void SetPINames(const QStringList &Names);

    // Longest wait for one program frame to go out.
    static constexpr int SendBoundMs = 2000;

    THallPIFrame DataOut2{};
    bool FProg = false;
    bool FInit = true;
    bool FChecking = false;
    bool Started = false;
    int XmitPos = 0;
    uint8_t CurFlr = 1;
    int Auto_MAX = 10;
    int Auto_PTR = 1;
    int Auto_DIR = 0;
    bool VarReset = false;
    bool DisplayControl = false;

    TATickTimer XmitTimer, CycTimer, Timer3;

    void ConnectBtnClick();
    void DisconnectBtnClick();
    void Button1Click(); // "Send PI Change"
    void Button2Click(); // "RESET ALL stops to DEFAULT"
    void Button3Click(); // "Auto Run"
    void Button4Click(); // fire service display mode
    void P_OUT();

protected:
    void done(int Result) override;

private:
    void Activate() override;
    void AutoSelectPort();
    void COMComboChange();
    void ComPort1AfterSend();
    void PortLost(const QString &Message);
    void XmitTimerTimer();
    void CycTimerTimer();
    void Timer3Timer();
    void StopPosComboChange(int Index);
    void CurFlrComboChange(int Index);
    void SetProgramControls(bool State);
    void StopAutoRun();

    std::unique_ptr<Ui::TPIProgTestForm> ui;
    std::function<QStringList()> FPIListProvider;
};

// Shows the programmer/tester modally; the window is made once and keeps its state between uses.
// PINames gives the PI list's names each time the window opens.
void ShowPIProgTestForm(QWidget *Parent, std::function<QStringList()> PINames);
