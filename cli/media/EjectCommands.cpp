// plv card eject: safe removal of a real card.
#include "cli/Cli.h"
#include "media/UDisksDrive.h"

namespace {

// Runs the eject on the single TARGET and prints the collected result lines before it looks at the
// outcome, so what was reported up to a failure still appears, followed by Err as the failure
// message.
int CardEject(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("card eject"));
    QStringList Results;
    QString Err;
    const bool Ok = EjectCardDrive(A.Positional[0], Results, Err);
    for (const QString &Line : Results)
        Cli::PrintLine(Line);
    return Ok ? Cli::Success : Cli::Fail(Err);
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("card eject"), QStringLiteral("TARGET"),
                 QStringLiteral("flushes, unmounts and powers off a real card, then says it is "
                                "safe to pull"),
                 false, CardEject});
