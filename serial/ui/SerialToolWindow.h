#pragma once
// What the three serial tool windows share: the port object made on activation and freed on
// close, the port list and its automatic choice, Connect's port opening, bounded waits that keep
// the window alive, and the manual panel.
#include "serial/SerialComm.h"
#include "serial/ui/SerialDeviceBox.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QFrame;
class QLabel;

class TSerialToolWindow : public QDialog {
    Q_OBJECT

public:
    explicit TSerialToolWindow(QWidget *Parent = nullptr);
    ~TSerialToolWindow() override;

    TSerialComm *Port() const { return FPort; }
    QStringList CommStrs;

protected:
    // Each time the window is shown by the program (not by the window system), it activates:
    // the port object is made and the controls are brought up to date.
    void showEvent(QShowEvent *Event) override;
    virtual void Activate() = 0;

    // Creates the port object with Settings and binds the list (window activation).
    void CreatePort(const TPortSettings &Settings, TSerialDeviceBox *Combo);
    // Unbinds the list, waits PauseMs (letting events run) and frees the port object (window
    // close).
    void FreePort(TSerialDeviceBox *Combo, int PauseMs = 0);

    // The port list and the adapter choice; returns true when an item is selected, with
    // ComPortNo set from it.
    bool AutoSelectPortCore(TSerialDeviceBox *Combo);
    // Opens the chosen port; a failure is shown in the status line (and the port stays closed).
    bool OpenPort(TSerialDeviceBox *Combo, QLabel *Status);

    // Lets pending events run in 10 ms steps until Done() holds, the window closes or BoundMs
    // passes (BoundMs < 0: no bound). Returns Done().
    bool WaitFor(const std::function<bool()> &Done, int BoundMs);
    // Lets pending events run for Ms milliseconds, also while the window closes.
    void Pause(int Ms);

    // Shows the manual panel; the first showing opens FileName from the manuals folder in the
    // panel, which becomes a tool window of its own beside the window (so the window never
    // grows). A manual that cannot be opened is reported in Status and the panel stays hidden.
    void ShowManual(QFrame *Panel, const QString &FileName, QLabel *Status);

    bool Closing = false;

private:
    QPointer<TSerialComm> FPort;
    bool FManualOpen = false;
};
