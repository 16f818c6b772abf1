/*
 * Runs a socat process as a virtual serial cable, collects what arrives at its far end and cuts
 * the bytes back into frames. Start has to succeed before Write or OnChunk are of use. Received
 * grows only while the event loop runs, which is why tests wait through WaitUntil. Frames rescans
 * all of Received on each call and changes nothing, so a frame still incomplete in one call can be
 * found in a later one.
 */
#include "DeviceSimulator.h"

#include "serial/SerialPorts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

bool WaitUntil(const std::function<bool()> &Done, int BoundMs) {
    QDeadlineTimer Deadline(BoundMs);
    while (!Done()) {
        // Asks once more at the deadline, so a condition met during the last pass still counts.
        if (Deadline.hasExpired())
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

TDeviceSimulator::TDeviceSimulator() {
    connect(&FPort, &QSerialPort::readyRead, this, [this] {
        const QByteArray Chunk = FPort.readAll();
        // Stored before the callback runs, so OnChunk already finds the chunk in Received.
        Received += Chunk;
        if (OnChunk)
            OnChunk(Chunk);
    });
}

TDeviceSimulator::~TDeviceSimulator() {
    SetSerialPortSource(nullptr);
    FPort.close();
    Pull();
}

bool TDeviceSimulator::Start(QString &ErrStr) {
    const QString Far = FDir.path() + QStringLiteral("/sim");
    FSocat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + NearPath(),
                                           QStringLiteral("pty,raw,echo=0,link=") + Far});
    if (!FSocat.waitForStarted(5000)) {
        ErrStr = QStringLiteral("socat could not be started");
        return false;
    }
    // A started process has not necessarily made its links yet, so both are awaited before the far
    // one is resolved and opened.
    if (!WaitUntil([&] { return QFileInfo::exists(NearPath()) && QFileInfo::exists(Far); })) {
        ErrStr = QStringLiteral("socat made no pseudo-terminals");
        return false;
    }
    FPort.setPortName(QFileInfo(Far).canonicalFilePath());
    if (!FPort.open(QIODevice::ReadWrite)) {
        ErrStr = FPort.errorString();
        return false;
    }
    return true;
}

void TDeviceSimulator::Pull() {
    // Lets the destructor call this again after a test has already pulled the adapter.
    if (FSocat.state() == QProcess::NotRunning)
        return;
    FPort.close();
    FSocat.terminate();
    if (!FSocat.waitForFinished(3000)) {
        FSocat.kill();
        FSocat.waitForFinished(3000);
    }
}

void TDeviceSimulator::InstallPortSource() const {
    // Captured by value, so the source doesn't depend on this object's lifetime.
    const QString Near = NearPath();
    SetSerialPortSource([Near] {
        return QList<TSerialPortEntry>{
            {QStringLiteral("ttyS0"), QStringLiteral("/nonexistent/ttyS0"), QString()},
            {QStringLiteral("ttyUSB0"), Near, QStringLiteral("Prolific USB-to-Serial Comm Port")}};
    });
}

void TDeviceSimulator::Write(const QByteArray &Bytes) {
    FPort.write(Bytes);
    FPort.flush();
}

namespace {
bool SumMatches(const QByteArray &Data, int Start, int Length) {
    if (Start + Length > Data.size())
        return false;
    uint16_t Sum = 0;
    for (int I = Start + 1; I < Start + Length - 1; ++I)
        Sum = uint16_t(Sum + uint8_t(Data[I]));
    return uint8_t(Sum) == uint8_t(Data[Start + Length - 1]);
}
} // namespace

QList<QByteArray> TDeviceSimulator::Frames() const {
    QList<QByteArray> Out;
    int I = 0;
    while (I < Received.size()) {
        const uint8_t First = uint8_t(Received[I]);
        int Length = 0;
        // The order matters: AA and AB also have the top bit set, so the checksummed lengths are
        // tried before the 33-byte message, which has only its first byte and length checked.
        if (First == 0xAA && SumMatches(Received, I, 26))
            Length = 26;
        else if ((First == 0xAA || First == 0xAB) && SumMatches(Received, I, 10))
            Length = 10;
        else if ((First & 0x80) && I + 33 <= Received.size())
            Length = 33;
        if (Length == 0) {
            ++I; // not a frame start: skip the byte
            continue;
        }
        Out.append(Received.mid(I, Length));
        I += Length;
    }
    return Out;
}
