/*
 * Writes and reads small whole files for tests; a file that cannot be opened is skipped, or read
 * as empty.
 */
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void WriteTestFile(const QString &Path, const QByteArray &Bytes) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile F(Path);
    if (F.open(QIODevice::WriteOnly))
        F.write(Bytes);
}

QByteArray ReadTestFile(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}
