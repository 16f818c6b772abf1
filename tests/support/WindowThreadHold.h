#pragma once
// Shows that a window's long step runs beside its event loop. A 0 ms timer counts its ticks
// while Running() holds; at the first of them it runs OnHold (a close attempt, say), then holds
// the window's thread in its handler, letting only queued calls through (what a worker thread
// sends the window), until Done() holds or 10 s pass. A step that ran on the window's thread
// could not reach Done() meanwhile.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <utility>

class TWindowThreadHold {
public:
    TWindowThreadHold(std::function<bool()> Running, std::function<bool()> Done,
                      std::function<void()> OnHold = {})
        : FRunning(std::move(Running)), FDone(std::move(Done)), FOnHold(std::move(OnHold)) {
        FTick.setInterval(0);
        QObject::connect(&FTick, &QTimer::timeout, [this] { Tick(); });
        FTick.start();
    }
    void Stop() { FTick.stop(); }

    int Ticks = 0;              // ticks while the step ran
    bool Held = false;          // the window's thread was held once
    bool DoneWhileHeld = false; // and the step got to Done() meanwhile

private:
    void Tick() {
        if (!FRunning())
            return;
        ++Ticks;
        if (std::exchange(Held, true))
            return;
        if (FOnHold)
            FOnHold();
        QElapsedTimer Clock;
        Clock.start();
        while (!FDone() && Clock.elapsed() < 10000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QThread::msleep(1);
        }
        DoneWhileHeld = FDone();
    }
    std::function<bool()> FRunning, FDone;
    std::function<void()> FOnHold;
    QTimer FTick;
};
