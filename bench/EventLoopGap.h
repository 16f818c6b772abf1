#pragma once
// The longest time a window's event loop went without running while work runs: a 0-ms timer
// fires at every pass of the loop, so a long interval is a time the window could not repaint or
// answer a click. Shared by the window benchmarks.
//
//   TEventLoopGap Gap;
//   Gap.Start();
//   Button->click();            // the work, with the event loop running inside it
//   Gap.Stop();
//   printf("%.1f ms", Gap.LongestMs());
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TEventLoopGap {
public:
    TEventLoopGap() {
        FTick.setInterval(0);
        QObject::connect(&FTick, &QTimer::timeout, [this] {
            Note(FClock.nsecsElapsed());
            ++FTicks;
        });
    }
    void Start() {
        FLast = FLongest = FLongestAt = 0;
        FTicks = 0;
        FTick.start();
        FClock.start();
    }
    void Stop() {
        FEnd = FClock.nsecsElapsed();
        Note(FEnd);
        FTick.stop();
    }
    double LongestMs() const { return double(FLongest) / 1e6; }
    // When the longest gap began, from Start.
    qint64 LongestAtMs() const { return FLongestAt / 1000000; }
    qint64 ElapsedMs() const { return FEnd / 1000000; }
    int Ticks() const { return FTicks; }

private:
    void Note(qint64 Now) {
        if (Now - FLast > FLongest) {
            FLongest = Now - FLast;
            FLongestAt = FLast;
        }
        FLast = Now;
    }
    QTimer FTick;
    QElapsedTimer FClock;
    qint64 FLast = 0, FLongest = 0, FLongestAt = 0, FEnd = 0;
    int FTicks = 0;
};
