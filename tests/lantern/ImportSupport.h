#pragma once
// Helpers of the import tests: file hashes of a folder tree and archives with any entry names.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantList>

// Relative path -> SHA-256 of every file below Folder (hidden ones included).
QMap<QString, QByteArray> TreeHashes(const QString &Folder);

// Builds a FAT card image (32 MiB, FAT16) holding the files of Folder.
bool WriteCardImage(const QString &Folder, const QString &Image, QString &ErrStr);

// Writes a ZIP archive whose entries are (name, content) exactly as given.
bool WriteRawZip(const QString &Path, const QList<QPair<QString, QByteArray>> &Entries,
                 QString &ErrStr);

// An old-card ".adt" table built from the format notes: columns (name, type, length) and rows of
// texts (character columns) and numbers (integer and short columns).
struct TAdtColumnSpec {
    QString Name;
    int Type = 4;
    int Length = 0;
};
QByteArray BuildAdt(const QList<TAdtColumnSpec> &Columns, const QList<QVariantList> &Rows);

// The (IDX, NAME) rows of a car's slot list file (ads1.abs, pis1.abs), sorted by IDX; empty when
// the file cannot be read.
using TRows = QList<QPair<int, QString>>;
TRows SlotRows(const QString &File);
