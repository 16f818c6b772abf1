#pragma once
// The progress interface every long engine reports through. A window implements it with its bars
// and event processing, the plv tool with a status line on stderr, tests with a recorder. Every
// method has a do-nothing default so an implementation overrides only what it shows.
#include <QString>
#include <functional>

class IProgress {
public:
    virtual ~IProgress() = default;
    // The overall (group) bar and the per-file bar; positions run from 0 to Max.
    virtual void GroupBar(int Position, int Max) { (void)Position, (void)Max; }
    virtual void FileBar(int Position, int Max) { (void)Position, (void)Max; }
    // One status line, replaced on every call; empty clears it.
    virtual void Status(const QString &Text) { (void)Text; }
    // One line appended to the operation's log list.
    virtual void Log(const QString &Line) { (void)Line; }
    // A notice the user may answer (kind and seconds as for ShowMsg). Returns the answer; the
    // default answers as an unattended countdown would.
    virtual bool Notice(const QString &Text, int Kind, int Seconds);
    // Lets pending window work run between steps.
    virtual void Yield() {}
    // Runs Step on the thread that owns the caller's widgets and database connections and returns
    // once it has run: an engine working on a worker thread opens, reads and closes the caller's
    // tables, and touches the caller's objects, only through this. In place by default.
    virtual void OnOwnerThread(const std::function<void()> &Step) { Step(); }
};

// Helpers that accept a missing progress object.
namespace Progress {
inline void GroupBar(IProgress *P, int Position, int Max = 100) {
    if (P)
        P->GroupBar(Position, Max);
}
inline void FileBar(IProgress *P, int Position, int Max = 100) {
    if (P)
        P->FileBar(Position, Max);
}
inline void Status(IProgress *P, const QString &Text) {
    if (P)
        P->Status(Text);
}
inline void Log(IProgress *P, const QString &Line) {
    if (P)
        P->Log(Line);
}
inline void Yield(IProgress *P) {
    if (P)
        P->Yield();
}
inline void OnOwnerThread(IProgress *P, const std::function<void()> &Step) {
    if (P)
        P->OnOwnerThread(Step);
    else
        Step();
}
} // namespace Progress
