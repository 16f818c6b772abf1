#pragma once
// One serial port of a tool window on Qt SerialPort: the fixed settings of each tool, raw sends,
// and the receive and after-send events, both delivered on the thread that owns the object (the
// user-interface thread).
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <memory>

struct TPortSettings {
    qint32 BaudRate = 19200;
    QSerialPort::DataBits ByteSize = QSerialPort::Data8;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl StreamProtocol = QSerialPort::NoFlowControl;
    qint64 BufferInSize = 8192;
    qint64 BufferOutSize = 8192;
    bool TraceRxChar = true;  // receive event handled
    bool TraceTxEmpty = true; // after-send event handled
};

// The settings of the three tools.
TPortSettings LineTesterPortSettings();
TPortSettings HallPIPortSettings();
TPortSettings KP77PortSettings();

class TSerialComm : public QObject {
    Q_OBJECT

public:
    explicit TSerialComm(QObject *Parent = nullptr);
    ~TSerialComm() override;

    void SetSettings(const TPortSettings &Settings) { FSettings = Settings; }
    const TPortSettings &Settings() const { return FSettings; }

    // A port name ("ttyUSB0") or a full device path; takes effect at the next opening.
    void SetPortName(const QString &Name) { FPortName = Name; }
    QString PortName() const { return FPortName; }

    bool Active() const;
    // Opens or closes the port. Opening fails with a readable message in ErrStr.
    bool SetActive(bool Value, QString &ErrStr);
    void Close();

    // Writes the bytes as they are. Returns false (and drops them) when the port is not open.
    bool SendData(const char *Buffer, int Count);
    bool SendData(const QByteArray &Data) { return SendData(Data.constData(), int(Data.size())); }

    // Error text of the last failure that closed the port, empty when none.
    QString LastError() const { return FLastError; }

signals:
    // Each received chunk as it arrived.
    void AfterReceive(const QByteArray &Chunk);
    // Everything handed to SendData has gone out to the device.
    void AfterSend();
    // The port failed while open (the adapter was pulled out, the device went away) and has been
    // closed; Message says why.
    void PortLost(const QString &Message);

private:
    void ReadyRead();
    void BytesWritten();
    void ErrorOccurred(QSerialPort::SerialPortError Error);

    TPortSettings FSettings;
    QString FPortName;
    QString FLastError;
    std::unique_ptr<QSerialPort> FPort;
};
