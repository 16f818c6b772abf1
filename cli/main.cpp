// plv: the program's engines without a window.
#include "common/PCommon.h"
#include "cli/Cli.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {
void PrintHelp() {
    std::printf("plv %s - PLV Manager TQN engines on the command line\n\n",
                ProgramVersion.toLatin1().constData());
    std::printf("usage: plv [--prog DIR] COMMAND [ARGS...]\n\n");
    std::printf("  --help            this text (plv COMMAND --help: one command)\n");
    std::printf("  --version         the version\n");
    std::printf("  --prog DIR        the program folder with the shipped content\n\n");
    std::printf("commands:\n");
    QList<Cli::TCommand> Sorted = Cli::Commands();
    std::sort(Sorted.begin(), Sorted.end(),
              [](const Cli::TCommand &A, const Cli::TCommand &B) { return A.Name < B.Name; });
    for (const Cli::TCommand &C : Sorted)
        std::printf("  %-22s %s\n", C.Name.toLocal8Bit().constData(),
                    C.Summary.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char *argv[]) {
    // Picture work needs the GUI module's image and font support, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    QStringList Args = App.arguments().mid(1);

    if (Args.size() >= 2 && Args[0] == QLatin1String("--prog")) {
        if (!QDir::setCurrent(Args[1]))
            return Cli::Fail(QStringLiteral("The folder ") + Args[1] +
                             QStringLiteral("\r\ndoes not exist."));
        Args = Args.mid(2);
    }
    if (Args.isEmpty() || Args[0] == QLatin1String("--help") || Args[0] == QLatin1String("-h")) {
        PrintHelp();
        return Args.isEmpty() ? Cli::WrongUsage : Cli::Success;
    }
    if (Args[0] == QLatin1String("--version")) {
        std::printf("plv %s\n", ProgramVersion.toLatin1().constData());
        return Cli::Success;
    }

    // The longest registered name that the arguments start with.
    const Cli::TCommand *Best = nullptr;
    int BestWords = 0;
    for (const Cli::TCommand &C : Cli::Commands()) {
        const QStringList Words = C.Name.split(QLatin1Char(' '));
        if (Words.size() <= Args.size() && Args.mid(0, Words.size()) == Words &&
            Words.size() > BestWords) {
            Best = &C;
            BestWords = int(Words.size());
        }
    }
    if (!Best) {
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
    if (Best->NeedsFolders) {
        QString ErrStr;
        if (!Cli::PrepareFolders(ErrStr))
            return Cli::Fail(ErrStr);
    }
    return Best->Run(Rest);
}
