#pragma once
// The process runner behind formatting and the drive list. It starts a program with an argument
// list (never through a shell, so a label or a path can never change what runs), captures its
// standard output and error as lines and judges it by its exit status.
#include "common/Progress.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TAShell {
public:
    TAShell();

    // Folder the program runs in; the current folder at creation.
    QString ShellDirectory;
    // The program to run: a full path or a name looked up on the PATH and the system folders.
    QString ShellFileName;
    QStringList Arguments;
    // Bound on the run: with IdleTimeout the run ends after this long without any output,
    // otherwise after this long in all. 0 waits without a bound.
    int TimeOutMS = 30000;
    bool IdleTimeout = true;

    // Runs the program, waits for it and appends its output lines to CaptureStrings (cleared
    // first). CustEnv replaces the environment when it is not empty. While waiting, Yield (may be
    // null) is called between short waits so a window stays alive. Returns true when the program
    // ran to its end; ExitCode() then holds its exit status. On a failure to start, a timeout or
    // a crash, the reason is added to CaptureStrings wrapped at 60 characters and ErrorText()
    // holds it. A program still running at the timeout is stopped.
    bool ShellOut(const QProcessEnvironment &CustEnv, QStringList &CaptureStrings,
                  IProgress *Yield = nullptr);

    int ExitCode() const { return FExitCode; }
    const QString &ErrorText() const { return FErrorText; }

private:
    int FExitCode = -1;
    QString FErrorText;
};

// Full path of a tool ("mkfs.fat", "lsblk"), looked up on the PATH and then in the system
// folders that an ordinary user's PATH may lack (/usr/sbin, /sbin). Empty when not found.
QString FindTool(const QString &Name);

// Splits Text into lines of at most Width characters, breaking before the last blank that stands
// before the limit, or after exactly Width characters when there is none.
QStringList WrapText(const QString &Text, int Width = 60);

// Runs Tool with Arguments in one call; Lines receives the output. Returns true only when the tool
// ran and exited with status 0; otherwise ErrStr says why (the tool's last output line when it
// failed on its own).
bool RunTool(const QString &Tool, const QStringList &Arguments, QStringList &Lines, QString &ErrStr,
             int TimeOutMS = 30000, IProgress *Yield = nullptr);
