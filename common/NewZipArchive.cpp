#include "common/NewZipArchive.h"

#include "common/FileAt.h"
#include "common/WorkPool.h"
#include "common/ZipStreams.h"

#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr qint64 LocalHeaderSize = 30, CentralHeaderSize = 46, EndSize = 22;
// Beyond these an archive needs Zip64 records, which only libzip writes as it does.
constexpr qint64 MaxArchiveBytes = 0xFFFFFFFELL;
constexpr qsizetype MaxEntries = 0xFFFE;
// The deflated entries are compressed in memory, all at once: site files of a few hundred
// kilobytes each.
constexpr qint64 MaxDeflatedBytes = qint64(64) << 20, MaxDeflatedTotal = qint64(256) << 20;
// Stored data goes in parts of this size, side by side, in batches between progress reports.
constexpr qint64 PartBytes = qint64(1) << 20;
constexpr qint64 BatchBytes = qint64(16) << 20;
// What libzip 1.x writes: "made by" version 6.3 on Unix, the fastest-deflate flag, the flag of a
// UTF-8 name, and the memory level it gives zlib.
constexpr quint16 MadeBy = 63 | (3 << 8);
constexpr quint16 FastDeflateFlag = 2 << 1, Utf8NameFlag = 1 << 11;
constexpr int DeflateMemLevel = MAX_MEM_LEVEL;

enum class TNameKind { Ascii, Utf8, Other };

// The encoding libzip finds in a name given as UTF-8: ASCII (printable, tab and line ends),
// UTF-8, or neither (libzip refuses the name).
TNameKind KindOfName(const QByteArray &Name) {
    const auto *B = reinterpret_cast<const uchar *>(Name.constData());
    const qsizetype Size = Name.size();
    TNameKind Kind = TNameKind::Ascii;
    for (qsizetype I = 0; I < Size; ++I) {
        if ((B[I] > 31 && B[I] < 128) || B[I] == '\r' || B[I] == '\n' || B[I] == '\t')
            continue;
        Kind = TNameKind::Utf8;
        int Follow = 0;
        if ((B[I] & 0xE0) == 0xC0)
            Follow = 1;
        else if ((B[I] & 0xF0) == 0xE0)
            Follow = 2;
        else if ((B[I] & 0xF8) == 0xF0)
            Follow = 3;
        else
            return TNameKind::Other;
        if (I + Follow >= Size)
            return TNameKind::Other;
        for (int J = 1; J <= Follow; ++J)
            if ((B[I + J] & 0xC0) != 0x80)
                return TNameKind::Other;
        I += Follow;
    }
    return Kind;
}

// A file's time as the DOS date and time libzip writes (local time; years before 1980 are
// taken as 1980).
void DosTime(time_t When, quint16 &Time, quint16 &Date) {
    tm T{};
    if (!::localtime_r(&When, &T)) {
        Date = (1 << 5) + 1;
        Time = 0;
        return;
    }
    if (T.tm_year < 80)
        T.tm_year = 80;
    Date = quint16(((T.tm_year + 1900 - 1980) << 9) + ((T.tm_mon + 1) << 5) + T.tm_mday);
    Time = quint16((T.tm_hour << 11) + (T.tm_min << 5) + (T.tm_sec >> 1));
}

