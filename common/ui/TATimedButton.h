#pragma once
// A push button that can press itself after a countdown, showing the seconds left in its caption
// ("&OK - 5", "&OK - 4" ...).
#include <QPushButton>
#include <QTimer>

class TATimedButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool Timed READ Timed WRITE SetTimed)
    Q_PROPERTY(qint64 TimeSeconds READ TimeSeconds WRITE SetTimeSeconds)

public:
    explicit TATimedButton(QWidget *Parent = nullptr);

    bool Timed() const { return FTimed; }
    // Turning it on starts the countdown (only while the button is enabled).
    void SetTimed(bool Value);
    qint64 TimeSeconds() const { return FTimeSeconds; }
    void SetTimeSeconds(qint64 Value) { FTimeSeconds = Value; }
    // Seconds still shown in the caption; 0 when not counting.
    qint64 Remaining() const { return FTimer.isActive() ? FRemaining + 1 : 0; }

private:
    void Tick();
    void ShowRemaining();

    bool FTimed = false;
    qint64 FTimeSeconds = 1;
    qint64 FRemaining = 0;
    QString FCaption;
    QTimer FTimer;
};
