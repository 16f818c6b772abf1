/*
 * Writes files through QSaveFile, so a failed write leaves an existing target as it was. Copying
 * over a target first reads the source fully into memory, then takes the same write path.
 */
#include "common/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

bool WriteFileAtomic(const QString &Path, const QByteArray &Bytes, QString &ErrStr) {
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly)) {
        ErrStr =
            QStringLiteral("Cannot write ") + Path + QStringLiteral("\r\n") + File.errorString();
        return false;
    }
    // A short write skips commit(), so incomplete bytes never replace the target.
    if (File.write(Bytes) != Bytes.size() || !File.commit()) {
        ErrStr =
            QStringLiteral("Cannot write ") + Path + QStringLiteral("\r\n") + File.errorString();
        File.cancelWriting();
        return false;
    }
    ErrStr.clear();
    return true;
}

bool ReplaceFileFrom(const QString &Source, const QString &Target, QString &ErrStr) {
    QFile In(Source);
    if (!In.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("The file ") + Source + QStringLiteral(" could not be read!");
        return false;
    }
    const QByteArray Bytes = In.readAll();
    // readAll() can return partial data on an error, so the error state is checked before Target
    // is touched.
    if (In.error() != QFileDevice::NoError) {
        ErrStr = QStringLiteral("The file ") + Source + QStringLiteral(" could not be read!");
        return false;
    }
    return WriteFileAtomic(Target, Bytes, ErrStr);
}
