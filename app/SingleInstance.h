#pragma once
// The single-instance guard. The first instance of the program holds a local socket named after
// the executable in the user's runtime folder ($XDG_RUNTIME_DIR); a second instance starts
// normally, and when it closes it asks the first one to come to the front.
#include <QObject>
#include <QString>

class QLocalServer;

class TASingle : public QObject {
    Q_OBJECT

public:
    // Key: usually the executable's file name.
    explicit TASingle(const QString &Key, QObject *Parent = nullptr);
    ~TASingle() override;

    // Where the socket of Key lives.
    static QString SocketPath(const QString &Key);
    // True when this instance holds the lock (no other instance was running).
    bool HoldsLock() const { return FServer != nullptr; }
    // Called by a second instance as it closes: asks the first to come to the front.
    bool RaisePriorInstance();

Q_SIGNALS:
    // Emitted in the first instance when a later instance asks it to come to the front.
    void RaiseRequested();

private:
    QString FName;
    QLocalServer *FServer = nullptr;
};
