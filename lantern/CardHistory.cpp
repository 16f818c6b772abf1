/*
 * Converts card writes to JSON objects and back, and keeps them as one array in the car's folder.
 * Both RecordCardWrite forms lead to AppendCardWrite: one digests a folder and hands the list to
 * the other, which reduces it to a single SHA-256 and stamps the current time. AppendCardWrite
 * reads the whole array, adds the entry last and writes the array back. No lock spans that read
 * and write, so appends to one car's history must come one at a time.
 */
#include "lantern/CardHistory.h"

#include "common/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString HistoryFile(const QString &CarFolder) {
    return CarFolder + QLatin1Char('/') + CardHistoryFileName;
}

// ISODate keeps whole seconds, so the milliseconds of When are dropped. The key names must match
// those in FromJson.
QJsonObject ToJson(const TCardWrite &W) {
    return QJsonObject{{QStringLiteral("When"), W.When.toUTC().toString(Qt::ISODate)},
                       {QStringLiteral("Target"), W.Target},
                       {QStringLiteral("Files"), W.Files},
                       {QStringLiteral("ListSha256"), QString::fromLatin1(W.ListSha256)},
                       {QStringLiteral("Verified"), W.Verified}};
}

// An absent key gives a default, not an error: an invalid When, an empty Target, 0 files, not
// verified.
TCardWrite FromJson(const QJsonObject &O) {
    TCardWrite W;
    W.When = QDateTime::fromString(O.value(QStringLiteral("When")).toString(), Qt::ISODate);
    W.Target = O.value(QStringLiteral("Target")).toString();
    W.Files = O.value(QStringLiteral("Files")).toInt();
    W.ListSha256 = O.value(QStringLiteral("ListSha256")).toString().toLatin1();
    W.Verified = O.value(QStringLiteral("Verified")).toBool();
    return W;
}

} // namespace

QByteArray FileListDigest(const QList<TCardFileDigest> &Files) {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    // The order of the list is part of the digest: the same files in another order give another
    // value.
    for (const TCardFileDigest &F : Files)
        Hash.addData(QStringLiteral("%1\t%2\t%3\n")
                         .arg(F.Path)
                         .arg(F.Size)
                         .arg(QString::fromLatin1(F.Sha256))
                         .toUtf8());
    return Hash.result().toHex();
}

bool ReadCardHistory(const QString &CarFolder, QList<TCardWrite> &Writes, QString &ErrStr) {
    Writes.clear();
    QFile File(HistoryFile(CarFolder));
    // Before a car's first card write there is no file; that counts as an empty history.
    if (!File.exists())
        return true;
    if (!File.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("The card history %1 could not be read.").arg(File.fileName());
        return false;
    }
    QJsonParseError Parse;
    const QJsonDocument Doc = QJsonDocument::fromJson(File.readAll(), &Parse);
    if (Parse.error != QJsonParseError::NoError || !Doc.isArray()) {
        ErrStr = QStringLiteral("The card history %1 is damaged.").arg(File.fileName());
        return false;
    }
    for (const QJsonValue &V : Doc.array())
        Writes << FromJson(V.toObject());
    return true;
}

bool AppendCardWrite(const QString &CarFolder, const TCardWrite &Write, QString &ErrStr) {
    QList<TCardWrite> Writes;
    // A damaged history is not overwritten: it is set aside and a new one begun.
    if (!ReadCardHistory(CarFolder, Writes, ErrStr)) {
        const QString Old = HistoryFile(CarFolder);
        // QFile::rename does not replace an existing file, so an earlier set-aside copy has to go
        // first.
        QFile::remove(Old + QStringLiteral(".damaged"));
        if (!QFile::rename(Old, Old + QStringLiteral(".damaged")))
            return false;
        Writes.clear();
    }
    Writes << Write;
    QJsonArray List;
    for (const TCardWrite &W : Writes)
        List.append(ToJson(W));
    return WriteFileAtomic(HistoryFile(CarFolder), QJsonDocument(List).toJson(), ErrStr);
}

bool RecordCardWrite(const QString &CarFolder, const QString &Target, const QString &Root,
                     bool Verified, QString &ErrStr) {
    QList<TCardFileDigest> Files;
    // When the folder cannot be digested, the && stops here and no entry is added.
    return DigestFolder(Root, Files, ErrStr) &&
           RecordCardWrite(CarFolder, Target, Files, Verified, ErrStr);
}

bool RecordCardWrite(const QString &CarFolder, const QString &Target,
                     const QList<TCardFileDigest> &Files, bool Verified, QString &ErrStr) {
    TCardWrite W;
    W.When = QDateTime::currentDateTimeUtc();
    W.Target = Target;
    W.Files = int(Files.size());
    W.ListSha256 = FileListDigest(Files);
    W.Verified = Verified;
    return AppendCardWrite(CarFolder, W, ErrStr);
}
