/*
 * Wraps a QTimer and passes each timeout on as one Timer signal, taking the running state from the
 * QTimer itself.
 */
#include "controls/TATickTimer.h"

TATickTimer::TATickTimer(QObject *Parent) : QObject(Parent) {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TATickTimer::Fire);
}

void TATickTimer::SetTimeMS(int Value) {
    const bool Running = FTimer.isActive();
    // At least 1 ms, because an interval of 0 would fire on every pass of the event loop.
    FTimer.setInterval(qMax(1, Value));
    if (Running)
        FTimer.start();
}

void TATickTimer::SetEnabled(bool Value) {
    if (Value == FTimer.isActive())
        return;
    if (Value)
        FTimer.start();
    else
        FTimer.stop();
}

void TATickTimer::Fire() {
    if (!FContinuous)
        FTimer.stop();
    emit Timer();
}
