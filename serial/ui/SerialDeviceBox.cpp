/*
 * Keeps a combo box in step with the system's serial ports. Bind and, while bound, each opening of
 * the drop-down rebuild the items through Fill, and the item data carries the device path that
 * SelectedLocation returns.
 */
#include "serial/ui/SerialDeviceBox.h"

#include <QSignalBlocker>

TSerialDeviceBox::TSerialDeviceBox(QWidget *Parent) : QComboBox(Parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void TSerialDeviceBox::Bind() {
    FBound = true;
    Fill(DefaultPortName());
}

void TSerialDeviceBox::Unbind() {
    FBound = false;
    const QSignalBlocker Blocker(this);
    clear();
}

QStringList TSerialDeviceBox::ItemTexts() const {
    QStringList Out;
    for (int I = 0; I < count(); ++I)
        Out.append(itemText(I));
    return Out;
}

QString TSerialDeviceBox::SelectedLocation() const {
    return currentIndex() >= 0 ? currentData().toString() : QString();
}

void TSerialDeviceBox::showPopup() {
    if (FBound)
        Fill(PortNameIn(currentText()));
    QComboBox::showPopup();
}

void TSerialDeviceBox::Fill(const QString &KeepName) {
    // Filled without signals: windows react to the user's choice (activated), not to refills.
    const QList<TSerialPortEntry> Ports = SerialPorts();
    const QSignalBlocker Blocker(this);
    clear();
    int Select = -1;
    for (const TSerialPortEntry &Port : Ports) {
        addItem(PortLine(Port), Port.Location);
        if (!KeepName.isEmpty() && Port.Name == KeepName)
            Select = count() - 1;
    }
    // Adding to an empty combo box selects its first item, so -1 must be set explicitly when the
    // wanted port is gone or KeepName is empty.
    setCurrentIndex(Select);
}
