/*
 * Runs one serial port for a tool window and turns its traffic into signals. SetActive opens a
 * QSerialPort, applies the settings and only then stores it in FPort, so a failed opening leaves
 * no port behind. Received bytes pass through ReadyRead to AfterReceive, and BytesWritten emits
 * AfterSend once the send queue is empty. Name and settings must be set before SetActive, which
 * applies them.
 */
#include "serial/SerialComm.h"

TPortSettings LineTesterPortSettings() {
    return TPortSettings{};
}

TPortSettings HallPIPortSettings() {
    TPortSettings S;
    S.TraceRxChar = false;
    return S;
}

TPortSettings KP77PortSettings() {
    TPortSettings S;
    S.BaudRate = 115200;
    return S;
}

TSerialComm::TSerialComm(QObject *Parent) : QObject(Parent) {}

TSerialComm::~TSerialComm() {
    Close();
}

bool TSerialComm::Active() const {
    return FPort && FPort->isOpen();
}

bool TSerialComm::SetActive(bool Value, QString &ErrStr) {
    if (!Value) {
        Close();
        return true;
    }
    if (Active())
        return true;
    FLastError.clear();
    if (FPortName.isEmpty()) {
        ErrStr = QStringLiteral("No COMM port is chosen.");
        return false;
    }
    auto Port = std::make_unique<QSerialPort>();
    Port->setPortName(FPortName);
    Port->setReadBufferSize(FSettings.BufferInSize);
    if (!Port->open(QIODevice::ReadWrite)) {
        ErrStr = QStringLiteral("The COMM port ") + FPortName +
                 QStringLiteral(" could not be opened.\r\n") + Port->errorString();
        return false;
    }
    // Settings are applied to the open device; a pseudo-terminal accepts them too.
    Port->setBaudRate(FSettings.BaudRate);
    Port->setDataBits(FSettings.ByteSize);
    Port->setParity(FSettings.Parity);
    Port->setStopBits(FSettings.StopBits);
    Port->setFlowControl(FSettings.StreamProtocol);
    // Connected only after a successful open, so a failed opening is reported through ErrStr alone
    // and never as PortLost.
    connect(Port.get(), &QSerialPort::readyRead, this, &TSerialComm::ReadyRead);
    connect(Port.get(), &QSerialPort::bytesWritten, this, &TSerialComm::BytesWritten);
    connect(Port.get(), &QSerialPort::errorOccurred, this, &TSerialComm::ErrorOccurred);
    FPort = std::move(Port);
    return true;
}

void TSerialComm::Close() {
    if (!FPort)
        return;
    // Cut off first, so that nothing the old port emits while closing or awaiting deletion reaches
    // this object.
    FPort->disconnect(this);
    if (FPort->isOpen())
        FPort->close();
    // Deleted later: Close may run inside one of the port's own signals.
    FPort.release()->deleteLater();
}

bool TSerialComm::SendData(const char *Buffer, int Count) {
    if (!Active() || Count <= 0)
        return false;
    // With a limit of 8192 and 8000 bytes waiting, 192 more are accepted and 193 are refused as a
    // whole.
    if (FPort->bytesToWrite() + Count > FSettings.BufferOutSize)
        return false; // the device is not taking bytes; drop rather than grow without bound
    return FPort->write(Buffer, Count) == Count;
}

void TSerialComm::ReadyRead() {
    if (!FPort)
        return;
    // The port is read even when TraceRxChar is off; unread bytes would otherwise fill its limited
    // buffer.
    const QByteArray Chunk = FPort->readAll();
    if (!Chunk.isEmpty() && FSettings.TraceRxChar)
        emit AfterReceive(Chunk);
}

void TSerialComm::BytesWritten() {
    if (FPort && FPort->bytesToWrite() == 0 && FSettings.TraceTxEmpty)
        emit AfterSend();
}

void TSerialComm::ErrorOccurred(QSerialPort::SerialPortError Error) {
    if (Error == QSerialPort::NoError || Error == QSerialPort::TimeoutError || !FPort)
        return;
    // Read and write errors on a pulled adapter arrive as ResourceError; other errors on an open
    // port leave it unusable as well.
    if (Error != QSerialPort::ResourceError && Error != QSerialPort::ReadError &&
        Error != QSerialPort::WriteError && Error != QSerialPort::PermissionError)
        return;
    // The text is built before Close, which gives up FPort. PortLost comes last, so its receivers
    // find the port already inactive.
    FLastError = QStringLiteral("The COMM port ") + FPortName +
                 QStringLiteral(" stopped working: ") + FPort->errorString();
    Close();
    emit PortLost(FLastError);
}
