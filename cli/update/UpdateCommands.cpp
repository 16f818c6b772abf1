// plv update check: the update synchronisation with the stored FTP account.
#include "app/Firmware.h"
#include "app/UpdateCheck.h"
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "common/PCommon.h"

#include <cstdio>

namespace {

// The command takes no options and no positional arguments; anything extra ends in the usage reply
// before the update starts.
int UpdateCheck(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("update check"));
    DisplayFirmwareVer();
    TUpdateOptions Options = ProgramUpdateOptions();
    Options.ReadPauseMs = 0;
    // Log lines on stdout; the download bar on stderr.
    Cli::TConsoleProgress<> Progress(Cli::TLogTo::Stdout);
    TUpdateResult Result;
    RunUpdateCheck(&Progress, Result, Options);
    // Reported ahead of the Completed test, so a run that saved a new program and then failed
    // still tells the user where that file is.
    if (Result.ForceUpdate)
        Cli::PrintLine(QStringLiteral("A new version of the program was saved to ") + UpdateDir +
                       QLatin1Char('/') + Result.NewProg);
    // Completed alone decides the exit status; ErrorText is used just for a run that did not
    // finish.
    if (!Result.Completed)
        return Cli::Fail(Result.ErrorText);
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("update check"), QString(),
                 QStringLiteral("fetch installers, firmware and graphics from the update server"),
                 true, UpdateCheck});
