// plv: the program's engines without a window.
#include "cli/Cli.h"
#include "common/ACommon.h"
#include "common/MemoryReuse.h"
#include "common/PCommon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QList<Cli::TCommand> SortedCommands() {
    QList<Cli::TCommand> Sorted = Cli::Commands();
    std::sort(Sorted.begin(), Sorted.end(),
              [](const Cli::TCommand &A, const Cli::TCommand &B) { return A.Name < B.Name; });
    return Sorted;
}

// One command a line: the name, then its summary after at least two blanks (the bash completion
// reads the names back from this list).
void PrintCommandLines(FILE *Out, const QList<Cli::TCommand> &Commands) {
    int Width = 22;
    for (const Cli::TCommand &C : Commands)
        Width = std::max(Width, int(C.Name.size()) + 1);
    for (const Cli::TCommand &C : Commands)
        std::fprintf(Out, "  %-*s %s\n", Width, C.Name.toLocal8Bit().constData(),
                     C.Summary.toLocal8Bit().constData());
}

const char ShortUsage[] = "usage: plv [--prog DIR] COMMAND [ARGS...]\n";

void PrintHelp() {
    std::printf("plv %s - PLV Manager TQN engines on the command line\n\n",
                ProgramVersion.toLatin1().constData());
    std::printf("%s\n", ShortUsage);
    std::printf(
        "  --help            this text (plv COMMAND --help: one command; plv GROUP --help:\n"
        "                    the commands of a group)\n");
    std::printf("  --version         the version\n");
    std::printf("  --prog DIR        the program folder with the shipped content; paths in the\n"
                "                    arguments stay relative to the current folder\n\n");
    std::printf("commands:\n");
    PrintCommandLines(stdout, SortedCommands());
}

// A usage error of plv itself: what is wrong, then the short usage, on stderr.
int WrongUsage(const QString &Problem) {
    std::fprintf(stderr, "plv: %s\n%splv --help lists the commands.\n",
                 Problem.toLocal8Bit().constData(), ShortUsage);
    return Cli::WrongUsage;
}

// Output that could not be written (a full disk, a closed pipe) is a failure, not a success.
int FinishOutput(int ExitCode) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int Error = errno;
        std::fprintf(stderr, "plv: the output could not be written: %s\n",
                     Error ? std::strerror(Error) : "write error");
        return ExitCode == Cli::Success ? Cli::Failure : ExitCode;
    }
    return ExitCode;
}

// The longest registered name that the arguments start with.
const Cli::TCommand *FindCommand(const QStringList &Args, int &Words) {
    const Cli::TCommand *Best = nullptr;
    Words = 0;
    for (const Cli::TCommand &C : Cli::Commands()) {
        const QStringList Name = C.Name.split(QLatin1Char(' '));
        if (Name.size() <= Args.size() && Args.mid(0, Name.size()) == Name && Name.size() > Words) {
            Best = &C;
            Words = int(Name.size());
        }
    }
    return Best;
}

// The commands whose names begin with the leading words of Args (a group such as "card").
QList<Cli::TCommand> GroupCommands(const QStringList &Args, QString &GroupName) {
    QStringList Group;
    for (const QString &A : Args) {
        if (A.startsWith(QLatin1Char('-')))
            break;
        Group << A;
    }
    QList<Cli::TCommand> Found;
    GroupName = Group.join(QLatin1Char(' '));
    if (Group.isEmpty())
        return Found;
    for (const Cli::TCommand &C : SortedCommands())
        if (C.Name.split(QLatin1Char(' ')).mid(0, Group.size()) == Group)
            Found << C;
    return Found;
}

// Qt warns on stderr when XDG_RUNTIME_DIR is not set (cron, service scripts, a root shell) and
// falls back to a folder of its own; plv needs no runtime folder, so that notice is dropped and
// every other message goes to Qt's own handler.
QtMessageHandler QtHandler = nullptr;
void FilterMessages(QtMsgType Type, const QMessageLogContext &Context, const QString &Text) {
    if (Text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
        Text.startsWith(QLatin1String("QStandardPaths: runtime directory")))
        return;
    if (QtHandler)
        QtHandler(Type, Context, Text);
}

} // namespace

