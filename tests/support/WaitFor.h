#pragma once
// Lets events run until a condition holds or a bound passes (timers, sockets, modal loops).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class Condition> bool WaitFor(Condition Holds, int TimeoutMs = 5000) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Holds() && Clock.elapsed() < TimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return Holds();
}
