#include "common/ui/WorkerProgress.h"

#include "common/Dialogs.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>

TWindowCalls::TWindowCalls() = default;

void TWindowCalls::Post(std::function<void()> Call) {
    if (QThread::currentThread() == FContext.thread()) {
        // Calls queued earlier from a worker come first.
        Flush();
        Call();
        return;
    }
    QMetaObject::invokeMethod(&FContext, std::move(Call), Qt::QueuedConnection);
}

void TWindowCalls::Wait(const std::function<void()> &Call) {
    if (QThread::currentThread() == FContext.thread()) {
        Flush();
        Call();
        return;
    }
    // Queued behind the updates posted before it, so the window shows them with the question.
    QMetaObject::invokeMethod(&FContext, Call, Qt::BlockingQueuedConnection);
}

void TWindowCalls::Flush() {
    QCoreApplication::sendPostedEvents(&FContext, QEvent::MetaCall);
}

namespace {

// The dialog service in force while work runs off the window's thread: a message or picker asked
// from another thread is shown by the previous service on the window's thread.
class TWindowThreadDialogs : public IDialogService {
public:
    TWindowThreadDialogs() : FInner(SetDialogService(this)) {}
    ~TWindowThreadDialogs() override { SetDialogService(FInner); }
    TWindowThreadDialogs(const TWindowThreadDialogs &) = delete;
    TWindowThreadDialogs &operator=(const TWindowThreadDialogs &) = delete;

    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override {
        return Ask<bool>([&] { return Inner().ShowMsg(Text, Alignment, Kind, Seconds); });
    }
    bool AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) override {
        return Ask<bool>([&] { return Inner().AskDefaultNo(Text, Alignment, Seconds); });
    }
    void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                    int Seconds) override {
        Ask<bool>([&] {
            Inner().ShowNotice(Text, Alignment, Kind, Seconds);
            return true;
        });
    }
    QString OpenFileName(const QString &Caption, const QString &Folder,
                         const QString &Filter) override {
        return Ask<QString>([&] { return Inner().OpenFileName(Caption, Folder, Filter); });
    }
    QStringList OpenFileNames(const QString &Caption, const QString &Folder,
                              const QString &Filter) override {
        return Ask<QStringList>([&] { return Inner().OpenFileNames(Caption, Folder, Filter); });
    }
    QString SaveFileName(const QString &Caption, const QString &Folder, const QString &FileName,
                         const QString &Filter) override {
        return Ask<QString>(
            [&] { return Inner().SaveFileName(Caption, Folder, FileName, Filter); });
    }
    QString FolderName(const QString &Caption, const QString &Folder) override {
        return Ask<QString>([&] { return Inner().FolderName(Caption, Folder); });
    }

private:
    // The service that was in force (the console one when none was installed).
    IDialogService &Inner() {
        if (FInner)
            return *FInner;
        return FConsole;
    }
    template <class T> T Ask(const std::function<T()> &Call) {
        T Answer{};
        FCalls.Wait([&] { Answer = Call(); });
        return Answer;
    }
    IDialogService *FInner;
    TConsoleDialogs FConsole;
    TWindowCalls FCalls;
};

} // namespace

bool RunOffWindowThread(const std::function<bool()> &Work) {
    TWindowThreadDialogs Dialogs;
    bool Result = false, Ended = false;
    std::unique_ptr<QThread> Worker(QThread::create([&Result, &Work] { Result = Work(); }));
    QObject Context;
    QObject::connect(
        Worker.get(), &QThread::finished, &Context, [&Ended] { Ended = true; },
        Qt::QueuedConnection);
    Worker->start();
    // The window's events run here until the work has ended, also after the application was
    // told to quit (an event loop would then return at once): the work uses what the caller
    // owns and may still ask a question.
    while (!Ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    Worker->wait();
    return Result;
}
