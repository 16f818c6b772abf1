#pragma once
// The port list of a tool window: one item per serial port ("ttyUSB0 = Prolific ..."), each
// holding the device path it opens. Binding fills it and selects the port object's default
// port; opening the drop-down lists the ports again so adapters plugged in since show up.
#include "serial/SerialPorts.h"

#include <QComboBox>

class TSerialDeviceBox : public QComboBox {
    Q_OBJECT

public:
    explicit TSerialDeviceBox(QWidget *Parent = nullptr);

    // Fills the list from the system's ports and selects DefaultPortName() when present.
    void Bind();
    void Unbind();
    bool Bound() const { return FBound; }
    QStringList ItemTexts() const;
    // Device path of the chosen item; empty when none.
    QString SelectedLocation() const;

    void showPopup() override;

private:
    void Fill(const QString &KeepName);
    bool FBound = false;
};
