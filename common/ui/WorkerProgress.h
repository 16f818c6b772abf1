#pragma once
// Long engine work off a window's thread. The engine runs on a worker thread while the window's
// event loop keeps running (it repaints, its timers fire, a close is answered); what the engine
// reports reaches the window's own progress object on the window's thread:
// - status and log lines as queued calls, in the order they were made, without waiting; each
//   bar as its latest value, queued where its first value since the last one shown was;
// - notices, and every message or picker of the dialog service asked from any thread while the
//   work runs, as blocking calls, so each dialog opens on the window's thread and its answer
//   goes back to the engine.
// The engine must not touch widgets, pixmaps or the window's database connections: the window
// hands it what it needs before the run and takes the results after it.
//
//     TWritePanelProgress Panel(...);                // the window's widgets
//     TWorkerProgress<> Progress(Panel);
//     const bool Ok = Progress.Run([&] { return Engine.Write(Card, &Progress, Err); });
//     // here every update the engine sent has been shown
#include "common/Progress.h"

#include <QObject>
#include <functional>
#include <mutex>
#include <utility>

// Calls made on the thread that created this object (the window's thread), from any thread.
class TWindowCalls {
public:
    TWindowCalls();
    // Queued: runs later on the window's thread, in the order posted; at once when already there.
    void Post(std::function<void()> Call);
    // Blocking: runs on the window's thread and returns when it has run.
    void Wait(const std::function<void()> &Call);
    // Runs every call still queued (on the window's thread).
    void Flush();

private:
    QObject FContext;
};

// Runs Work on a worker thread and returns its result once it has ended; meanwhile this thread's
// event loop runs and the dialog service asked from another thread answers on this one. Called
// on the window's thread.
bool RunOffWindowThread(const std::function<bool()> &Work);

// Progress for an engine on a worker thread, forwarded to the window's progress object Window
// (of the interface Interface, IProgress or one derived from it). Construct it on the window's
// thread; a derived class forwards the extra methods of its interface with Post.
template <class Interface = IProgress> class TWorkerProgress : public Interface {
public:
    explicit TWorkerProgress(Interface &Window) : FWindow(Window) {}
    ~TWorkerProgress() override { FCalls.Flush(); }

    void GroupBar(int Position, int Max) override { PostBar(FGroupBar, Position, Max, false); }
    void FileBar(int Position, int Max) override { PostBar(FFileBar, Position, Max, true); }
    void Status(const QString &Text) override {
        Post([this, Text] { FWindow.Status(Text); });
    }
    void Log(const QString &Line) override {
        Post([this, Line] { FWindow.Log(Line); });
    }
    bool Notice(const QString &Text, int Kind, int Seconds) override {
        bool Answer = false;
        FCalls.Wait([&] { Answer = FWindow.Notice(Text, Kind, Seconds); });
        return Answer;
    }
    // The window's events run on their own thread: nothing to let through here.
    void Yield() override {}
    void OnOwnerThread(const std::function<void()> &Step) override { FCalls.Wait(Step); }

    // Runs Work off the window's thread (see RunOffWindowThread); when it returns, every update
    // Work sent has reached the window.
    bool Run(const std::function<bool()> &Work) {
        const bool Result = RunOffWindowThread(Work);
        FCalls.Flush();
        return Result;
    }

protected:
    Interface &Window() { return FWindow; }
    void Post(std::function<void()> Call) { FCalls.Post(std::move(Call)); }

private:
    // A bar's latest value. A progress bar paints itself at once when its value changes, so a
    // burst of values (hundreds of pictures done in a moment) reaches the window as its last
    // value: painted once, not once each within one pass of the window's events.
    struct TBarValue {
        std::mutex Lock;
        int Position = 0, Max = 0;
        bool Queued = false;
    };
    void PostBar(TBarValue &Bar, int Position, int Max, bool File) {
        {
            const std::lock_guard<std::mutex> Hold(Bar.Lock);
            Bar.Position = Position;
            Bar.Max = Max;
            if (std::exchange(Bar.Queued, true))
                return;
        }
        Post([this, &Bar, File] {
            int Now = 0, Of = 0;
            {
                const std::lock_guard<std::mutex> Hold(Bar.Lock);
                Now = Bar.Position;
                Of = Bar.Max;
                Bar.Queued = false;
            }
            if (File)
                FWindow.FileBar(Now, Of);
            else
                FWindow.GroupBar(Now, Of);
        });
    }

    Interface &FWindow;
    TWindowCalls FCalls;
    TBarValue FGroupBar, FFileBar;
};
