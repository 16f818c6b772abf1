/*
 * Runs an external program to its end, collecting its output as lines and turning each way it can
 * go wrong into a message. ShellOut resolves the program through FindTool, polls the process in
 * short waits and feeds the raw bytes through TakeLines, so lines are complete whatever the size
 * of the chunks. Its failures leave through one lambda that stores the text and appends it,
 * wrapped by WrapText, after the output captured so far. RunTool sits on top for a single call and
 * also counts a nonzero exit status as a failure, which ShellOut does not.
 */
#include "media/TAShell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

TAShell::TAShell() : ShellDirectory(QDir::currentPath()) {}

namespace {

// Moves the complete lines of Pending into Lines; the unfinished rest stays pending.
void TakeLines(QByteArray &Pending, QStringList &Lines, bool Flush) {
    // With "ab\ncd" pending, "ab" is taken and "cd" stays; a next chunk "e\n" then completes
    // "cde". Decoding whole lines only also keeps a multi-byte character from being cut between
    // two chunks.
    qsizetype Start = 0;
    for (qsizetype I = 0; I < Pending.size(); ++I) {
        if (Pending[I] != '\n')
            continue;
        QByteArray Line = Pending.mid(Start, I - Start);
        if (Line.endsWith('\r'))
            Line.chop(1);
        Lines.append(QString::fromLocal8Bit(Line));
        Start = I + 1;
    }
    Pending.remove(0, Start);
    // Used once the process has ended: a last line without a newline would otherwise be lost.
    if (Flush && !Pending.isEmpty()) {
        if (Pending.endsWith('\r'))
            Pending.chop(1);
        Lines.append(QString::fromLocal8Bit(Pending));
        Pending.clear();
    }
}

} // namespace

bool TAShell::ShellOut(const QProcessEnvironment &CustEnv, QStringList &CaptureStrings,
                       IProgress *Yield) {
    CaptureStrings.clear();
    // Stays -1 unless the program ends normally, so a status left from an earlier run cannot be
    // taken for this one.
    FExitCode = -1;
    FErrorText.clear();
    auto Fail = [&](const QString &Text) {
        FErrorText = Text;
        CaptureStrings.append(WrapText(Text));
        return false;
    };
    if (ShellFileName.isEmpty())
        return Fail(QStringLiteral("The file name was not specified!"));
    const QString Program =
        ShellFileName.contains(QLatin1Char('/')) ? ShellFileName : FindTool(ShellFileName);
    if (Program.isEmpty() || !QFileInfo(Program).isExecutable())
        return Fail(QStringLiteral("The process failed to start with>  ") + ShellFileName +
                    QStringLiteral(" was not found."));

    QProcess Process;
    // The loop below reads a single channel; merging puts the error output into it, in its place
    // among the normal output.
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.setWorkingDirectory(ShellDirectory);
    if (!CustEnv.isEmpty())
        Process.setProcessEnvironment(CustEnv);
    Process.start(Program, Arguments, QIODevice::ReadWrite);
    if (!Process.waitForStarted(10000))
        return Fail(QStringLiteral("The process failed to start with>  ") + Process.errorString());
    // Nothing is ever typed into the tools: a tool that asks a question sees end of input.
    Process.closeWriteChannel();

    QByteArray Pending;
    QElapsedTimer SinceOutput, SinceStart;
    SinceOutput.start();
    SinceStart.start();
    bool TimedOut = false;
    // Each round waits at most 100 ms for output, so Yield is called about ten times a second even
    // while the program is silent.
    while (Process.state() != QProcess::NotRunning) {
        Process.waitForReadyRead(100);
        const QByteArray Chunk = Process.readAll();
        if (!Chunk.isEmpty()) {
            Pending += Chunk;
            TakeLines(Pending, CaptureStrings, false);
            SinceOutput.restart();
        }
        if (Yield)
            Yield->Yield();
        // With a bound of 30000 ms, a tool that prints a line every 20 seconds runs on under
        // IdleTimeout, but is stopped after 30 seconds without it.
        const qint64 Waited = IdleTimeout ? SinceOutput.elapsed() : SinceStart.elapsed();
        // The state is asked again because the program may have ended during this round; it is
        // then judged by its exit and not as a timeout.
        if (TimeOutMS > 0 && Waited >= TimeOutMS && Process.state() != QProcess::NotRunning) {
            TimedOut = true;
            break;
        }
    }
    if (TimedOut) {
        Process.kill();
        Process.waitForFinished(5000);
    }
    // Output that came between the last read and the end of the process is still buffered here. It
    // is taken before the checks below, so a failure text follows it.
    Pending += Process.readAll();
    TakeLines(Pending, CaptureStrings, true);

    // One decimal is shown only when the bound is not a whole number of seconds: 30000 gives "30",
    // 1500 gives "1.5".
    if (TimedOut)
        return Fail(QFileInfo(Program).fileName() +
                    QStringLiteral(" did not finish within %1 seconds and was stopped.")
                        .arg(TimeOutMS / 1000.0, 0, 'f', TimeOutMS % 1000 ? 1 : 0));
    if (Process.exitStatus() != QProcess::NormalExit)
        return Fail(QStringLiteral("The process errored with this result code>  ") +
                    Process.errorString());
    FExitCode = Process.exitCode();
    return true;
}

// The PATH is searched first, so a tool found there wins over one of the same name in the system
// folders.
QString FindTool(const QString &Name) {
    QString Found = QStandardPaths::findExecutable(Name);
    if (Found.isEmpty())
        Found = QStandardPaths::findExecutable(
            Name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                   QStringLiteral("/bin")});
    return Found;
}

QStringList WrapText(const QString &Text, int Width) {
    QStringList Lines;
    QString Rest = Text;
    while (!Rest.isEmpty()) {
        if (Rest.size() <= Width) {
            Lines.append(Rest);
            break;
        }
        // At Width 60 the search runs back from index 58. A blank found there is dropped and the
        // text before it becomes the line. A blank at index 0 is not used, as it would give an
        // empty line.
        const qsizetype Blank = Rest.lastIndexOf(QLatin1Char(' '), Width - 2);
        if (Blank > 0) {
            Lines.append(Rest.left(Blank));
            Rest = Rest.mid(Blank + 1);
        } else {
            Lines.append(Rest.left(Width));
            Rest = Rest.mid(Width);
        }
    }
    return Lines;
}

bool RunTool(const QString &Tool, const QStringList &Arguments, QStringList &Lines, QString &ErrStr,
             int TimeOutMS, IProgress *Yield) {
    TAShell Shell;
    Shell.ShellFileName = Tool;
    Shell.Arguments = Arguments;
    Shell.TimeOutMS = TimeOutMS;
    // TimeOutMS bounds the whole run here, so a tool that keeps printing cannot extend it.
    Shell.IdleTimeout = false;
    // mtools otherwise refuses images whose size is not a whole number of "tracks".
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    if (!Shell.ShellOut(Env, Lines, Yield)) {
        ErrStr = Shell.ErrorText();
        return false;
    }
    if (Shell.ExitCode() != 0) {
        // Searched from the end past blank lines, since a tool usually states its reason last.
        // Without any text the message ends after the exit status.
        QString Last;
        for (auto It = Lines.crbegin(); It != Lines.crend() && Last.isEmpty(); ++It)
            Last = It->trimmed();
        ErrStr = QFileInfo(Tool).fileName() +
                 QStringLiteral(" failed (exit status %1)").arg(Shell.ExitCode()) +
                 (Last.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + Last);
        return false;
    }
    return true;
}
