#pragma once
// A cache of prepared device pictures, so that writing a card again, or another car of the same
// site, reuses every picture already made. An entry is keyed by the source file's content and
// every parameter that shapes the result (operation, size, colour, format, engine version; the
// source's hash is remembered per unchanged file so it is not read again); it
// lives in the user's cache folder, carries a hash of its own content that is checked before
// use (a damaged entry is deleted and the picture made again), is written to a temporary file
// and renamed (two writers at once never leave a half entry), and the folder is kept under a
// size limit by deleting the least recently used entries.
//
//   TConversionCache Cache(TConversionCache::DefaultFolder());
//   PNGToSZZCached(&Cache, Source, Dest, 490, 384, 0x102030, Result, Message);
#include "imaging/SZZ.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class TConversionCache {
public:
    static constexpr qint64 DefaultLimit = 256ll * 1024 * 1024;
    // "<user cache folder>/plv-manager-tqn/pictures".
    static QString DefaultFolder();
    // The cache in DefaultFolder() shared by the whole process.
    static TConversionCache &Shared();

    explicit TConversionCache(const QString &Folder, qint64 Limit = DefaultLimit);
    const QString &Folder() const { return FFolder; }

    // The key of a result: the source content and a text naming the operation and all its
    // parameters.
    static QByteArray Key(const QByteArray &SourceBytes, const QString &Recipe);
    // The same key from the SHA-256 of the source content.
    static QByteArray KeyOfContent(const QByteArray &ContentHash, const QString &Recipe);
    // The SHA-256 of the file Source, remembered in the folder per file identity (path, device,
    // inode, size, modification and status-change times) so that an unchanged source is not
    // read again; false when the file cannot be read.
    bool ContentHash(const QString &Source, QByteArray &Sum) const;
    // The payload stored under Key; false when there is none or it fails its own hash.
    bool Load(const QByteArray &Key, QByteArray &Payload) const;
    // Stores a payload; a failure only means the next call makes the picture again.
    void Store(const QByteArray &Key, const QByteArray &Payload);
    // Deletes the least recently used entries while the folder holds more than the limit.
    void Trim();
    QString EntryPath(const QByteArray &Key) const;

    // While on, CachedFile never trusts an entry: every file is made afresh from its source and
    // the stored entry checked against it; an entry that differs is replaced and its source
    // named in TakeWrongEntries. Verifying a card this way keeps it independent of the cache.
    void SetRecheck(bool On) { FRecheck = On; }
    bool Rechecking() const { return FRecheck; }
    void NoteWrongEntry(const QString &Source);
    QStringList TakeWrongEntries();

private:
    QString FFolder;
    qint64 FLimit;
    std::atomic<bool> FRecheck = false;
    QMutex FWrongLock;
    QStringList FWrong;
};

// Makes the file Dest from the file Source through Make unless Cache (may be null) holds the
// file made before from the same source bytes with the same Recipe; then that file is written
// at Dest and Make is not called. Extra carries a few bytes of the result kept with the file
// (set by Make, restored from a cache hit). False only when Make fails or Dest cannot be written.
bool CachedFile(TConversionCache *Cache, const QString &Source, const QString &Recipe,
                const QString &Dest, QByteArray &Extra,
                const std::function<bool(QByteArray &Extra)> &Make);

// PNGToSZZ through a cache (none: straight PNGToSZZ). Same results, files and messages.
int PNGToSZZCached(TConversionCache *Cache, const QString &Source, const QString &Dest, int Width,
                   int Height, quint32 Colour, TSZZResult &Result, QString &Message);
