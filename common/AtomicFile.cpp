#include "common/AtomicFile.h"

#include <QSaveFile>

bool WriteFileAtomic(const QString &Path, const QByteArray &Bytes, QString &ErrStr) {
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly)) {
        ErrStr =
            QStringLiteral("Cannot write ") + Path + QStringLiteral("\r\n") + File.errorString();
        return false;
    }
    if (File.write(Bytes) != Bytes.size() || !File.commit()) {
        ErrStr =
            QStringLiteral("Cannot write ") + Path + QStringLiteral("\r\n") + File.errorString();
        File.cancelWriting();
        return false;
    }
    ErrStr.clear();
    return true;
}
