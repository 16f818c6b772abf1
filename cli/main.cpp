// plv: the program's engines without a window.
#include "cli/Cli.h"
#include "common/ACommon.h"
#include "common/PCommon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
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

void PrintCommandLines(FILE *Out, const QList<Cli::TCommand> &Commands) {
    for (const Cli::TCommand &C : Commands)
        std::fprintf(Out, "  %-22s %s\n", C.Name.toLocal8Bit().constData(),
                     C.Summary.toLocal8Bit().constData());
}

void PrintHelp() {
    std::printf("plv %s - PLV Manager TQN engines on the command line\n\n",
                ProgramVersion.toLatin1().constData());
    std::printf("usage: plv [--prog DIR] COMMAND [ARGS...]\n\n");
    std::printf(
        "  --help            this text (plv COMMAND --help: one command; plv GROUP --help:\n"
        "                    the commands of a group)\n");
    std::printf("  --version         the version\n");
    std::printf("  --prog DIR        the program folder with the shipped content; paths in the\n"
                "                    arguments stay relative to the current folder\n\n");
    std::printf("commands:\n");
    PrintCommandLines(stdout, SortedCommands());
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
QList<Cli::TCommand> GroupCommands(const QStringList &Args) {
    QStringList Group;
    for (const QString &A : Args) {
        if (A.startsWith(QLatin1Char('-')))
            break;
        Group << A;
    }
    QList<Cli::TCommand> Found;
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

int main(int argc, char *argv[]) {
    QStringList Args;
    for (int I = 1; I < argc; ++I)
        Args << QString::fromLocal8Bit(argv[I]);

    QString Prog;
    if (Args.size() >= 2 && Args[0] == QLatin1String("--prog")) {
        Prog = QFileInfo(Args[1]).absoluteFilePath();
        if (!QFileInfo(Prog).isDir())
            return Cli::Fail(QStringLiteral("The folder ") + Args[1] +
                             QStringLiteral("\r\ndoes not exist."));
        Args = Args.mid(2);
    }

    // Help and version need no application object and touch no folder.
    if (Args.isEmpty() || Args[0] == QLatin1String("--help") || Args[0] == QLatin1String("-h")) {
        PrintHelp();
        return Args.isEmpty() ? Cli::WrongUsage : Cli::Success;
    }
    if (Args[0] == QLatin1String("--version")) {
        std::printf("plv %s\n", ProgramVersion.toLatin1().constData());
        return Cli::Success;
    }
    int BestWords = 0;
    const Cli::TCommand *Best = FindCommand(Args, BestWords);
    if (!Best) {
        const QList<Cli::TCommand> Group = GroupCommands(Args);
        if (!Group.isEmpty()) {
            // A group word lists its commands: on stdout when asked for, as usage otherwise.
            const bool Asked = Args.contains(QStringLiteral("--help"));
            FILE *Out = Asked ? stdout : stderr;
            std::fprintf(
                Out, "commands of plv %s:\n",
                Group.first().Name.section(QLatin1Char(' '), 0, 0).toLocal8Bit().constData());
            PrintCommandLines(Out, Group);
            return Asked ? Cli::Success : Cli::WrongUsage;
        }
        std::fprintf(stderr, "plv: unknown command '%s' (plv --help lists them)\n",
                     Args.join(QLatin1Char(' ')).toLocal8Bit().constData());
        return Cli::WrongUsage;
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
    return Best->Run(Rest);
}
