/*
 * Builds the inputs the import tests feed in and reads results back for comparison. Card images
 * and ZIP archives are assembled from real files on disk, while the table builder works purely in
 * memory and returns the bytes for the caller to store. The functions share no state, so they can
 * be called in any order.
 */
#include "tests/lantern/ImportSupport.h"

#include "common/ZipWriter.h"
#include "data/TableStore.h"
#include "media/CardVolume.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

// Keys are relative to Folder, so trees in different places compare equal when their files match.
// Empty folders leave no trace, and a file that cannot be opened is missing from the map.
QMap<QString, QByteArray> TreeHashes(const QString &Folder) {
    QMap<QString, QByteArray> Out;
    QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        QFile F(Path);
        if (!F.open(QIODevice::ReadOnly))
            continue;
        Out.insert(QDir(Folder).relativeFilePath(Path),
                   QCryptographicHash::hash(F.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return Out;
}

bool WriteCardImage(const QString &Folder, const QString &Image, QString &Err) {
    auto Card = TCardVolume::Open(Image, Err);
    if (!Card)
        return false;
    Card->SetImageSize(32LL << 20);
    QStringList Lines;
    QString Root;
    if (!Card->Format(false, QStringLiteral("QV64"), Lines, Err) || !Card->Root(Root, Err))
        return false;
    // Without the Hidden filter, hidden files stay off the card, unlike in TreeHashes.
    QDirIterator It(Folder, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Source = It.next();
        const QString Target = Root + QLatin1Char('/') + QDir(Folder).relativeFilePath(Source);
        // QFile::copy creates no folders, so the target's parent must exist first; a failure here
        // surfaces as a failed copy.
        QDir().mkpath(QFileInfo(Target).path());
        if (!QFile::copy(Source, Target)) {
            Err = QStringLiteral("copy failed: ") + Target;
            return false;
        }
    }
    return Card->Commit(Err);
}

bool WriteRawZip(const QString &Path, const QList<QPair<QString, QByteArray>> &Entries,
                 QString &ErrStr) {
    QTemporaryDir Sources;
    TZipWriter Zip;
    if (!Zip.Open(Path, true, ErrStr))
        return false;
    for (int I = 0; I < Entries.size(); ++I) {
        // Sources are numbered, so entry names that are duplicates or no valid file names never
        // reach the file system.
        const QString Source = Sources.filePath(QString::number(I));
        QFile F(Source);
        if (!F.open(QIODevice::WriteOnly) || F.write(Entries[I].second) != Entries[I].second.size())
            return false;
        // Closing flushes the buffered bytes before the archive writer reads the file by its path.
        F.close();
        if (!Zip.AddFile(Source, Entries[I].first, ErrStr))
            return false;
    }
    return Zip.Close(ErrStr);
}

QByteArray BuildAdt(const QList<TAdtColumnSpec> &Columns, const QList<QVariantList> &Rows) {
    // Stores the low Size bytes, lowest first: 800 in 4 bytes becomes 20 03 00 00 (hex). Size must
    // not exceed 4, the width of Value.
    auto Put = [](QByteArray &B, int Offset, quint32 Value, int Size) {
        for (int I = 0; I < Size; ++I)
            B[Offset + I] = char((Value >> (8 * I)) & 0xFF);
    };
    int RecordLength = 5;
    for (const TAdtColumnSpec &C : Columns)
        RecordLength += C.Length;
    // Columns of lengths 4 and 30 give DataOffset 800 and RecordLength 5 + 4 + 30 = 39.
    const int DataOffset = 400 + 200 * int(Columns.size());
    QByteArray B(DataOffset, '\0');
    B.replace(0, 16, QByteArray("Advantage Table\0", 16));
    Put(B, 24, quint32(Rows.size()), 4);
    Put(B, 32, quint32(DataOffset), 4);
    Put(B, 36, quint32(RecordLength), 4);
    for (int I = 0; I < Columns.size(); ++I) {
        const int D = 400 + 200 * I;
        const QByteArray Name = Columns[I].Name.toLatin1();
        B.replace(D, Name.size(), Name);
        Put(B, D + 129, quint32(Columns[I].Type), 2);
        Put(B, D + 135, quint32(Columns[I].Length), 2);
    }
    for (const QVariantList &Row : Rows) {
        // The explicit length keeps the zero bytes, which would otherwise end the string after the
        // first byte.
        QByteArray Record("\x04\0\0\0\0", 5);
        for (int I = 0; I < Columns.size(); ++I) {
            QByteArray Value(Columns[I].Length, ' ');
            if (Columns[I].Type == 4 || Columns[I].Type == 20) {
                // Text is cut to the column's length and padded with blanks, so each record keeps
                // RecordLength.
                const QByteArray Text = Row[I].toString().toLatin1().left(Columns[I].Length);
                Value.replace(0, Text.size(), Text);
            } else {
                Put(Value, 0, quint32(Row[I].toInt()), Columns[I].Length);
            }
            Record += Value;
        }
        B += Record;
    }
    return B;
}

TRows SlotRows(const QString &File) {
    TTableDump Dump;
    QString Err;
    TRows Rows;
    if (!ReadTableFile(File, Dump, Err))
        return Rows;
    for (const QVariantList &Row : Dump.Rows)
        Rows.append({Row[0].toInt(), Row[1].toString()});
    // Pairs sort by number, then name, making comparisons independent of the stored order.
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}
