#pragma once
// The progress every plv command reports through: a percentage and status line on stderr while
// stderr is a terminal (nothing otherwise), notices always on stderr, and log lines either as the
// status or, for commands whose output is their log, on stdout.
//
// A template over the interface so the card engines' richer progress interfaces (which extend
// IProgress) get the same console behaviour: TConsoleProgress<ICardProgress>.
#include "common/Progress.h"

#include <QString>
#include <cstdio>
#include <unistd.h>

namespace Cli {

enum class TLogTo { Status, Stdout };

// The terminal holds one progress line at a time, whichever object drew it.
inline bool ProgressLineShown = false;
constexpr int ProgressLineWidth = 65;

// Ends the progress line, which stays in view (a message follows below it).
inline void EndProgressLine() {
    if (ProgressLineShown)
        std::fputs("\n", stderr);
    ProgressLineShown = false;
}
// Blanks the progress line, so that a result takes the line of its own.
inline void ClearProgressLine() {
    if (ProgressLineShown) {
        std::fprintf(stderr, "\r%*s\r", ProgressLineWidth, "");
        std::fflush(stderr);
    }
    ProgressLineShown = false;
}

template <class Base = IProgress> class TConsoleProgress : public Base {
public:
    explicit TConsoleProgress(TLogTo LogTo = TLogTo::Status)
        : FTerminal(isatty(fileno(stderr)) != 0), FLogTo(LogTo) {}
    ~TConsoleProgress() override { EndProgressLine(); }
    TConsoleProgress(const TConsoleProgress &) = delete;
    TConsoleProgress &operator=(const TConsoleProgress &) = delete;

    void GroupBar(int Position, int Max) override { Bar(Position, Max); }
    void FileBar(int Position, int Max) override {
        if (FLogTo == TLogTo::Stdout)
            Bar(Position, Max); // the download bar of the update check
    }
    void Status(const QString &Text) override {
        if (!Text.isEmpty())
            FStatus = Text;
        Show();
    }
    void Log(const QString &Line) override {
        if (FLogTo == TLogTo::Stdout) {
            EndProgressLine();
            std::fprintf(stdout, "%s\n", Line.toLocal8Bit().constData());
            std::fflush(stdout);
        } else if (!Line.isEmpty()) {
            FStatus = Line;
            Show();
        }
    }
    bool Notice(const QString &Text, int Kind, int Seconds) override {
        EndProgressLine();
        for (const QString &Line : Text.split(QStringLiteral("\r\n")))
            std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
        return Base::Notice(Text, Kind, Seconds);
    }

private:
    void Bar(int Position, int Max) {
        const int Percent = Max > 0 ? int(qint64(Position) * 100 / Max) : 0;
        if (Percent == FPercent)
            return;
        FPercent = Percent;
        Show();
    }
    void Show() {
        if (!FTerminal)
            return;
        std::fprintf(stderr, "\r%3d%% %-60s", FPercent < 0 ? 0 : FPercent,
                     FStatus.left(60).toLocal8Bit().constData());
        std::fflush(stderr);
        ProgressLineShown = true;
    }

    bool FTerminal;
    TLogTo FLogTo;
    int FPercent = -1;
    QString FStatus;
};

} // namespace Cli
