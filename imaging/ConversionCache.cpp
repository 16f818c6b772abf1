#include "imaging/ConversionCache.h"

#include "common/MemoryReuse.h"
#include "imaging/PNGDecode.h"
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QByteArray Magic = QByteArrayLiteral("PLVPIC2\n");
constexpr int HashSize = 32;
// An entry used this recently is not marked as used again (the folder is trimmed by last use).
constexpr std::time_t RecentSeconds = 3600;
const QString PartSuffix = QStringLiteral(".part");
const QByteArray SourceMagic = QByteArrayLiteral("PLVSRC1\n");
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

// What tells a file's content without reading it: any write changes its size or its times (the
// status-change time cannot be set back by a program), and a file replaced by another has another
// inode. Empty when the file cannot be examined.
QByteArray FileIdentity(const QString &Path) {
    struct stat St;
    if (::stat(QFile::encodeName(Path).constData(), &St) != 0 || !S_ISREG(St.st_mode))
        return {};
    return QFileInfo(Path).absoluteFilePath().toUtf8() + '\n' +
           QByteArray::number(quint64(St.st_dev)) + ' ' + QByteArray::number(quint64(St.st_ino)) +
           ' ' + QByteArray::number(qint64(St.st_size)) + ' ' +
           QByteArray::number(qint64(St.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(St.st_mtim.tv_nsec)) + ' ' +
           QByteArray::number(qint64(St.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qint64(St.st_ctim.tv_nsec));
}

// Writes Bytes as File through a temporary file renamed over it; false when it could not.
bool StoreWhole(const QString &Folder, const QString &File, const QByteArray &Bytes) {
    QTemporaryFile F(Folder + QStringLiteral("/XXXXXX") + PartSuffix);
    if (!F.open() || F.write(Bytes) != Bytes.size() || !F.flush())
        return false;
    // rename() replaces an entry another writer stored meanwhile in one step.
    if (std::rename(QFile::encodeName(F.fileName()).constData(),
                    QFile::encodeName(File).constData()) != 0)
        return false;
    F.setAutoRemove(false);
    return true;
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
    return KeyOfContent(Hash(SourceBytes), Recipe);
}

QByteArray TConversionCache::KeyOfContent(const QByteArray &ContentHash, const QString &Recipe) {
    return Hash(ContentHash + (EngineVersion + QLatin1Char('\n') + Recipe).toUtf8());
}

bool TConversionCache::ContentHash(const QString &Source, QByteArray &Sum) const {
    Sum.clear();
    const QByteArray Identity = FileIdentity(Source);
    if (Identity.isEmpty())
        return false;
    // Remembered per file identity, so an unchanged source is not read again on the next card.
    const QString Memo = FFolder + QLatin1Char('/') + QString::fromLatin1(Hash(Identity).toHex()) +
                         QStringLiteral(".src");
    QFile In(Memo);
    if (In.open(QIODevice::ReadOnly)) {
        const QByteArray Bytes = In.readAll();
        const QByteArray Head = SourceMagic + Identity + '\0';
        if (Bytes.size() == Head.size() + HashSize && Bytes.startsWith(Head)) {
            Sum = Bytes.right(HashSize);
            return true;
        }
    }
    QByteArray Content;
    if (!PictureFiles::ReadAll(Source, Content))
        return false;
    Sum = Hash(Content);
    if (Sum.size() != HashSize)
        return false;
    // A source that changed while it was read is not remembered.
    if (FileIdentity(Source) == Identity)
        StoreWhole(FFolder, Memo, SourceMagic + Identity + '\0' + Sum);
    return true;
}

void TConversionCache::NoteWrongEntry(const QString &Source) {
    QMutexLocker Lock(&FWrongLock);
    FWrong << Source;
}

QStringList TConversionCache::TakeWrongEntries() {
    QMutexLocker Lock(&FWrongLock);
    return std::exchange(FWrong, QStringList());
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
    const qsizetype Head = Magic.size() + HashSize;
    const QByteArrayView Body = QByteArrayView(Bytes).sliced(std::min(Head, Bytes.size()));
    const QByteArray Stored = Bytes.mid(Magic.size(), HashSize);
    if (Bytes.size() < Head || !Bytes.startsWith(Magic) || Stored.size() != HashSize ||
        Hash(Body) != Stored) {
        // Damaged or altered: never used, and removed so that a good entry replaces it.
        F.close();
        QFile::remove(Path);
        return false;
    }
    // Recently used entries are the last to go when the folder is trimmed. An entry used within
    // the hour keeps its time: a card reads hundreds of entries, and each new time is a write to
    // the file system's journal.
    struct stat Info;
    if (::fstat(F.handle(), &Info) != 0 ||
        std::abs(std::time(nullptr) - Info.st_mtim.tv_sec) >= RecentSeconds)
        ::futimens(F.handle(), nullptr);
    Payload = Bytes;
    Payload.remove(0, Head);
    return true;
}

void TConversionCache::Store(const QByteArray &Key, const QByteArray &Payload) {
    // Not synced to the disk: an entry cut short by a crash fails its own hash and is made
    // again, and a sync per picture costs more than making most pictures. Readers and other
    // writers see a whole entry or none.
    const QByteArray Sum = Hash(Payload);
    if (Sum.size() == HashSize)
        StoreWhole(FFolder, EntryPath(Key), Magic + Sum + Payload);
}

void TConversionCache::Trim() {
    // Read with one stat per file: the folder holds a file per picture and per source, and this
    // runs whenever a program opens its cache.
    struct TEntry {
        QByteArray Name;
        qint64 Size;
        timespec Modified;
    };
    std::vector<TEntry> Entries;
    // Everything below goes through the folder's own handle, opened without following a link:
    // a cache folder that is a link to another folder is not trimmed, so files elsewhere are
    // never deleted, and a folder swapped while this runs is not either.
    const int Fd = ::open(QFile::encodeName(FFolder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return;
    DIR *D = ::fdopendir(Fd);
    if (!D) {
        ::close(Fd);
        return;
    }
    const time_t Stale = ::time(nullptr) - 24 * 3600;
    const QByteArray Part = QFile::encodeName(PartSuffix);
    while (const dirent *E = ::readdir(D)) {
        const QByteArray Name(E->d_name);
        const bool Kept = Name.endsWith(".pic") || Name.endsWith(".src");
        if (!Kept && !Name.endsWith(Part))
            continue;
        struct stat St;
        if (::fstatat(::dirfd(D), E->d_name, &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode))
            continue;
        if (Kept)
            Entries.push_back({Name, qint64(St.st_size), St.st_mtim});
        else if (St.st_mtim.tv_sec < Stale)
            ::unlinkat(::dirfd(D), E->d_name, 0); // a piece left by a writer killed half-way
    }
    qint64 Total = 0;
    for (const TEntry &E : Entries)
        Total += E.Size;
    if (Total <= FLimit) {
        ::closedir(D);
        return;
    }
    // Oldest first, down to three quarters so that the next writes do not trim again at once.
    std::sort(Entries.begin(), Entries.end(), [](const TEntry &L, const TEntry &R) {
        return L.Modified.tv_sec != R.Modified.tv_sec ? L.Modified.tv_sec < R.Modified.tv_sec
                                                      : L.Modified.tv_nsec < R.Modified.tv_nsec;
    });
    for (const TEntry &E : Entries) {
        if (Total <= FLimit * 3 / 4)
            break;
        if (::unlinkat(::dirfd(D), E.Name.constData(), 0) == 0)
            Total -= E.Size;
    }
    ::closedir(D);
}

namespace {

// A stored result: the length of the extra bytes, the extra bytes, the file.
QByteArray EntryPayload(const QByteArray &Extra, const QByteArray &File) {
    QByteArray P(4, '\0');
    qToLittleEndian<qint32>(qint32(Extra.size()), P.data());
    return P + Extra + File;
}

// The extra bytes and the file of a stored result (File points into Payload).
bool FromEntryPayload(const QByteArray &Payload, QByteArray &Extra, QByteArrayView &File) {
    if (Payload.size() < 4)
        return false;
    const qint32 Size = qFromLittleEndian<qint32>(Payload.constData());
    if (Size < 0 || Size > Payload.size() - 4)
        return false;
    Extra = Payload.mid(4, Size);
    File = QByteArrayView(Payload).sliced(4 + Size);
    return true;
}

bool WriteWhole(const QString &FileName, QByteArrayView Bytes) {
    PictureFiles::RemoveExisting(FileName);
    QFile Out(FileName);
    if (Out.open(QIODevice::WriteOnly) && Out.write(Bytes.data(), Bytes.size()) == Bytes.size() &&
        Out.flush())
        return true;
    Out.remove();
    return false;
}

// Writes Bytes as the new file FileName; false, with nothing left behind, when a file of that
// name is there already or it cannot be written whole.
bool WriteNewFile(const QString &FileName, QByteArrayView Bytes) {
    const int Fd = ::open(QFile::encodeName(FileName).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (Fd < 0)
        return false;
    const char *Data = Bytes.data();
    qsizetype Left = Bytes.size();
    while (Left > 0) {
        const ssize_t Done = ::write(Fd, Data, size_t(Left));
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0)
            break;
        Data += Done;
        Left -= Done;
    }
    if (::close(Fd) != 0 || Left > 0) {
        ::unlink(QFile::encodeName(FileName).constData());
        return false;
    }
    return true;
}

} // namespace

bool CachedFile(TConversionCache *Cache, const QString &Source, const QString &Recipe,
                const QString &Dest, QByteArray &Extra,
                const std::function<bool(QByteArray &Extra)> &Make) {
    // Entries of a megabyte or more are read hundreds of times per card: their memory is reused.
    static const bool Tuned = (SetUpProcessMemory(), true);
    Q_UNUSED(Tuned);
    QByteArray Content;
    // An unreadable source is left to Make and its messages.
    if (!Cache || !Cache->ContentHash(Source, Content))
        return Make(Extra);
    const QByteArray Key = TConversionCache::KeyOfContent(Content, Recipe);
    QByteArray Payload;
    QByteArrayView File;
    const bool Held =
        !Cache->Rechecking() && Cache->Load(Key, Payload) && FromEntryPayload(Payload, Extra, File);
    // A destination not there yet (a card's staging folder, where every picture is new) is
    // written in one step in its folder: the other threads write theirs there at the same time,
    // and each look at the folder waits for them.
    if (Held && WriteNewFile(Dest, File))
        return true;
    // A source that is the destination, or a destination without its folder, is left to Make.
    if (PictureFiles::SameFile(Source, Dest) || !PictureFiles::FolderOfExists(Dest)) {
        Extra.clear();
        return Make(Extra);
    }
    if (Cache->Rechecking()) {
        Extra.clear();
        if (!Make(Extra))
            return false;
        QByteArray Made, Stored;
        if (!PictureFiles::ReadAll(Dest, Made))
            return true;
        const QByteArray Fresh = EntryPayload(Extra, Made);
        const bool HadEntry = Cache->Load(Key, Stored);
        if (HadEntry && Stored != Fresh)
            Cache->NoteWrongEntry(Source);
        if (!HadEntry || Stored != Fresh)
            Cache->Store(Key, Fresh);
        return true;
    }
    if (Held && WriteWhole(Dest, File))
        return true;
    Extra.clear();
    if (!Make(Extra))
        return false;
    QByteArray Made;
    if (PictureFiles::ReadAll(Dest, Made))
        Cache->Store(Key, EntryPayload(Extra, Made));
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
