// The plv tool as a user runs it: a separate process in the test's private HOME.
#include "common/FTPSettings.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What one run of the tool left behind. The two streams are kept apart because the tests check
// which of them a text went to.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// Runs the tool to its end and collects its result. The default working folder is the build folder
// and the default environment is the test's own, so HOME is inherited; a test that needs another
// HOME or no runtime folder passes its own Env.
TRun Plv(const QStringList &Args, const QString &WorkDir = QStringLiteral(PLV_BINARY_DIR),
         const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment()) {
    QProcess P;
    P.setWorkingDirectory(WorkDir);
    P.setProcessEnvironment(Env);
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(60000);
    // An exit code has no meaning after a crash, so a crash is reported as -1, which none of the
    // expected codes 0, 1 and 2 can match.
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

// Fixes the exit codes scripts rely on: 0 for success and 2 for a wrong command line, be it an
// unknown command or a known one without its FILE. The version text is compared whole, with its
// line end.
TEST(PlvTool, VersionHelpAndUsage) {
    const TRun V = Plv({QStringLiteral("--version")});
    EXPECT_EQ(V.Exit, 0);
    EXPECT_EQ(V.Out, "plv 2.09\n");
    const TRun H = Plv({QStringLiteral("--help")});
    EXPECT_EQ(H.Exit, 0);
    EXPECT_TRUE(H.Out.contains("settings show"));
    EXPECT_EQ(Plv({QStringLiteral("no-such-command")}).Exit, 2);
    EXPECT_EQ(Plv({QStringLiteral("ftp-config"), QStringLiteral("read")}).Exit, 2);
}

TEST(PlvTool, UsageErrorsNameWhatIsWrong) {
    // Without arguments: the short usage on stderr, not the whole help.
    const TRun None = Plv({});
    EXPECT_EQ(None.Exit, 2);
    EXPECT_TRUE(None.Out.isEmpty());
    EXPECT_TRUE(None.Err.startsWith("usage: plv [--prog DIR] COMMAND")) << None.Err.toStdString();
    EXPECT_FALSE(None.Err.contains("commands:"));

    // Problem is only the start of the expected message, so the last entry can stop after "needs".
    // Errors found before a command is known begin with "plv:", later ones with the command's full
    // name. A missing --to and a --to without a value are different errors.
    const struct {
        QStringList Args;
        const char *Problem;
    } Cases[] = {
        {{"--prog"}, "plv: --prog needs a folder"},
        {{"--bogus"}, "plv: unknown option '--bogus'"},
        {{"no-such-command"}, "plv: unknown command 'no-such-command'"},
        {{"card", "list", "--bogus", "x.img"}, "plv card list: unknown option '--bogus'"},
        {{"ftp-config", "read"}, "plv ftp-config read: missing argument FILE"},
        {{"site", "create", "A", "B"}, "plv site create: unexpected argument 'B'"},
        {{"card", "lantern", "S", "G", "0"}, "plv card lantern: missing option --to"},
        {{"card", "lantern", "S", "G", "0", "--to"}, "plv card lantern: --to needs a value"},
        {{"card", "lantern", "S", "G", "x", "--to", "a.img"},
         "plv card lantern: CAR must be a whole number, not 'x'"},
        {{"image", "to-szz", "a.bmp", "b.szz", "--mirror"}, "plv image to-szz: --mirror needs"},
    };
    for (const auto &C : Cases) {
        const TRun R = Plv(C.Args);
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        EXPECT_EQ(R.Exit, 2);
        // Nothing may reach stdout on a usage error, or a caller that pipes the output would take
        // the message for data.
        EXPECT_TRUE(R.Out.isEmpty());
        EXPECT_TRUE(R.Err.startsWith(C.Problem)) << R.Err.toStdString();
        // The leading line break proves that the usage text starts on a line of its own after the
        // problem.
        EXPECT_TRUE(R.Err.contains("\nusage: plv ")) << R.Err.toStdString();
    }
}

// Writes to /dev/full fail with "no space left" on Linux. The output is short enough to sit in a
// buffer, so the tool notices the failure only if it checks the flush as well. QProcess is used
// directly because Plv captures stdout instead of redirecting it.
TEST(PlvTool, AFailedWriteToStdoutIsReported) {
    for (const char *Arg : {"--help", "--version"}) {
        QProcess P;
        P.setWorkingDirectory(QStringLiteral(PLV_BINARY_DIR));
        P.setStandardOutputFile(QStringLiteral("/dev/full"));
        P.start(QStringLiteral(PLV_TOOL), {QString::fromLatin1(Arg)});
        ASSERT_TRUE(P.waitForFinished(60000));
        EXPECT_EQ(P.exitCode(), 1) << Arg;
        EXPECT_TRUE(P.readAllStandardError().contains("could not be written")) << Arg;
    }
}

// The help of a group is narrowed to that group: both ftp-config commands are listed and "settings
// show" is not. Asked for with --help it goes to stdout with exit code 0; the bare word gives 2
// and uses stderr.
TEST(PlvTool, AGroupWordWithHelpListsItsCommands) {
    const TRun R = Plv({QStringLiteral("ftp-config"), QStringLiteral("--help")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_TRUE(R.Out.contains("ftp-config read"));
    EXPECT_TRUE(R.Out.contains("ftp-config write"));
    EXPECT_FALSE(R.Out.contains("settings show"));
    EXPECT_TRUE(R.Err.isEmpty());
    // Without --help the group word is a wrong usage that names the group's commands.
    const TRun U = Plv({QStringLiteral("ftp-config")});
    EXPECT_EQ(U.Exit, 2);
    EXPECT_TRUE(U.Err.startsWith("plv: 'ftp-config' needs a command\n")) << U.Err.toStdString();
    EXPECT_TRUE(U.Err.contains("ftp-config write"));
}

// Caller is the working folder and Prog the program folder. They differ, so a tool that changes
// into Prog before it resolves rel.cfg would leave the file in the wrong one.
TEST(PlvTool, RelativePathsStayWithTheCallerWithProg) {
    QTemporaryDir Caller, Prog;
    const TRun W2 = Plv({QStringLiteral("--prog"), Prog.path(), QStringLiteral("ftp-config"),
                         QStringLiteral("write"), QStringLiteral("rel.cfg"),
                         QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"),
                         QStringLiteral("u"), QStringLiteral("--password"), QStringLiteral("p"),
                         QStringLiteral("--dir"), QStringLiteral("d")},
                        Caller.path());
    ASSERT_EQ(W2.Exit, 0) << W2.Err.toStdString();
    EXPECT_TRUE(QFileInfo(Caller.filePath(QStringLiteral("rel.cfg"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(Prog.filePath(QStringLiteral("rel.cfg"))));
    // The program folder is still the one given, also for a relative --prog.
    const TRun S =
        Plv({QStringLiteral("--prog"), QDir(Caller.path()).relativeFilePath(Prog.path()),
             QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--json")},
            Caller.path());
    ASSERT_EQ(S.Exit, 0) << S.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(S.Out).object().value(QStringLiteral("ProgDir")).toString(),
              QFileInfo(Prog.path()).absoluteFilePath());
}

// Qt prints a warning on stderr when it looks up the runtime folder and XDG_RUNTIME_DIR is not
// set. The empty Err checks keep that warning away from the user.
TEST(PlvTool, QuietWithoutARuntimeFolderAndHelpTouchesNoFolder) {
    QTemporaryDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    Env.insert(QStringLiteral("HOME"), Home.path());
    for (const char *Arg : {"--version", "--help"}) {
        const TRun R = Plv({QString::fromLatin1(Arg)}, Home.path(), Env);
        EXPECT_EQ(R.Exit, 0) << Arg;
        EXPECT_TRUE(R.Err.isEmpty()) << Arg << R.Err.toStdString();
        // Home starts empty and is the working folder too, so whatever the tool creates there
        // shows up. Hidden is needed to see dot folders such as .config.
        EXPECT_TRUE(QDir(Home.path())
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty())
            << Arg;
    }
    // This command does prepare folders, so only its silence is checked here.
    const TRun S = Plv({QStringLiteral("settings"), QStringLiteral("show")},
                       QStringLiteral(PLV_BINARY_DIR), Env);
    EXPECT_EQ(S.Exit, 0) << S.Err.toStdString();
    EXPECT_TRUE(S.Err.isEmpty()) << S.Err.toStdString();
}

// Showing the settings runs the folder preparation first, so FTP.cfg and setup1.xml must exist
// afterwards in the folders the JSON names. The password is not among the shown values.
TEST(PlvTool, SettingsShowPreparesTheTree) {
    const TRun R =
        Plv({QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--json")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    const QJsonObject J = QJsonDocument::fromJson(R.Out).object();
    EXPECT_EQ(J.value(QStringLiteral("ProgDir")).toString(), QStringLiteral(PLV_BINARY_DIR));
    EXPECT_EQ(J.value(QStringLiteral("PIListExtra")).toInt(), 64);
    EXPECT_TRUE(J.value(QStringLiteral("NewGraphics")).isBool());
    EXPECT_FALSE(J.contains(QStringLiteral("FTPPassword")));
    EXPECT_TRUE(
        QFileInfo(J.value(QStringLiteral("DataDir")).toString() + QStringLiteral("/FTP.cfg"))
            .isFile());
    EXPECT_TRUE(
        QFileInfo(J.value(QStringLiteral("DBDir")).toString() + QStringLiteral("/setup1.xml"))
            .isFile());
}

TEST(PlvTool, FtpConfigWriteThenRead) {
    QTemporaryDir Tmp;
    const QString File = Tmp.filePath(QStringLiteral("FTP.cfg"));
    const TRun W =
        Plv({QStringLiteral("ftp-config"), QStringLiteral("write"), File, QStringLiteral("--host"),
             QStringLiteral("ftp.example.test"), QStringLiteral("--user"),
             QStringLiteral("me@example.test"), QStringLiteral("--password"),
             QStringLiteral("p4ss"), QStringLiteral("--dir"), QStringLiteral("updates")});
    ASSERT_EQ(W.Exit, 0) << W.Err.toStdString();
    // The file has a fixed size, whatever the length of the four texts.
    EXPECT_EQ(ReadTestFile(File).size(), 208);

    const TRun R =
        Plv({QStringLiteral("ftp-config"), QStringLiteral("read"), File, QStringLiteral("--json")});
    ASSERT_EQ(R.Exit, 0);
    QJsonObject J = QJsonDocument::fromJson(R.Out).object();
    EXPECT_EQ(J.value(QStringLiteral("FTPHost")).toString(), QStringLiteral("ftp.example.test"));
    EXPECT_EQ(J.value(QStringLiteral("FTPDir")).toString(), QStringLiteral("updates"));
    EXPECT_FALSE(J.contains(QStringLiteral("FTPPassword")));
    // The raw output is searched as well, in case the password slips out under another key.
    EXPECT_FALSE(R.Out.contains("p4ss"));

    const TRun S = Plv({QStringLiteral("ftp-config"), QStringLiteral("read"), File,
                        QStringLiteral("--json"), QStringLiteral("--show-password")});
    J = QJsonDocument::fromJson(S.Out).object();
    EXPECT_EQ(J.value(QStringLiteral("FTPPassword")).toString(), QStringLiteral("p4ss"));

    // One byte short of 208. The command line is right and the file is not, so the exit code is 1
    // instead of 2, and the message tells the expected size.
    WriteTestFile(File, QByteArray(207, 'x'));
    const TRun Bad = Plv({QStringLiteral("ftp-config"), QStringLiteral("read"), File});
    EXPECT_EQ(Bad.Exit, 1);
    EXPECT_TRUE(Bad.Err.contains("208"));
}

} // namespace
