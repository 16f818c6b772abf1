#pragma once
// Running the plv tool from the graphical PI tests: a separate process in the test's private
// HOME, started in the build folder as a user would start it.
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

struct TPlvRun {
    int Exit = -1;
    QByteArray Out, Err;
};

inline TPlvRun RunPlv(const QStringList &Args) {
    QProcess P;
    P.setWorkingDirectory(QStringLiteral(PLV_BINARY_DIR));
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(300000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

// "plv gpi show DIR --json" as a document (empty when it failed).
inline QJsonDocument ShowJson(const QString &Dir) {
    const TPlvRun R =
        RunPlv({QStringLiteral("gpi"), QStringLiteral("show"), Dir, QStringLiteral("--json")});
    return R.Exit == 0 ? QJsonDocument::fromJson(R.Out) : QJsonDocument();
}
