// plv update check: the update synchronisation with the stored FTP account.
#include "app/Firmware.h"
#include "app/PCommon.h"
#include "app/UpdateCheck.h"
#include "cli/Cli.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Log lines on stdout; the download bar as a progress line on stderr when it is a terminal.
class TConsoleProgress : public IProgress {
public:
    void Log(const QString &Line) override {
        Cli::PrintLine(Line);
        std::fflush(stdout);
    }
    void FileBar(int Position, int Max) override {
        if (!FTerminal || Max <= 0)
            return;
        std::fprintf(stderr, "\r%3d%%", Position * 100 / Max);
        if (Position == 0)
            std::fprintf(stderr, "\r    \r");
        std::fflush(stderr);
    }

private:
    bool FTerminal = isatty(fileno(stderr)) != 0;
};

int UpdateCheck(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("update check"));
    DisplayFirmwareVer();
    TUpdateOptions Options = ProgramUpdateOptions();
    Options.ReadPauseMs = 0;
    TConsoleProgress Progress;
    TUpdateResult Result;
    RunUpdateCheck(&Progress, Result, Options);
    if (Result.ForceUpdate)
        Cli::PrintLine(QStringLiteral("A new version of the program was saved to ") + UpdateDir +
                       QLatin1Char('/') + Result.NewProg);
    if (!Result.Completed)
        return Cli::Fail(Result.ErrorText);
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("update check"), QString(),
                 QStringLiteral("fetch installers, firmware and graphics from the update server"),
                 true, UpdateCheck});
