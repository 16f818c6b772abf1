// The process runner: argument lists, captured lines, exit status, bounds, message wrapping.
#include "media/TAShell.h"

#include <gtest/gtest.h>

namespace {

TEST(TAShell, CapturesLinesAndExitStatus) {
    TAShell Shell;
    Shell.ShellFileName = QStringLiteral("/bin/sh");
    // The label-like argument reaches the program as one argument, never as shell text.
    Shell.Arguments = {QStringLiteral("-c"),
                       QStringLiteral("printf 'one\\r\\ntwo\\n'; echo \"$1\" >&2; printf 'tail'; "
                                      "exit 3"),
                       QStringLiteral("sh"), QStringLiteral("A; rm -rf x")};
    QStringList Lines;
    ASSERT_TRUE(Shell.ShellOut({}, Lines));
    EXPECT_EQ(Shell.ExitCode(), 3);
    // The \r\n ending is stripped whole, the line from stderr keeps its place between those from
    // stdout, and "tail" counts although no newline ends it.
    EXPECT_EQ(Lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                  QStringLiteral("A; rm -rf x"), QStringLiteral("tail")}));

    QString Err;
    EXPECT_FALSE(RunTool(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo bad thing; exit 4")}, Lines,
                         Err));
    // The message names the program without its folder and quotes what it printed.
    EXPECT_EQ(Err, QStringLiteral("sh failed (exit status 4): bad thing"));
}

TEST(TAShell, FailuresAreReportedInTheLines) {
    // Each row fails at a different stage: no program name, no start, no end in time. The limit of
    // 200 ms is reported as 0.2 seconds.
    struct TCase {
        QString Program;
        QStringList Args;
        int TimeOutMS;
        QString Starts;
    } const Cases[] = {
        {QString(), {}, 1000, QStringLiteral("The file name was not specified!")},
        {QStringLiteral("/no/such/tool"), {}, 1000, QStringLiteral("The process failed to start")},
        {QStringLiteral("/bin/sleep"),
         {QStringLiteral("60")},
         200,
         QStringLiteral("sleep did not finish within 0.2 seconds")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Starts.toStdString());
        TAShell Shell;
        Shell.ShellFileName = C.Program;
        Shell.Arguments = C.Args;
        Shell.TimeOutMS = C.TimeOutMS;
        // The stale entry proves that a failed run replaces the list: with "old" still in front,
        // the joined text could not start with the message.
        QStringList Lines{QStringLiteral("old")};
        EXPECT_FALSE(Shell.ShellOut({}, Lines));
        EXPECT_TRUE(Shell.ErrorText().startsWith(C.Starts)) << Shell.ErrorText().toStdString();
        EXPECT_TRUE(Lines.join(QLatin1Char(' ')).startsWith(C.Starts));
        // In none of these cases did the program end by itself, so there is no exit status to
        // give.
        EXPECT_EQ(Shell.ExitCode(), -1);
    }
}

// A line breaks at a blank among its first 59 characters, and that blank is dropped: 50 x, a blank
// and 15 y give lines of 50 and 15. Without such a blank the text is cut at 60, so a blank in 60th
// place ends the first line and one in 61st place opens the second. Empty text gives no lines at
// all.
TEST(TAShell, WrapsAtSixtyCharacters) {
    const QString Sixty(60, QLatin1Char('a'));
    struct TCase {
        QString Text;
        QStringList Lines;
    } const Cases[] = {
        {Sixty, {Sixty}},
        {Sixty + QLatin1Char('b'), {Sixty, QStringLiteral("b")}},
        {QString(50, QLatin1Char('x')) + QStringLiteral(" yyyyyyyyyyyyyyy"),
         {QString(50, QLatin1Char('x')), QStringLiteral("yyyyyyyyyyyyyyy")}},
        // A blank that is itself the 60th character does not count.
        {QString(59, QLatin1Char('x')) + QStringLiteral(" zz"),
         {QString(59, QLatin1Char('x')) + QLatin1Char(' '), QStringLiteral("zz")}},
        {QString(60, QLatin1Char('x')) + QStringLiteral(" zz"),
         {QString(60, QLatin1Char('x')), QStringLiteral(" zz")}},
        {QString(), {}},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(WrapText(C.Text), C.Lines) << C.Text.toStdString();
}

} // namespace
