// Engine work off the window's thread: the work runs on another thread while the window's event
// loop keeps running, its progress reaches the window's progress object on the window's thread
// in order and complete, and its questions open on the window's thread with the answers going
// back to the work.
#include "common/ui/WorkerProgress.h"

#include "common/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The window's progress: records every call and whether it came on the window's thread.
class TRecordingProgress : public IProgress {
public:
    QStringList Calls;
    bool AllOnWindowThread = true;
    QList<bool> Answers; // for Notice
    void GroupBar(int Position, int Max) override {
        Note(QStringLiteral("group %1/%2").arg(Position).arg(Max));
    }
    void FileBar(int Position, int Max) override {
        Note(QStringLiteral("file %1/%2").arg(Position).arg(Max));
    }
    void Status(const QString &Text) override { Note(QStringLiteral("status ") + Text); }
    void Log(const QString &Line) override { Note(QStringLiteral("log ") + Line); }
    bool Notice(const QString &Text, int, int) override {
        Note(QStringLiteral("notice ") + Text);
        return Answers.isEmpty() ? false : Answers.takeFirst();
    }

private:
    void Note(const QString &Call) {
        AllOnWindowThread =
            AllOnWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        Calls << Call;
    }
};

bool OnWindowThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(WorkerProgress, TheWorkRunsElsewhereWhileTheWindowsTimersFire) {
    TRecordingProgress Window;
    TWorkerProgress<> Progress(Window);
    // The work goes on only once a timer of the window's thread has fired: run on the window's
    // thread, it would wait for the timer in vain.
    QSemaphore TimerFired;
    int Ticks = 0;
    QTimer Tick;
    Tick.setInterval(0);
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        if (++Ticks == 1)
            TimerFired.release();
    });
    Tick.start();
    bool WorkOnWindowThread = true, SawTimer = false;
    const bool Result = Progress.Run([&] {
        WorkOnWindowThread = OnWindowThread();
        SawTimer = TimerFired.tryAcquire(1, 10000);
        return true;
    });
    Tick.stop();
    EXPECT_TRUE(Result);
    EXPECT_FALSE(WorkOnWindowThread);
    EXPECT_TRUE(SawTimer);
    EXPECT_GE(Ticks, 1);
}

TEST(WorkerProgress, UpdatesArriveInOrderOnTheWindowThreadBeforeRunReturns) {
    TRecordingProgress Window;
    TWorkerProgress<> Progress(Window);
    QStringList Expected;
    const bool Result = Progress.Run([&] {
        for (int I = 0; I <= 200; ++I) {
            Progress.FileBar(I, 200);
            Progress.Log(QString::number(I));
            Progress.Yield();
        }
        Progress.GroupBar(3, 7);
        Progress.Status(QStringLiteral("Erasing old files."));
        return false;
    });
    // Every log line in its order; the bar's values as they were when the window took them, in
    // their order too, the last one shown; then the group bar and the status.
    for (int I = 0; I <= 200; ++I)
        Expected << QStringLiteral("log %1").arg(I);
    Expected << QStringLiteral("group 3/7") << QStringLiteral("status Erasing old files.");
    QStringList Logs;
    QList<int> Files;
    for (const QString &Call : std::as_const(Window.Calls)) {
        if (Call.startsWith(QStringLiteral("file ")))
            Files << Call.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0).toInt();
        else
            Logs << Call;
    }
    EXPECT_FALSE(Result); // the work's own result comes back
    EXPECT_EQ(Logs, Expected);
    ASSERT_FALSE(Files.isEmpty());
    EXPECT_TRUE(std::is_sorted(Files.begin(), Files.end()));
    EXPECT_EQ(Files.last(), 200);
    EXPECT_LT(Window.Calls.indexOf(QStringLiteral("file 200/200")),
              Window.Calls.indexOf(QStringLiteral("group 3/7")));
    EXPECT_TRUE(Window.AllOnWindowThread);
}

// Questions asked from the work, through the progress object or the dialog service: each is
// answered on the window's thread after the updates sent before it, and the answer comes back.
TEST(WorkerProgress, QuestionsOpenOnTheWindowThreadAndTheirAnswersComeBack) {
    TScriptedDialogs Scripted;
    bool MessageOnWindowThread = false;
    QStringList LogWhenAsked;
    TRecordingProgress Window;
    Scripted.OnMessage = [&](const QString &) {
        MessageOnWindowThread = OnWindowThread();
        LogWhenAsked = Window.Calls;
    };
    TWorkerProgress<> Progress(Window);
    Scripted.Answers = {false, true, true};
    Scripted.PickedPaths = {QStringLiteral("/tmp/picked.bin")};
    Window.Answers = {true};
    bool First = true, Second = false, Noticed = false, OwnerStepOnWindowThread = false;
    bool Removed = false;
    QString Picked;
    Progress.Run([&] {
        Progress.Log(QStringLiteral("before"));
        First = ShowMsg(QStringLiteral("Format?"), taCenter, mkConfirm, 0);
        Second = ShowMsg(QStringLiteral("Sure?"), taCenter, mkConfirm, 0);
        Removed = AskDefaultNo(QStringLiteral("Remove?"));
        Noticed = Progress.Notice(QStringLiteral("Picture missing"), mkConfirm, 5);
        Picked = Dialogs().SaveFileName(QStringLiteral("Save"), QStringLiteral("/tmp"),
                                        QStringLiteral("DATA.BIN"), QString());
        Progress::OnOwnerThread(&Progress, [&] { OwnerStepOnWindowThread = OnWindowThread(); });
        return true;
    });
    EXPECT_FALSE(First);
    EXPECT_TRUE(Second);
    EXPECT_TRUE(Removed);
    EXPECT_TRUE(Noticed);
    EXPECT_EQ(Picked, QStringLiteral("/tmp/picked.bin"));
    EXPECT_TRUE(MessageOnWindowThread);
    EXPECT_TRUE(OwnerStepOnWindowThread);
    EXPECT_EQ(LogWhenAsked, QStringList{QStringLiteral("log before")});
    EXPECT_EQ(Scripted.Texts(), (QStringList{QStringLiteral("Format?"), QStringLiteral("Sure?"),
                                             QStringLiteral("Remove?")}));
    // A question whose safe answer is No keeps that form on the window's thread.
    EXPECT_TRUE(Scripted.Shown.last().DefaultNo);
    EXPECT_EQ(Window.Calls.last(), QStringLiteral("notice Picture missing"));
    // After the run the scripted service is the one in force again.
    EXPECT_EQ(&Dialogs(), &Scripted);
}

// The application told to quit while the work runs: Run still waits for the work to end (it
// uses what the caller owns), with the window's events running.
TEST(WorkerProgress, RunWaitsForTheWorkWhenTheApplicationIsToldToQuit) {
    TRecordingProgress Window;
    TWorkerProgress<> Progress(Window);
    std::atomic_bool Release = false, Ended = false;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(50, [&] { Release = true; });
    Progress.Run([&] {
        while (!Release)
            QThread::msleep(1);
        Progress.Log(QStringLiteral("last"));
        Ended = true;
        return true;
    });
    EXPECT_TRUE(Ended);
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("log last")});
    // The quit is answered, so that event loops of later tests run again.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace
