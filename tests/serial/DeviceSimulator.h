#pragma once
// A device on the far end of a socat pseudo-terminal pair. The tool under test opens the near end
// (a link named like a USB adapter, "ttyUSB0"); the simulator opens the far end, records what it
// receives and writes what the test asks for.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <functional>

class TDeviceSimulator : public QObject {
    Q_OBJECT

public:
    TDeviceSimulator();
    ~TDeviceSimulator() override;

    // Starts socat and opens the far end; false with a reason when that fails.
    bool Start(QString &ErrStr);
    // Ends socat: the near end goes away as a pulled adapter does.
    void Pull();

    QString NearPath() const { return FDir.path() + QStringLiteral("/ttyUSB0"); }
    // Installs a port source that lists only the near end as a Prolific adapter.
    void InstallPortSource() const;

    void Write(const QByteArray &Bytes);
    // Everything received so far.
    QByteArray Received;
    // Splits Received into the tool's frames: 26-byte line frames, 10-byte frames starting AA or
    // AB BA 55, and 33-byte KP-77 messages, each recognised by its checksum or marker bits.
    QList<QByteArray> Frames() const;
    // Called for each chunk as it arrives.
    std::function<void(const QByteArray &)> OnChunk;

private:
    QTemporaryDir FDir;
    QProcess FSocat;
    QSerialPort FPort;
};

// Lets events run until Done() holds or BoundMs passes; returns Done().
bool WaitUntil(const std::function<bool()> &Done, int BoundMs = 5000);
