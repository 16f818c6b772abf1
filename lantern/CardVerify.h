#pragma once
// Verified cards: the digest of a card's files (relative path, size, SHA-256), the comparison of
// what is on a card with what was meant, and what a profile card is for (model, site, group, car,
// serial, label) as read from its own files.
//
// After a write the engines call CommitVerified instead of Commit: the card is committed and read
// back afresh, and every difference from the files under the card's root is a failure naming the
// file. A drive's files are digested before the flush and read again from its mount point with
// the cached pages dropped; a card image is read straight from its file and compared byte for byte.
//     if (!CommitVerified(Card, Root, Progress, Err)) ... Err names every file that differs
// Checking a card against another: CardDifferences(DigestFolder(Meant), DigestFolder(Card)).
#include "common/Progress.h"
#include "media/CardVolume.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TCardFileDigest {
    QString Path; // relative to the card's root, '/' separated
    qint64 Size = 0;
    QByteArray Sha256; // lower-case hex
};

// Every file below Root, sorted by path ignoring case. DropCache evicts each file's cached pages
// before reading it, so a flushed drive is read from the medium. False with ErrStr when a file
// cannot be read.
bool DigestFolder(const QString &Root, QList<TCardFileDigest> &Files, QString &ErrStr,
                  bool DropCache = false);
// Compares every file below Root with the FAT card image Image, read straight from the image
// file: Differences gets one line per difference as CardDifferences words them, Files the number
// of files meant. False with ErrStr when the image or a file of Root cannot be read.
// Digests, when given, receives the digest of every file below Root (as DigestFolder gives it)
// when the image holds exactly those files; it stays empty otherwise. Known, when given, holds
// the digests of Root's files worked out before (by DigestFolder): they are then only compared.
bool ImageDifferences(const QString &Root, const QString &Image, QStringList &Differences,
                      int &Files, QString &ErrStr, QList<TCardFileDigest> *Digests = nullptr,
                      const QList<TCardFileDigest> *Known = nullptr);
// The card's contents as a car's card is compared with another write for the same car: the
// tables with their write counters left out, and each site archive by the files it holds
// ("PROFILE_x.ZIP/<entry>") rather than by its bytes, so two writes of one car compare equal.
bool DigestCardContents(const QString &Root, QList<TCardFileDigest> &Files, QString &ErrStr);
// One line per difference, naming the file; empty when the card holds exactly what was meant.
// Names are compared ignoring case, as FAT does.
QStringList CardDifferences(const QList<TCardFileDigest> &Meant,
                            const QList<TCardFileDigest> &OnCard);
// The card's files read back afresh after a commit.
bool ReadBackCard(TCardVolume &Card, QList<TCardFileDigest> &Files, QString &ErrStr);
// Digests Root, commits the card, reads it back and compares. False with ErrStr naming every
// file that differs (or why the card could not be committed or read).
// Written, when given, receives the digest of every file written (as DigestFolder gives it)
// when the card holds what was meant, and stays empty otherwise.
bool CommitVerified(TCardVolume &Card, const QString &Root, IProgress *Progress, QString &ErrStr,
                    QList<TCardFileDigest> *Written = nullptr);
// The message of a card that does not hold what was meant.
QString CardMismatchText(const QStringList &Differences);

// What a profile card is for, read from its SETUP.CFG, its site archive and its label. Fields
// stay empty (Group and Car 0) where the card does not tell.
struct TCardIdentity {
    QString Model, Site, Serial, Label;
    int Group = 0, Car = 0;
};
TCardIdentity ReadCardIdentity(const QString &Root, const QString &Label);