// True when the file has nothing past Size.
bool EndsAt(int Fd, qint64 Size) {
    char More = 0;
    return ::pread(Fd, &More, 1, off_t(Size)) == 0;
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// One entry as it is placed in the archive.
struct TPlaced {
    const TNewZipEntry *Entry = nullptr;
    int Fd = -1;
    struct stat St {};
    quint16 Flags = 0, Method = 0, Needed = 10, Time = 0, Date = 0;
    quint32 Crc = 0, Attributes = 0;
    qint64 DataSize = 0; // as written: the deflated size of a deflated entry
    QByteArray Deflated;
    qint64 HeaderAt = 0;
    qint64 DataAt() const { return HeaderAt + LocalHeaderSize + Entry->Name.size(); }
};

// The files, opened: closed when the archive is done.
struct TOpenFiles {
    std::vector<TPlaced> Placed;
    ~TOpenFiles() {
        for (const TPlaced &P : Placed)
            if (P.Fd >= 0)
                ::close(P.Fd);
    }
};

void PutHeader(QByteArray &Out, const TPlaced &P, bool Central) {
    const qsizetype At = Out.size();
    Out.resize(At + (Central ? CentralHeaderSize : LocalHeaderSize));
    auto *H = reinterpret_cast<uchar *>(Out.data() + At);
    qToLittleEndian<quint32>(Central ? 0x02014b50 : 0x04034b50, H);
    uchar *F = H + 4;
    if (Central) {
        qToLittleEndian<quint16>(MadeBy, F);
        F += 2;
    }
    qToLittleEndian<quint16>(P.Needed, F);
    qToLittleEndian<quint16>(P.Flags, F + 2);
    qToLittleEndian<quint16>(P.Method, F + 4);
    qToLittleEndian<quint16>(P.Time, F + 6);
    qToLittleEndian<quint16>(P.Date, F + 8);
    qToLittleEndian<quint32>(P.Crc, F + 10);
    qToLittleEndian<quint32>(quint32(P.DataSize), F + 14);
    qToLittleEndian<quint32>(quint32(P.St.st_size), F + 18);
    qToLittleEndian<quint16>(quint16(P.Entry->Name.size()), F + 22);
    qToLittleEndian<quint16>(0, F + 24); // no extra fields
    if (Central) {
        qToLittleEndian<quint16>(0, F + 26); // no comment
        qToLittleEndian<quint16>(0, F + 28); // disk
        qToLittleEndian<quint16>(0, F + 30); // internal attributes
        qToLittleEndian<quint32>(P.Attributes, F + 32);
        qToLittleEndian<quint32>(quint32(P.HeaderAt), F + 36);
    }
    Out += P.Entry->Name;
}

// Reads a deflated entry's file whole and compresses it as libzip does.
QString Deflate(TPlaced &P) {
    const qint64 Size = qint64(P.St.st_size);
    QByteArray Raw(qsizetype(Size), Qt::Uninitialized);
    if (!ReadFileAt(P.Fd, Raw.data(), Size, 0) || !EndsAt(P.Fd, Size))
        return QStringLiteral("%1 could not be read whole (did it change while it was archived?)")
            .arg(P.Entry->Source);
    P.Crc = quint32(libdeflate_crc32(0, Raw.constData(), size_t(Size)));
    z_stream Z{};
    if (deflateInit2(&Z, 1, Z_DEFLATED, -MAX_WBITS, DeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return QStringLiteral("%1 could not be compressed.").arg(P.Entry->Source);
    P.Deflated.resize(qsizetype(deflateBound(&Z, uLong(Size))));
    Z.next_in = reinterpret_cast<Bytef *>(Raw.data());
    Z.avail_in = uInt(Size);
    Z.next_out = reinterpret_cast<Bytef *>(P.Deflated.data());
    Z.avail_out = uInt(P.Deflated.size());
    const int Result = deflate(&Z, Z_FINISH);
    P.Deflated.resize(qsizetype(Z.total_out));
    deflateEnd(&Z);
    if (Result != Z_STREAM_END)
        return QStringLiteral("%1 could not be compressed.").arg(P.Entry->Source);
    P.DataSize = P.Deflated.size();
    return {};
}

// One piece of work once the places are known: a part of a stored file read, checked and
// written, or an entry's header (and deflated data) written.
struct TPiece {
    qsizetype Entry;
    qint64 From = 0, Size = 0; // Size < 0: the entry's local header
    qint64 Weight = 0;         // the bytes it writes, for progress
    quint32 Crc = 0;
};

// The threads that read, check and write stored data, besides the one that asks. The file
// system takes one write into the archive at a time: two keep it busy while the next parts are
// read, and more would only wait for it, holding the threads the card's pictures are made on.
QThreadPool &ArchivePool() {
    static QThreadPool Pool;
    static const bool Sized = [] {
        Pool.setMaxThreadCount(2);
        return true;
    }();
    (void)Sized;
    return Pool;
}

} // namespace

bool CanWriteNewZip(const QList<TNewZipEntry> &Entries) {
    // libzip writes no file at all for an archive without entries.
    if (Entries.isEmpty() || Entries.size() > MaxEntries)
        return false;
    qint64 Total = EndSize, Deflated = 0;
    for (const TNewZipEntry &E : Entries) {
        if (E.Name.isEmpty() || KindOfName(E.Name) == TNameKind::Other || E.Name.size() > 0xFFFF ||
            E.Name.endsWith('/'))
            return false;
        struct stat St {};
        // A file that cannot be examined is reported by the write.
        if (::stat(QFile::encodeName(E.Source).constData(), &St) != 0)
            continue;
        if (!E.Store && qint64(St.st_size) > MaxDeflatedBytes)
            return false;
        if (!E.Store && (Deflated += qint64(St.st_size)) > MaxDeflatedTotal)
            return false;
        Total += qint64(St.st_size) + LocalHeaderSize + CentralHeaderSize + 2 * E.Name.size();
    }
    return Total <= MaxArchiveBytes;
}

bool WriteNewZip(const QString &ArchivePath, const QList<TNewZipEntry> &Entries, QString &ErrStr,
                 const std::function<void(int, int)> &Done) {
    ErrStr.clear();
    TOpenFiles Files;
    Files.Placed.resize(size_t(Entries.size()));
    for (qsizetype I = 0; I < Entries.size(); ++I) {
        TPlaced &P = Files.Placed[size_t(I)];
        P.Entry = &Entries[I];
        P.Fd = ::open(QFile::encodeName(P.Entry->Source).constData(), O_RDONLY | O_CLOEXEC);
        if (P.Fd < 0 || ::fstat(P.Fd, &P.St) != 0 || !S_ISREG(P.St.st_mode)) {
            ErrStr = QStringLiteral("%1 could not be added: %2")
                         .arg(P.Entry->Source,
                              P.Fd < 0 ? SystemError() : QStringLiteral("not a regular file"));
            return false;
        }
        P.Method = P.Entry->Store ? 0 : 8;
        P.Needed = P.Entry->Store ? 10 : 20;
        P.Flags = quint16((P.Entry->Store ? 0 : FastDeflateFlag) |
                          (KindOfName(P.Entry->Name) == TNameKind::Utf8 ? Utf8NameFlag : 0));
        // As libzip's file source gives them: the Unix mode, and the DOS read-only bit for a
        // file its owner may not write.
        P.Attributes = (quint32(P.St.st_mode) << 16) | ((P.St.st_mode & S_IWUSR) ? 0 : 1);
        DosTime(P.St.st_mtime, P.Time, P.Date);
        P.DataSize = qint64(P.St.st_size);
    }

    // The deflated entries first (small files), so that every entry's place is known.
    QList<qsizetype> ToDeflate;
    for (qsizetype I = 0; I < Entries.size(); ++I)
        if (!Entries[I].Store)
            ToDeflate << I;
    QList<QString> DeflateErrors(Entries.size());
    QtConcurrent::blockingMap(&WorkPool(), ToDeflate, [&](qsizetype I) {
        DeflateErrors[I] = Deflate(Files.Placed[size_t(I)]);
    });
    for (const QString &Err : DeflateErrors)
        if (!Err.isEmpty()) {
            ErrStr = Err;
            return false;
        }
    qint64 At = 0;
    for (TPlaced &P : Files.Placed) {
        P.HeaderAt = At;
        At = P.DataAt() + P.DataSize;
    }
    const qint64 CentralAt = At;
    if (CentralAt > MaxArchiveBytes) {
        ErrStr = QStringLiteral("The archive would be too large.");
        return false;
    }

    // The temporary file beside the archive, as a file the program creates.
    QByteArray Temp = QFile::encodeName(ArchivePath) + ".XXXXXX";
    int Out = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Out < 0) {
        ErrStr = QStringLiteral("The archive %1 could not be created: %2")
                     .arg(ArchivePath, SystemError());
        return false;
    }
    ::fchmod(Out, 0666 & ~FileCreationMask());
    bool Written = false;
    const auto CleanUp = qScopeGuard([&] {
        if (Out >= 0)
            ::close(Out);
        if (!Written)
            ::unlink(Temp.constData());
    });

    QList<TPiece> Pieces;
    for (qsizetype I = 0; I < Entries.size(); ++I) {
        const TPlaced &P = Files.Placed[size_t(I)];
        Pieces.append({I, 0, -1, P.Entry->Store ? 0 : P.DataSize});
        if (P.Entry->Store)
            for (qint64 From = 0; From < P.DataSize; From += PartBytes) {
                const qint64 Size = std::min(PartBytes, P.DataSize - From);
                Pieces.append({I, From, Size, Size});
            }
    }
    const auto Work = [&](TPiece &Piece) -> QString {
        TPlaced &P = Files.Placed[size_t(Piece.Entry)];
        if (Piece.Size < 0) {
            // The local header, with the CRC of a stored entry put in once all its parts are
            // read; a deflated entry's data follows its header at once.
            if (P.Entry->Store)
                return {};
            QByteArray Bytes;
            PutHeader(Bytes, P, false);
            Bytes += P.Deflated;
            return WriteFileAt(Out, Bytes.constData(), Bytes.size(), P.HeaderAt) ? QString()
                                                                                 : SystemError();
        }
        thread_local std::vector<char> Buffer;
        Buffer.resize(size_t(PartBytes));
        const bool Last = Piece.From + Piece.Size == P.DataSize;
        if (!ReadFileAt(P.Fd, Buffer.data(), Piece.Size, Piece.From) ||
            (Last && !EndsAt(P.Fd, P.DataSize)))
            return QStringLiteral(
                       "%1 could not be read whole (did it change while it was archived?)")
                .arg(P.Entry->Source);
        Piece.Crc = quint32(libdeflate_crc32(0, Buffer.data(), size_t(Piece.Size)));
        return WriteFileAt(Out, Buffer.data(), Piece.Size, P.DataAt() + Piece.From) ? QString()
                                                                                    : SystemError();
    };
    qint64 TotalBytes = 0, DoneBytes = 0;
    qsizetype Counted = 0;
    for (const TPlaced &P : Files.Placed)
        TotalBytes += P.DataSize;
    const int Count = int(Entries.size());
    if (const QString Err = RunInBatches(
            ArchivePool(), Pieces.size(), BatchBytes, [&](qsizetype K) { return Pieces[K].Weight; },
            [&](qsizetype K) { return Work(Pieces[K]); },
            [&](qsizetype Finished) {
                for (; Counted < Finished; ++Counted)
                    DoneBytes += Pieces[Counted].Weight;
                if (Done && TotalBytes > 0)
                    Done(int(double(DoneBytes) / double(TotalBytes) * Count), Count);
            });
        !Err.isEmpty()) {
        ErrStr = QStringLiteral("The archive could not be written: ") + Err;
        return false;
    }

    // The stored entries' CRCs from their parts, their headers, the central directory.
    for (const TPiece &Piece : Pieces) {
        TPlaced &P = Files.Placed[size_t(Piece.Entry)];
        if (Piece.Size > 0)
            P.Crc = quint32(crc32_combine(uLong(P.Crc), uLong(Piece.Crc), z_off_t(Piece.Size)));
    }
    QByteArray Central;
    for (const TPlaced &P : Files.Placed) {
        if (P.Entry->Store) {
            QByteArray Local;
            PutHeader(Local, P, false);
            if (!WriteFileAt(Out, Local.constData(), Local.size(), P.HeaderAt)) {
                ErrStr = QStringLiteral("The archive could not be written: ") + SystemError();
                return false;
            }
        }
        PutHeader(Central, P, true);
    }
    QByteArray End(EndSize, '\0');
    auto *E = reinterpret_cast<uchar *>(End.data());
    qToLittleEndian<quint32>(0x06054b50, E);
    qToLittleEndian<quint16>(quint16(Count), E + 8);
    qToLittleEndian<quint16>(quint16(Count), E + 10);
    qToLittleEndian<quint32>(quint32(Central.size()), E + 12);
    qToLittleEndian<quint32>(quint32(CentralAt), E + 16);
    Central += End;
    if (!WriteFileAt(Out, Central.constData(), Central.size(), CentralAt)) {
        ErrStr = QStringLiteral("The archive could not be written: ") + SystemError();
        return false;
    }
    const int Closed = ::close(Out);
    Out = -1;
    if (Closed != 0 ||
        ::rename(Temp.constData(), QFile::encodeName(ArchivePath).constData()) != 0) {
        ErrStr = QStringLiteral("The archive %1 could not be put in place: %2")
                     .arg(ArchivePath, SystemError());
        return false;
    }
    Written = true;
    if (Done)
        Done(Count, Count);
    return true;
}
