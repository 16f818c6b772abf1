#pragma once
// A timer on the user-interface thread with the properties the tools use: TimeMS, Enabled and
// Continuous. A timer that is not continuous disables itself just before calling its handler,
// so the handler may start it again.
#include <QObject>
#include <QTimer>

class TATickTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int TimeMS READ TimeMS WRITE SetTimeMS)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Continuous READ Continuous WRITE SetContinuous)

public:
    explicit TATickTimer(QObject *Parent = nullptr);

    int TimeMS() const { return FTimer.interval(); }
    // Changing the period keeps the running state.
    void SetTimeMS(int Value);
    bool Enabled() const { return FTimer.isActive(); }
    void SetEnabled(bool Value);
    bool Continuous() const { return FContinuous; }
    void SetContinuous(bool Value) { FContinuous = Value; }

signals:
    void Timer();

private:
    void Fire();

    QTimer FTimer;
    bool FContinuous = true;
};
