#include "imaging/ConversionCache.h"

#include "imaging/PictureFiles.h"
#include "imaging/PictureOps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>

namespace {

const QByteArray Magic = QByteArrayLiteral("PLVPIC2\n");
constexpr int HashSize = 32;
const QString PartSuffix = QStringLiteral(".part");
// Raised whenever the pixels an operation produces change, so older entries are never used.
const QString EngineVersion = QStringLiteral("cubic-1");

// SHA-256 through OpenSSL, which uses the processor's SHA instructions: every source picture
// and every entry is hashed on each card write.
QByteArray Hash(QByteArrayView Bytes) {
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Size = 0;
    if (EVP_Digest(Bytes.data(), size_t(Bytes.size()), Digest, &Size, EVP_sha256(), nullptr) != 1 ||
        Size != HashSize)
        return {}; // matches no stored hash, so nothing is trusted
    return QByteArray(reinterpret_cast<const char *>(Digest), HashSize);
}

} // namespace

QString TConversionCache::DefaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/plv-manager-tqn/pictures");
}

TConversionCache &TConversionCache::Shared() {
    static TConversionCache Cache(DefaultFolder());
    return Cache;
}

TConversionCache::TConversionCache(const QString &Folder, qint64 Limit)
    : FFolder(Folder), FLimit(Limit) {
    QDir().mkpath(FFolder);
    Trim();
}

QByteArray TConversionCache::Key(const QByteArray &SourceBytes, const QString &Recipe) {
    return Hash(Hash(SourceBytes) + (EngineVersion + QLatin1Char('\n') + Recipe).toUtf8());
}

QString TConversionCache::EntryPath(const QByteArray &Key) const {
    return FFolder + QLatin1Char('/') + QString::fromLatin1(Key.toHex()) + QStringLiteral(".pic");
}

bool TConversionCache::Load(const QByteArray &Key, QByteArray &Payload) const {
    const QString Path = EntryPath(Key);
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Bytes = F.readAll();
    F.close();
    const qsizetype Head = Magic.size() + HashSize;
    const QByteArrayView Body = QByteArrayView(Bytes).sliced(std::min(Head, Bytes.size()));
    const QByteArray Stored = Bytes.mid(Magic.size(), HashSize);
    if (Bytes.size() < Head || !Bytes.startsWith(Magic) || Stored.size() != HashSize ||
        Hash(Body) != Stored) {
        // Damaged or altered: never used, and removed so that a good entry replaces it.
        QFile::remove(Path);
        return false;
    }
    Payload = Bytes.mid(Head);
    // Recently used entries are the last to go when the folder is trimmed.
    QFile Touch(Path);
    if (Touch.open(QIODevice::ReadWrite))
        Touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return true;
}

void TConversionCache::Store(const QByteArray &Key, const QByteArray &Payload) {
    // A temporary file renamed over the entry: readers and other writers see a whole entry or
    // none. It is not synced to the disk: an entry cut short by a crash fails its own hash and
    // is made again, and a sync per picture costs more than making most pictures.
    QTemporaryFile F(FFolder + QStringLiteral("/XXXXXX") + PartSuffix);
    if (!F.open())
        return;
    const QByteArray Sum = Hash(Payload);
    if (Sum.size() != HashSize || F.write(Magic) != Magic.size() || F.write(Sum) != Sum.size() ||
        F.write(Payload) != Payload.size() || !F.flush())
        return;
    // rename() replaces an entry another writer stored meanwhile in one step.
    if (std::rename(QFile::encodeName(F.fileName()).constData(),
                    QFile::encodeName(EntryPath(Key)).constData()) == 0)
        F.setAutoRemove(false);
}

void TConversionCache::Trim() {
    QDir Dir(FFolder);
    QFileInfoList Entries =
        Dir.entryInfoList({QStringLiteral("*.pic")}, QDir::Files, QDir::Time | QDir::Reversed);
    // Pieces left by a writer that was killed half-way.
    const QDateTime Stale = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QFileInfo &P : Dir.entryInfoList({QStringLiteral("*") + PartSuffix}, QDir::Files))
        if (P.lastModified() < Stale)
            QFile::remove(P.filePath());
    qint64 Total = 0;
    for (const QFileInfo &E : Entries)
        Total += E.size();
    if (Total <= FLimit)
        return;
    // Oldest first, down to three quarters so that the next writes do not trim again at once.
    for (const QFileInfo &E : Entries) {
        if (Total <= FLimit * 3 / 4)
            break;
        if (QFile::remove(E.filePath()))
            Total -= E.size();
    }
}

namespace {

// A stored result: the length of the extra bytes, the extra bytes, the file.
QByteArray EntryPayload(const QByteArray &Extra, const QByteArray &File) {
    QByteArray P(4, '\0');
    qToLittleEndian<qint32>(qint32(Extra.size()), P.data());
    return P + Extra + File;
}

bool FromEntryPayload(const QByteArray &Payload, QByteArray &Extra, QByteArray &File) {
    if (Payload.size() < 4)
        return false;
    const qint32 Size = qFromLittleEndian<qint32>(Payload.constData());
    if (Size < 0 || Size > Payload.size() - 4)
        return false;
    Extra = Payload.mid(4, Size);
    File = Payload.mid(4 + Size);
    return true;
}

bool WriteWhole(const QString &FileName, const QByteArray &Bytes) {
    PictureFiles::RemoveExisting(FileName);
    QFile Out(FileName);
    if (Out.open(QIODevice::WriteOnly) && Out.write(Bytes) == Bytes.size() && Out.flush())
        return true;
    Out.remove();
    return false;
}

} // namespace

bool CachedFile(TConversionCache *Cache, const QString &Source, const QString &Recipe,
                const QString &Dest, QByteArray &Extra,
                const std::function<bool(QByteArray &Extra)> &Make) {
    QByteArray SourceBytes;
    // An unreadable source, or one that is the destination, is left to Make and its messages.
    if (!Cache || PictureFiles::SameFile(Source, Dest) || !PictureFiles::FolderOfExists(Dest) ||
        !PictureFiles::ReadAll(Source, SourceBytes))
        return Make(Extra);
    const QByteArray Key = TConversionCache::Key(SourceBytes, Recipe);
    QByteArray Payload, File;
    if (Cache->Load(Key, Payload) && FromEntryPayload(Payload, Extra, File) &&
        WriteWhole(Dest, File))
        return true;
    Extra.clear();
    if (!Make(Extra))
        return false;
    if (PictureFiles::ReadAll(Dest, File))
        Cache->Store(Key, EntryPayload(Extra, File));
    return true;
}

int PNGToSZZCached(TConversionCache *Cache, const QString &Source, const QString &Dest, int Width,
                   int Height, quint32 Colour, TSZZResult &Result, QString &Message) {
    int Code = szzOK;
    QByteArray Extra;
    const bool Made = CachedFile(
        Cache, Source, QStringLiteral("png-to-szz %1 %2 %3").arg(Width).arg(Height).arg(Colour),
        Dest, Extra, [&](QByteArray &Out) {
            Code = PNGToSZZ(Source, Dest, Width, Height, Colour, Result, Message);
            Out = QByteArray(reinterpret_cast<const char *>(&Result), sizeof Result);
            return Code == szzOK;
        });
    if (Made && Extra.size() == int(sizeof Result)) {
        std::memcpy(&Result, Extra.constData(), sizeof Result);
        Message.clear();
        return szzOK;
    }
    // An entry of another layout: made again without the cache.
    return Made ? PNGToSZZ(Source, Dest, Width, Height, Colour, Result, Message) : Code;
}