static int Run(int argc, char *argv[]) {
    QStringList Args;
    for (int I = 1; I < argc; ++I)
        Args << QString::fromLocal8Bit(argv[I]);

    QString Prog;
    if (!Args.isEmpty() && Args[0] == QLatin1String("--prog")) {
        if (Args.size() < 2 || Args[1].isEmpty())
            return WrongUsage(QStringLiteral("--prog needs a folder"));
        Prog = QFileInfo(Args[1]).absoluteFilePath();
        if (!QFileInfo(Prog).isDir())
            return Cli::Fail(QStringLiteral("The folder ") + Args[1] +
                             QStringLiteral("\r\ndoes not exist."));
        Args = Args.mid(2);
    }

    // Help and version need no application object and touch no folder.
    if (Args.isEmpty()) {
        std::fputs(ShortUsage, stderr);
        std::fputs("plv --help lists the commands.\n", stderr);
        return Cli::WrongUsage;
    }
    if (Args[0] == QLatin1String("--help") || Args[0] == QLatin1String("-h")) {
        PrintHelp();
        return Cli::Success;
    }
    if (Args[0] == QLatin1String("--version")) {
        std::printf("plv %s\n", ProgramVersion.toLatin1().constData());
        return Cli::Success;
    }
    int BestWords = 0;
    const Cli::TCommand *Best = FindCommand(Args, BestWords);
    if (!Best) {
        QString GroupName;
        const QList<Cli::TCommand> Group = GroupCommands(Args, GroupName);
        if (!Group.isEmpty()) {
            // A group word lists its commands: on stdout when asked for, as usage otherwise.
            const bool Asked = Args.contains(QStringLiteral("--help"));
            FILE *Out = Asked ? stdout : stderr;
            const QByteArray Name = GroupName.toLocal8Bit();
            if (!Asked)
                std::fprintf(stderr, "plv: '%s' needs a command\n", Name.constData());
            std::fprintf(Out, "commands of plv %s:\n", Name.constData());
            PrintCommandLines(Out, Group);
            return Asked ? Cli::Success : Cli::WrongUsage;
        }
        if (Args[0].startsWith(QLatin1Char('-')))
            return WrongUsage(QStringLiteral("unknown option '%1'").arg(Args[0]));
        return WrongUsage(QStringLiteral("unknown command '%1'").arg(Args.join(QLatin1Char(' '))));
    }
    const QStringList Rest = Args.mid(BestWords);
    if (Rest.contains(QStringLiteral("--help"))) {
        std::printf("usage: plv %s %s\n  %s\n", Best->Name.toLocal8Bit().constData(),
                    Best->Usage.toLocal8Bit().constData(), Best->Summary.toLocal8Bit().constData());
        return Cli::Success;
    }

    // Drawing and text need the GUI module's platform support, but never a display; commands
    // that only convert pictures start without it.
    QtHandler = qInstallMessageHandler(FilterMessages);
    std::unique_ptr<QCoreApplication> App;
    if (Best->NeedsGuiApp) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        App = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        App = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The folder tree is found from the program folder as the program finds it; the command's
    // own arguments then resolve against the caller's working folder, as with any tool.
    const QString CallerDir = QDir::currentPath();
    if (!Prog.isEmpty()) {
        QDir::setCurrent(Prog);
        ProgDir = ExcludeTrailingSeparator(Prog);
    }
    if (Best->NeedsFolders) {
        QString ErrStr;
        if (!Cli::PrepareFolders(ErrStr))
            return Cli::Fail(ErrStr);
    }
    QDir::setCurrent(CallerDir);
    Cli::SetCommandArgs(Rest);
    return Best->Run(Rest);
}

int main(int argc, char *argv[]) {
    SetUpProcessMemory();
    return FinishOutput(Run(argc, argv));
}
