#pragma once
// The serial port list and the automatic choice of the USB-to-serial adapter's port.
//
// Port numbers. The stored setting ComPortNo holds one integer per port, 0 or -1 meaning none.
// Windows names map to their own number (COM3 -> 3). Linux names map by family into fixed bands
// so a number stays the same across restarts as long as the device keeps its name:
//   ttyS<n>   -> n + 1      (ttyS0 = 1, the first built-in port, like COM1)
//   ttyUSB<n> -> 101 + n    (USB-to-serial adapters: ttyUSB0 = 101)
//   ttyACM<n> -> 201 + n    (USB modem-class adapters)
//   ttyAMA<n> -> 301 + n    (on-board UARTs of ARM boards)
// n has one or two digits and must be below 99 so each band keeps to its hundred.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct TSerialPortEntry {
    QString Name;       // "ttyUSB0", "COM3"
    QString Location;   // what the port is opened with ("/dev/ttyUSB0")
    QString DeviceName; // description and manufacturer, empty when none is known
};

// The ports known to the system, ordered by family and number. Tests and tools may install
// another source (nullptr restores the system's list).
using TSerialPortSource = std::function<QList<TSerialPortEntry>()>;
void SetSerialPortSource(TSerialPortSource Source);
QList<TSerialPortEntry> SystemSerialPorts();
QList<TSerialPortEntry> SerialPorts();

// The text of a port's line: name, " = ", device name.
QString PortLine(const TSerialPortEntry &Port);

// Fills List with one line per port ("ttyUSB0 = Prolific USB-to-Serial Comm Port").
void ListSerialPorts(QStringList &List);

// The number of the first port name in Text (see above); -1 when there is none.
int PortNumberOf(const QString &Text);
// The first port name in Text ("COM12", "ttyUSB0"); empty when there is none.
QString PortNameIn(const QString &Text);
// The port name a number stands for; empty for 0, -1 and numbers outside the bands.
QString PortNameOf(int Number);

// True when every character is a decimal digit (also for an empty text).
bool IsAllDigits(const QString &Text);

// The adapter rule of the automatic port choice: walks the port lines in order and takes the
// first that names a "Prolific" device or a "USB Serial Port" (both ignoring case); when no
// such line matches, the first that names another common USB serial adapter (FTDI, CH340/CH341,
// CP210x, PL2303 by their texts, makers or USB vendor ids) whose port appears among Items.
// Returns the index into Items, or -1 when no adapter line matches an item (the caller keeps its
// selection then). Items match on the exact port name, so COM1 never selects COM12.
// AdapterRank gives a line's rank: 1 Prolific or "USB Serial Port", 2 another adapter, 0 none.
int AdapterRank(const QString &Line);
int FindAdapterItem(const QStringList &PortLines, const QStringList &Items);

// A USB id as the port lines carry it: "[0403:6001]".
QString UsbIdText(quint16 Vendor, quint16 Product);

// The port a new port object starts on (COM1; ttyS0 on Linux), which binding the port list
// selects when the list has it.
QString DefaultPortName();
// The whole automatic choice over a fresh list: the adapter's item, else the default port's
// item, else -1 (nothing to connect to).
int AutoSelectIndex(const QStringList &PortLines, const QStringList &Items);
