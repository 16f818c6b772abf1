#pragma once
// The plv tool's command registry and shared helpers. Each command file registers its commands
// with PLV_CLI_COMMAND and is compiled straight into the tool.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace Cli {

enum ExitCode { Success = 0, Failure = 1, WrongUsage = 2 };

struct TCommand {
    QString Name;              // "settings show", "image resize-png" ...
    QString Usage;             // arguments after the name
    QString Summary;           // one line for --help
    bool NeedsFolders = false; // prepare the folder tree first, as the first start does
    std::function<int(const QStringList &Args)> Run;
    // Runs under a QGuiApplication (offscreen), which fonts, text drawing and QPainter on some
    // paint devices need. Commands that only read, convert and write pictures (QImage works
    // without it) set false and start under a QCoreApplication, without the platform plugin.
    bool NeedsGuiApp = true;
};

bool Register(TCommand Command);
const QList<TCommand> &Commands();

// Prints the message on stderr (one line per "\r\n" line) and returns Failure.
int Fail(const QString &Message);
// Prints what is wrong ("plv card list: unknown option '--bogus'") and "usage: plv NAME USAGE"
// on stderr and returns WrongUsage. What is wrong is the first fault ParseArgs or an option check
// recorded, else what the arguments of the running command lack against its usage text.
int Usage(const TCommand &Command);
int Usage(const QString &Name);
// The running command's arguments, for Usage; set before the command runs.
void SetCommandArgs(const QStringList &Args);
// Records why the arguments are wrong (the first reason counts) for the next Usage.
void NoteUsageProblem(const QString &Problem);
// What is wrong with Args against a usage text; names a value's fault when nothing else is.
QString UsageProblem(const QString &UsageText, const QStringList &Args);
// Prints a command's result on stdout, on a line of its own: a progress line on the terminal is
// cleared first.
void PrintResult(const QString &Text);
void PrintJson(const QJsonObject &Object);
void PrintJson(const QJsonDocument &Document);
void PrintLine(const QString &Text);

// Simple option parsing: flags ("--json") and valued options ("--host H").
struct TArgs {
    QStringList Positional;
    QMap<QString, QString> Options; // "--host" -> "H"; flags map to ""
    bool Has(const QString &Option) const { return Options.contains(Option); }
    QString Value(const QString &Option, const QString &Default = QString()) const {
        return Options.value(Option, Default);
    }
};
// Splits Args; ValuedOptions lists the options that take a value. False on an unknown option or
// a missing value.
bool ParseArgs(const QStringList &Args, const QStringList &Flags, const QStringList &ValuedOptions,
               TArgs &Out);

// A whole-number option within Min..Max. True, with Value untouched, when the option is absent.
bool IntOption(const TArgs &A, const QString &Option, int Min, int Max, int &Value);
// "--firmware X.YY": a version from 0 to 655. True, with Value untouched, when it is absent.
bool FirmwareOption(const TArgs &A, double &Value);

// The folder tree and stored settings as the program's first activation prepares them.
bool PrepareFolders(QString &ErrStr);

} // namespace Cli

#define PLV_CLI_CONCAT2(a, b) a##b
#define PLV_CLI_CONCAT(a, b) PLV_CLI_CONCAT2(a, b)
#define PLV_CLI_COMMAND(...)                                                                       \
    static const bool PLV_CLI_CONCAT(PlvCliRegistered, __LINE__) = Cli::Register(__VA_ARGS__)
