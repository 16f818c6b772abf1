/*
 * Shared groundwork for the plv commands: it keeps the command table, prints results, failures and
 * usage lines, parses arguments, and prepares folders and settings. A usage message rests on
 * shared state: SetCommandArgs stores the arguments and clears the noted problem, parsing may note
 * a new one, and Usage prints that or works one out from the stored arguments. Results go to
 * stdout, while failures, usage and recovery notices go to stderr.
 */
#include "cli/Cli.h"

#include "app/Firmware.h"
#include "app/Startup.h"
#include "cli/ConsoleProgress.h"
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "data/DataMod.h"
#include "lantern/CarSwap.h"
#include "lantern/SiteImport.h"
#include "media/CardVolume.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeSites.h"

#include <QFileInfo>
#include <cstdio>

namespace Cli {

namespace {
// Built on the first call, so Register also works while another source file's static objects are
// still being initialised.
QList<TCommand> &Registry() {
    static QList<TCommand> Instance;
    return Instance;
}
QStringList CommandArgs;
QString UsageFault;
} // namespace

// The constant true lets a static variable's initialiser do the registering. Duplicate names are
// not refused; Usage by name takes the first match.
bool Register(TCommand Command) {
    Registry().append(std::move(Command));
    return true;
}

const QList<TCommand> &Commands() {
    return Registry();
}

// Message may hold several lines: "a\r\nb" prints as two. The returned Failure lets a caller
// report and leave in one statement.
int Fail(const QString &Message) {
    const QStringList Lines = QString(Message)
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                  .split(QLatin1Char('\n'));
    for (const QString &Line : Lines)
        std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
    return Failure;
}

// Must run before the arguments are parsed, since it also drops any problem noted so far.
void SetCommandArgs(const QStringList &Args) {
    CommandArgs = Args;
    UsageFault.clear();
}

void NoteUsageProblem(const QString &Problem) {
    // The first problem wins; later ones do not replace it.
    if (UsageFault.isEmpty())
        UsageFault = Problem;
}

int Usage(const TCommand &Command) {
    const QString Problem =
        UsageFault.isEmpty() ? UsageProblem(Command.Usage, CommandArgs) : UsageFault;
    std::fprintf(stderr, "plv %s: %s\n", Command.Name.toLocal8Bit().constData(),
                 Problem.toLocal8Bit().constData());
    std::fprintf(stderr, "usage: plv %s %s\n", Command.Name.toLocal8Bit().constData(),
                 Command.Usage.toLocal8Bit().constData());
    return WrongUsage;
}

int Usage(const QString &Name) {
    for (const TCommand &C : Commands())
        if (C.Name == Name)
            return Usage(C);
    std::fprintf(stderr, "usage: plv %s\n", Name.toLocal8Bit().constData());
    return WrongUsage;
}

void PrintJson(const QJsonDocument &Document) {
    // toJson gives UTF-8, written byte for byte, whereas PrintLine converts to the local encoding.
    const QByteArray Text = Document.toJson(QJsonDocument::Indented);
    std::fwrite(Text.constData(), 1, size_t(Text.size()), stdout);
}

void PrintJson(const QJsonObject &Object) {
    PrintJson(QJsonDocument(Object));
}

void PrintLine(const QString &Text) {
    std::printf("%s\n", Text.toLocal8Bit().constData());
}

void PrintResult(const QString &Text) {
    ClearProgressLine();
    PrintLine(Text);
    // Without the flush a piped stdout could hold the line back in its buffer.
    std::fflush(stdout);
}

// Out is filled along the way, so after false it may hold part of the arguments. A bare "--" or a
// single-dash word counts as positional.
bool ParseArgs(const QStringList &Args, const QStringList &Flags, const QStringList &ValuedOptions,
               TArgs &Out) {
    for (int I = 0; I < Args.size(); ++I) {
        const QString &A = Args[I];
        if (A.startsWith(QStringLiteral("--")) && A.size() > 2) {
            if (Flags.contains(A)) {
                Out.Options.insert(A, QString());
            } else if (ValuedOptions.contains(A)) {
                if (I + 1 >= Args.size()) {
                    NoteUsageProblem(QStringLiteral("%1 needs a value").arg(A));
                    return false;
                }
                // The next argument is taken whatever it looks like, even one starting with "--",
                // and the loop then skips it.
                Out.Options.insert(A, Args[++I]);
            } else {
                NoteUsageProblem(QStringLiteral("unknown option '%1'").arg(A));
                return false;
            }
        } else {
            Out.Positional.append(A);
        }
    }
    return true;
}

// A missing option is a success that keeps the caller's default in Value. Both limits are allowed,
// and Value is untouched on failure.
bool IntOption(const TArgs &A, const QString &Option, int Min, int Max, int &Value) {
    if (!A.Has(Option))
        return true;
    bool Ok = false;
    const int Number = A.Value(Option).toInt(&Ok);
    if (!Ok || Number < Min || Number > Max)
        return false;
    Value = Number;
    return true;
}

bool FirmwareOption(const TArgs &A, double &Value) {
    const QString Option = QStringLiteral("--firmware");
    if (!A.Has(Option))
        return true;
    bool Ok = false;
    const double Version = A.Value(Option).toDouble(&Ok);
    if (!Ok || Version < 0 || Version > 655)
        return false;
    Value = Version;
    return true;
}

bool PrepareFolders(QString &ErrStr) {
    if (!CheckFolders(true, ErrStr))
        return false;
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    // A fresh account gets the shipped stock graphics, as the program's first start copies them.
    // Without the shipped content (no --prog pointing at it) the commands still run; the marker
    // stays unwritten so a later run with the content copies it.
    if (!QFileInfo::exists(CustomDir + QLatin1Char('/') + GraphicsMarkerName)) {
        QString StockErr;
        // A failed copy ends the run only if the content folder exists; otherwise StockErr is
        // dropped.
        if (RefreshStockGraphics(nullptr, StockErr))
            SaveSetup(Strings);
        else if (QFileInfo(ProgDir + QStringLiteral("/WQZ DATA")).exists()) {
            ErrStr = StockErr;
            return false;
        }
    }
    LoadFTPSettings();
    // What a killed card write left behind goes now, and the run says so.
    {
        // C++ leaves open the order in which the operands of + run, so no recovery here may rely
        // on another having finished.
        TDM Data;
        TRefugeSites RefugeSites(Data);
        for (const QString &Line : RecoverLanternSiteImports(Data) + RecoverCardImports() +
                                       TRefugeImport(RefugeSites, Data).RecoverInterrupted() +
                                       CleanCardLeftovers())
            std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
    }
    // The firmware versions available, as the program's first activation reads them.
    DisplayFirmwareVer();
    return true;
}

} // namespace Cli
