#pragma once
// The card write history of a car: every profile card written for it, kept beside its records
// as "cardwrites.json" (when, which card, how many files, the SHA-256 digest of the card's file
// list, whether the card read back as meant). The card writer adds one entry at the end of
// each profile write; `plv card list` and the site report read the history back.
//
//     RecordCardWrite(CurPath, Card.Id(), Root, Verified, Err);   // after the commit
//     QList<TCardWrite> Writes;
//     ReadCardHistory(CarFolder, Writes, Err);                     // oldest first
//
// The file is replaced whole on every entry (temporary file, then rename), so a crash leaves
// the old history or the new one, never half of it.
#include "lantern/CardVerify.h"

#include <QDateTime>
#include <QList>
#include <QString>

inline const QString CardHistoryFileName = QStringLiteral("cardwrites.json");

struct TCardWrite {
    QDateTime When; // UTC
    QString Target; // the card's drive id or image file name
    int Files = 0;
    QByteArray ListSha256; // lower-case hex over the file list (path, size and digest per file)
    bool Verified = false;
    bool operator==(const TCardWrite &) const = default;
};

// The digest of a card's file list: SHA-256 over one line "path\tsize\tsha256\n" per file, in
// the list's order (DigestFolder sorts it).
QByteArray FileListDigest(const QList<TCardFileDigest> &Files);

// Digests the card's files under Root and appends the entry to the car's history. False with
// ErrStr when the files cannot be read or the history cannot be written.
bool RecordCardWrite(const QString &CarFolder, const QString &Target, const QString &Root,
                     bool Verified, QString &ErrStr);
// The same entry from the card's file digests already made (CommitVerified gives them).
bool RecordCardWrite(const QString &CarFolder, const QString &Target,
                     const QList<TCardFileDigest> &Files, bool Verified, QString &ErrStr);
// Appends one entry as it stands.
bool AppendCardWrite(const QString &CarFolder, const TCardWrite &Write, QString &ErrStr);
// The car's card writes, oldest first; empty (and true) when none was recorded. A history that
// cannot be read is reported in ErrStr and left as it is.
bool ReadCardHistory(const QString &CarFolder, QList<TCardWrite> &Writes, QString &ErrStr);
