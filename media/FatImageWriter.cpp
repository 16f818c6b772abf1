#include "media/FatImageWriter.h"

#include "common/FileAt.h"
#include "common/WorkPool.h"
#include "media/FatImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EntrySize = 32;
constexpr int LongNameChars = 13; // UTF-16 units per long-name entry
constexpr uchar AttrDirectory = 0x10, AttrArchive = 0x20, AttrLongName = 0x0F;
constexpr qint64 MaxFileSize = 0xFFFFFFFFLL;

// A time not known, taken as the time the entry is made.
constexpr qint64 UnknownTime = std::numeric_limits<qint64>::min();

// When Path itself was last written, in seconds since the epoch (UnknownTime when it cannot be
// told): a link's own time, not its target's.
qint64 ModifiedSecs(const QString &Path) {
    struct stat Info;
    return ::lstat(QFile::encodeName(Path).constData(), &Info) == 0 ? qint64(Info.st_mtim.tv_sec)
                                                                    : UnknownTime;
}

struct TNode {
    QString Name;     // as in the folder: the long name
    QByteArray Short; // 11 bytes, "NAME    EXT"
    bool Long = false;
    bool Dir = false;
    QString Source;
    qint64 Size = 0;
    qint64 Modified = UnknownTime; // seconds since the epoch
    std::vector<TNode> Children;
    quint32 First = 0;

    int LongEntries() const {
        return Long ? int((Name.size() + LongNameChars - 1) / LongNameChars) : 0;
    }
};

bool ValidShortChar(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           QByteArrayView("!#$%&'()-@^_`{}~").contains(C);
}

// The 11-byte short entry of a name that is already a plain upper-case 8.3 name; empty if not.
QByteArray ExactShortName(const QString &Name) {
    if (Name == QStringLiteral(".") || Name == QStringLiteral(".."))
        return {};
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString Base = Dot < 0 ? Name : Name.left(Dot);
    const QString Ext = Dot < 0 ? QString() : Name.mid(Dot + 1);
    if (Base.isEmpty() || Base.size() > 8 || Ext.size() > 3 || (Dot >= 0 && Ext.isEmpty()))
        return {};
    QByteArray Out(11, ' ');
    for (qsizetype I = 0; I < Base.size(); ++I) {
        const QChar C = Base[I];
        if (C.unicode() > 0x7F || !ValidShortChar(char(C.unicode())))
            return {};
        Out[I] = char(C.unicode());
    }
    for (qsizetype I = 0; I < Ext.size(); ++I) {
        const QChar C = Ext[I];
        if (C.unicode() > 0x7F || !ValidShortChar(char(C.unicode())))
            return {};
        Out[8 + I] = char(C.unicode());
    }
    return Out;
}

// The short alias of a long name, as Windows makes it: upper case, characters a short name
// cannot hold as '_', spaces and inner dots dropped, then "~N" to make it unique in its folder.
QByteArray ShortAlias(const QString &Name, const QSet<QByteArray> &Taken) {
    auto Clean = [](const QString &Part, int Max) {
        QByteArray Out;
        for (const QChar C : Part.toUpper()) {
            if (C == QLatin1Char(' ') || C == QLatin1Char('.'))
                continue;
            const char A = C.unicode() <= 0x7F ? char(C.unicode()) : '_';
            Out += ValidShortChar(A) ? A : '_';
            if (Out.size() == Max)
                break;
        }
        return Out;
    };
    QString Trimmed = Name;
    while (Trimmed.startsWith(QLatin1Char('.')))
        Trimmed.remove(0, 1);
    const qsizetype Dot = Trimmed.lastIndexOf(QLatin1Char('.'));
    QByteArray Base = Clean(Dot < 0 ? Trimmed : Trimmed.left(Dot), 8);
    const QByteArray Ext = Clean(Dot < 0 ? QString() : Trimmed.mid(Dot + 1), 3);
    if (Base.isEmpty())
        Base = "_";
    for (int N = 1; N < 1000000; ++N) {
        const QByteArray Tail = '~' + QByteArray::number(N);
        QByteArray Short = (Base.left(8 - Tail.size()) + Tail).leftJustified(8, ' ');
        Short += Ext.leftJustified(3, ' ');
        if (!Taken.contains(Short))
            return Short;
    }
    return {};
}

// Why a FAT file system cannot hold this name; empty when it can.
QString NameRefusal(const QString &Name) {
    if (Name.size() > 255)
        return QStringLiteral("its name is longer than 255 characters");
    for (const QChar C : Name)
        if (C.unicode() < 0x20 || QStringView(u"\"*/:<>?\\|").contains(C))
            return QStringLiteral("its name holds the character '%1', which a card cannot hold")
                .arg(C.unicode() < 0x20
                         ? QStringLiteral("\\x%1").arg(C.unicode(), 2, 16, QLatin1Char('0'))
                         : QString(C));
    if (Name.endsWith(QLatin1Char(' ')) || Name.endsWith(QLatin1Char('.')))
        return QStringLiteral("its name ends in a space or a dot");
    return {};
}

uchar Checksum(const QByteArray &Short) {
    uchar Sum = 0;
    for (int I = 0; I < 11; ++I)
        Sum = uchar(((Sum & 1) ? 0x80 : 0) + (Sum >> 1) + uchar(Short[I]));
    return Sum;
}

// DOS date and time words of a time in seconds since the epoch (UnknownTime: now), in local
// time; years outside 1980-2107 are clamped. The C library converts: the time zone is read once,
// not for every file as a local QDateTime reads it again.
void DosTime(qint64 Secs, quint16 &Date, quint16 &Time) {
    const std::time_t When = Secs == UnknownTime ? std::time(nullptr) : std::time_t(Secs);
    std::tm Local{};
    if (!::localtime_r(&When, &Local)) {
        Date = quint16(1 << 5 | 1);
        Time = 0;
        return;
    }
    const int Year = Local.tm_year + 1900;
    if (Year < 1980) {
        Date = quint16(1 << 5 | 1); // 1 January 1980
        Time = 0;
        return;
    }
    if (Year > 2107) {
        Date = quint16((127 << 9) | (12 << 5) | 31);
        Time = quint16((23 << 11) | (59 << 5) | 29);
        return;
    }
    Date = quint16((Year - 1980) << 9 | (Local.tm_mon + 1) << 5 | Local.tm_mday);
    // A leap second (60) is kept within the field, as 58.
    Time = quint16(Local.tm_hour << 11 | Local.tm_min << 5 | std::min(Local.tm_sec, 59) / 2);
}

void PutShortEntry(uchar *E, const QByteArray &Short, uchar Attr, quint32 First, quint32 Size,
                   qint64 Modified) {
    std::memcpy(E, Short.constData(), 11);
    E[11] = Attr;
    quint16 Date = 0, Time = 0;
    DosTime(Modified, Date, Time);
    qToLittleEndian<quint16>(Time, E + 14); // created
    qToLittleEndian<quint16>(Date, E + 16);
    qToLittleEndian<quint16>(Date, E + 18); // last access
    qToLittleEndian<quint16>(quint16(First >> 16), E + 20);
    qToLittleEndian<quint16>(Time, E + 22); // written
    qToLittleEndian<quint16>(Date, E + 24);
    qToLittleEndian<quint16>(quint16(First & 0xFFFF), E + 26);
    qToLittleEndian<quint32>(Size, E + 28);
}

// The long-name entries (last part first) and the short entry of Node at E; returns the entries
// used.
int PutNode(uchar *E, const TNode &Node) {
    const int Parts = Node.LongEntries();
    const uchar Sum = Checksum(Node.Short);
    static constexpr int Offsets[LongNameChars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int P = Parts; P >= 1; --P) {
        uchar *L = E + (Parts - P) * EntrySize;
        L[0] = uchar(P | (P == Parts ? 0x40 : 0));
        L[11] = AttrLongName;
        L[13] = Sum;
        for (int I = 0; I < LongNameChars; ++I) {
            const qsizetype At = qsizetype(P - 1) * LongNameChars + I;
            // The name, one terminating zero if there is room, then 0xFFFF padding.
            const quint16 C = At < Node.Name.size()    ? Node.Name[At].unicode()
                              : At == Node.Name.size() ? 0x0000
                                                       : 0xFFFF;
            qToLittleEndian<quint16>(C, L + Offsets[I]);
        }
    }
    PutShortEntry(E + Parts * EntrySize, Node.Short, Node.Dir ? AttrDirectory : AttrArchive,
                  Node.First, Node.Dir ? 0 : quint32(Node.Size), Node.Modified);
    return Parts + 1;
}

class TFiller {
public:
    TFiller(bool &Full, QString &ErrStr, IProgress *Yield)
        : FFull(Full), FErr(ErrStr), FYield(Yield) {}
    ~TFiller() {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Run(const QString &Image, const QString &Folder);

private:
    bool Scan(const QString &Folder, TNode &Dir, int Depth);
    int DirectoryEntries(const TNode &Dir) const;
    bool Allocate(TNode &Dir, bool Root);
    bool Chain(quint32 Count, quint32 &First);
    bool WriteDirectory(const TNode &Dir, quint32 Parent, bool Root);
    // A piece of a file's copy into the image: Size bytes from offset From of the file to offset
    // To of the image, within one run of consecutive clusters.
    struct TPiece {
        const TNode *File;
        qint64 From, To, Size;
    };
    static constexpr qint64 PieceBytes = qint64(1) << 20;
    void CollectPieces(const TNode &Dir, std::vector<TPiece> &Pieces) const;
    // Copies one piece; the reason when it could not be, else an empty text.
    QString CopyPiece(const TPiece &Piece) const;
    bool WriteFiles(const TNode &Root);
    bool WriteChain(quint32 First, const QByteArray &Bytes);
    bool WriteTables();
    void ReserveDataClusters();
    bool PWrite(const void *Data, qint64 Size, qint64 Offset);
    bool PRead(void *Data, qint64 Size, qint64 Offset);
    bool Fail(const QString &Text) {
        FErr = Text;
        return false;
    }

    bool &FFull;
    QString &FErr;
    IProgress *FYield;
    int FFd = -1;
    TFatGeometry G;
    std::vector<uchar> FFat;
    quint32 FCursor = 2;
    QByteArray FRootBytes;  // the root folder as mkfs.fat left it (its label entry)
    int FRootUsed = 0;      // entries of FRootBytes in use
    quint32 FRootExtra = 0; // FAT32: clusters added to the root chain
};

bool TFiller::PWrite(const void *Data, qint64 Size, qint64 Offset) {
    return WriteFileAt(FFd, static_cast<const char *>(Data), Size, Offset) ||
           Fail(QStringLiteral("the image could not be written: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno))));
}

bool TFiller::PRead(void *Data, qint64 Size, qint64 Offset) {
    return ReadFileAt(FFd, static_cast<char *>(Data), Size, Offset) ||
           Fail(QStringLiteral("the image could not be read"));
}

bool TFiller::Scan(const QString &Folder, TNode &Dir, int Depth) {
    if (Depth > 32)
        return Fail(QStringLiteral("%1: the folders are nested too deep").arg(Folder));
    const QFileInfoList Entries = QDir(Folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QSet<QString> Folded;
    QSet<QByteArray> Taken;
    for (const QFileInfo &Info : Entries) {
        TNode Node;
        Node.Name = Info.fileName();
        Node.Source = Info.absoluteFilePath();
        Node.Dir = Info.isDir();
        // A link a staging folder holds in place of a copy is dated as the copy would be: when
        // it was made, not when its source was.
        Node.Modified = ModifiedSecs(Node.Source);
        if (const QString Why = NameRefusal(Node.Name); !Why.isEmpty())
            return Fail(QStringLiteral("%1 cannot go on a card: %2").arg(Node.Source, Why));
        if (!Node.Dir && !Info.isFile())
            return Fail(QStringLiteral("%1 is not a file").arg(Node.Source));
        if (Folded.contains(Node.Name.toCaseFolded()))
            return Fail(QStringLiteral("%1: another name in its folder differs only in case, and "
                                       "a card does not tell them apart")
                            .arg(Node.Source));
        Folded.insert(Node.Name.toCaseFolded());
        if (!Node.Dir) {
            Node.Size = Info.size();
            if (Node.Size > MaxFileSize)
                return Fail(QStringLiteral("%1 is larger than a card's file system can hold")
                                .arg(Node.Source));
        } else if (!Scan(Node.Source, Node, Depth + 1)) {
            return false;
        }
        Node.Short = ExactShortName(Node.Name);
        if (!Node.Short.isEmpty())
            Taken.insert(Node.Short);
        Dir.Children.push_back(std::move(Node));
    }
    // Aliases only after every exact short name of the folder is known, so none is taken twice.
    for (TNode &Node : Dir.Children)
        if (Node.Short.isEmpty()) {
            Node.Long = true;
            // A plain ASCII name that is 8.3 but for its case keeps that name in upper case as
            // its short name (ads1.abs is ADS1.ABS, not ADS1~1.ABS), as readers of short
            // names expect; the long entry keeps its case.
            const bool Ascii = std::all_of(Node.Name.cbegin(), Node.Name.cend(),
                                           [](QChar C) { return C.unicode() <= 0x7F; });
            const QByteArray Upper = Ascii ? ExactShortName(Node.Name.toUpper()) : QByteArray();
            Node.Short =
                !Upper.isEmpty() && !Taken.contains(Upper) ? Upper : ShortAlias(Node.Name, Taken);
            Taken.insert(Node.Short);
        }
    return true;
}

int TFiller::DirectoryEntries(const TNode &Dir) const {
    int Count = 0;
    for (const TNode &Node : Dir.Children)
        Count += Node.LongEntries() + 1;
    return Count;
}

// Count free clusters, linked one after the other, from the cursor on.
bool TFiller::Chain(quint32 Count, quint32 &First) {
    First = 0;
    quint32 Last = 0;
    uchar *Fat = FFat.data();
    while (Count > 0) {
        while (FCursor < G.Clusters + 2 && G.FatEntry(Fat, FCursor) != 0)
            ++FCursor;
        if (FCursor >= G.Clusters + 2) {
            FFull = true;
            return Fail(QStringLiteral("the card image is full"));
        }
        if (Last)
            G.SetFatEntry(Fat, Last, FCursor);
        else
            First = FCursor;
        G.SetFatEntry(Fat, FCursor, 0x0FFFFFFF); // end of chain for now
        Last = FCursor++;
        --Count;
    }
    return true;
}

bool TFiller::Allocate(TNode &Dir, bool Root) {
    const qint64 PerCluster = G.ClusterBytes / EntrySize;
    if (Root) {
        const qint64 Needed = FRootUsed + DirectoryEntries(Dir);
        const qint64 Have = FRootBytes.size() / EntrySize;
        if (G.FatBits != 32 && Needed > Have)
            return Fail(QStringLiteral("the card's root folder can hold no more than %1 entries")
                            .arg(Have));
        if (G.FatBits == 32 && Needed > Have) {
            const quint32 More = quint32((Needed - Have + PerCluster - 1) / PerCluster);
            quint32 First = 0;
            if (!Chain(More, First))
                return false;
            // Link the new clusters after the root's last one.
            quint32 Last = G.RootCluster;
            while (!G.EndOfChain(G.FatEntry(FFat.data(), Last)))
                Last = G.FatEntry(FFat.data(), Last);
            G.SetFatEntry(FFat.data(), Last, First);
            FRootExtra = More;
        }
    }
    for (TNode &Node : Dir.Children) {
        if (Node.Dir) {
            // "." and ".." come first in every folder but the root.
            const qint64 Entries = 2 + DirectoryEntries(Node);
            if (Entries > 65536)
                return Fail(
                    QStringLiteral("%1 holds too many files for a card folder").arg(Node.Source));
            if (!Chain(quint32((Entries + PerCluster - 1) / PerCluster), Node.First) ||
                !Allocate(Node, false))
                return false;
        } else if (Node.Size > 0 &&
                   !Chain(quint32((Node.Size + G.ClusterBytes - 1) / G.ClusterBytes), Node.First)) {
            return false;
        }
    }
    return true;
}

bool TFiller::WriteChain(quint32 First, const QByteArray &Bytes) {
    qint64 At = 0;
    for (quint32 C = First; At < Bytes.size(); C = G.FatEntry(FFat.data(), C)) {
        if (!G.ValidCluster(C))
            return Fail(QStringLiteral("a folder's clusters were lost"));
        if (!PWrite(Bytes.constData() + At, G.ClusterBytes, G.ClusterOffset(C)))
            return false;
        At += G.ClusterBytes;
    }
    return true;
}

bool TFiller::WriteDirectory(const TNode &Dir, quint32 Parent, bool Root) {
    QByteArray Bytes;
    int At = 0;
    if (Root) {
        Bytes = FRootBytes;
        if (G.FatBits == 32)
            Bytes.append(QByteArray(qsizetype(FRootExtra) * G.ClusterBytes, '\0'));
        At = FRootUsed;
    } else {
        const qint64 Entries = 2 + DirectoryEntries(Dir);
        Bytes = QByteArray(
            qsizetype((Entries * EntrySize + G.ClusterBytes - 1) / G.ClusterBytes * G.ClusterBytes),
            '\0');
        auto *E = reinterpret_cast<uchar *>(Bytes.data());
        PutShortEntry(E, QByteArray(".          "), AttrDirectory, Dir.First, 0, Dir.Modified);
        PutShortEntry(E + EntrySize, QByteArray("..         "), AttrDirectory, Parent, 0,
                      Dir.Modified);
        At = 2;
    }
    auto *E = reinterpret_cast<uchar *>(Bytes.data());
    for (const TNode &Node : Dir.Children)
        At += PutNode(E + qint64(At) * EntrySize, Node);
    if (Root && G.FatBits != 32) {
        if (!PWrite(Bytes.constData(), Bytes.size(), G.RootOffset))
            return false;
    } else if (!WriteChain(Root ? G.RootCluster : Dir.First, Bytes)) {
        return false;
    }
    for (const TNode &Node : Dir.Children)
        if (Node.Dir && !WriteDirectory(Node, Root ? 0 : Dir.First, false))
            return false;
    return true;
}

void TFiller::CollectPieces(const TNode &Dir, std::vector<TPiece> &Pieces) const {
    for (const TNode &Node : Dir.Children) {
        if (Node.Dir) {
            CollectPieces(Node, Pieces);
            continue;
        }
        qint64 Left = Node.Size, From = 0;
        for (quint32 C = Node.First; Left > 0;) {
            // One run of consecutive clusters at a time, cut into pieces.
            quint32 Last = C;
            qint64 Run = std::min(Left, G.ClusterBytes);
            while (Run < Left && G.FatEntry(FFat.data(), Last) == Last + 1) {
                ++Last;
                Run += std::min(Left - Run, G.ClusterBytes);
            }
            for (qint64 Done = 0; Done < Run;) {
                const qint64 Part = std::min(Run - Done, PieceBytes);
                Pieces.push_back(TPiece{&Node, From + Done, G.ClusterOffset(C) + Done, Part});
                Done += Part;
            }
            From += Run;
            Left -= Run;
            C = G.FatEntry(FFat.data(), Last);
        }
    }
}

QString TFiller::CopyPiece(const TPiece &Piece) const {
    const QString &Source = Piece.File->Source;
    const int In = ::open(QFile::encodeName(Source).constData(), O_RDONLY | O_CLOEXEC);
    if (In < 0)
        return QStringLiteral("%1 could not be read: %2")
            .arg(Source, QString::fromLocal8Bit(strerror(errno)));
    // Each thread keeps its buffer: a card's hundreds of files are copied on every core.
    thread_local std::vector<char> Buffer(static_cast<size_t>(PieceBytes));
    QString Err;
    for (qint64 Done = 0; Done < Piece.Size;) {
        const ssize_t Got =
            ::pread(In, Buffer.data(), size_t(Piece.Size - Done), Piece.From + Done);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0) {
            Err = QStringLiteral("%1 could not be read whole (did it change while the card was "
                                 "written?)")
                      .arg(Source);
            break;
        }
        if (!WriteFileAt(FFd, Buffer.data(), Got, Piece.To + Done)) {
            Err = QStringLiteral("the image could not be written: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno)));
            break;
        }
        Done += Got;
    }
    ::close(In);
    return Err;
}

// The threads that copy pieces into an image, besides the one that asks. The file system takes
// one write into the image at a time, so a few threads keep it busy while the others read; more
// only spin in the kernel on the image's lock, and take the cores from the checks that run
// meanwhile.
QThreadPool &FillPool() {
    static QThreadPool Pool;
    static const bool Sized = [] {
        Pool.setMaxThreadCount(3);
        return true;
    }();
    (void)Sized;
    return Pool;
}

bool TFiller::WriteFiles(const TNode &Root) {
    // The pieces are copied on every core: reading one file overlaps writing another into the
    // image. They go in batches, so that progress is yielded between them and the first failure
    // in the files' order is the one reported.
    std::vector<TPiece> Pieces;
    CollectPieces(Root, Pieces);
    const QString Err = RunInBatches(
        FillPool(), qsizetype(Pieces.size()), qint64(32) << 20,
        [&](qsizetype I) { return Pieces[size_t(I)].Size; },
        [&](qsizetype I) { return CopyPiece(Pieces[size_t(I)]); },
        [this](qsizetype) { Progress::Yield(FYield); });
    return Err.isEmpty() || Fail(Err);
}

void TFiller::ReserveDataClusters() {
    // The clusters taken are one run from the first on. Reserving their room in the image file
    // at once spares the host file system a reservation per page as they are written: writes
    // into reserved room take half the time. Where the file system cannot reserve room, the
    // writes below still find it or report that there is none (no zeros are written in its
    // place, as posix_fallocate would).
    const qint64 From = G.ClusterOffset(2), To = G.ClusterOffset(FCursor);
    if (To > From)
        (void)::fallocate(FFd, 0, From, To - From);
}

bool TFiller::WriteTables() {
    for (int I = 0; I < G.FatCount; ++I)
        if (!PWrite(FFat.data(), G.FatBytes, G.FatOffset + I * G.FatBytes))
            return false;
    if (G.FatBits != 32)
        return true;
    quint32 Free = 0;
    for (quint32 C = 2; C < G.Clusters + 2; ++C)
        Free += G.FatEntry(FFat.data(), C) == 0;
    // The free-space record and its backup, where they carry their signatures.
    for (const qint64 At : {G.FsInfoOffset, G.BackupFsInfoOffset}) {
        uchar Info[512];
        if (At == 0 || !PRead(Info, sizeof Info, At))
            continue;
        if (qFromLittleEndian<quint32>(Info) != 0x41615252 ||
            qFromLittleEndian<quint32>(Info + 484) != 0x61417272)
            continue;
        qToLittleEndian<quint32>(Free, Info + 488);
        qToLittleEndian<quint32>(FCursor < G.Clusters + 2 ? FCursor : 0xFFFFFFFF, Info + 492);
        if (!PWrite(Info, sizeof Info, At))
            return false;
    }
    return true;
}

bool TFiller::Run(const QString &Image, const QString &Folder) {
    FFd = ::open(QFile::encodeName(Image).constData(), O_RDWR | O_CLOEXEC);
    if (FFd < 0)
        return Fail(QStringLiteral("the image could not be opened: %1")
                        .arg(QString::fromLocal8Bit(strerror(errno))));
    const off_t Size = ::lseek(FFd, 0, SEEK_END);
    uchar Boot[512];
    if (Size < 512 || !PRead(Boot, sizeof Boot, 0) || !ParseFatBootSector(Boot, Size, G, FErr))
        return Fail(QStringLiteral("the image holds no FAT file system: %1").arg(FErr));
    // A FAT12 entry is read as a 16-bit word: two spare bytes past the table.
    FFat.assign(size_t(G.FatBytes) + 2, 0);
    if (!PRead(FFat.data(), G.FatBytes, G.FatOffset))
        return false;
    if (G.FatBits == 32) {
        for (quint32 C = G.RootCluster, Steps = 0; !G.EndOfChain(C);
             C = G.FatEntry(FFat.data(), C)) {
            if (!G.ValidCluster(C) || ++Steps > 64)
                return Fail(QStringLiteral("the image's root folder is damaged"));
            QByteArray Cluster(qsizetype(G.ClusterBytes), '\0');
            if (!PRead(Cluster.data(), G.ClusterBytes, G.ClusterOffset(C)))
                return false;
            FRootBytes += Cluster;
        }
    } else {
        FRootBytes = QByteArray(qsizetype(G.RootBytes), '\0');
        if (!PRead(FRootBytes.data(), G.RootBytes, G.RootOffset))
            return false;
    }
    while (qint64(FRootUsed + 1) * EntrySize <= FRootBytes.size() &&
           FRootBytes[qsizetype(FRootUsed) * EntrySize] != '\0')
        ++FRootUsed;
    TNode Root;
    Root.Dir = true;
    if (!Scan(Folder, Root, 0) || !Allocate(Root, true))
        return false;
    ReserveDataClusters();
    return WriteDirectory(Root, 0, true) && WriteFiles(Root) && WriteTables();
}

} // namespace

bool FillFatImage(const QString &Image, const QString &Folder, bool &Full, QString &ErrStr,
                  IProgress *Yield) {
    Full = false;
    ErrStr.clear();
    TFiller Filler(Full, ErrStr, Yield);
    return Filler.Run(Image, Folder);
}

namespace {

// The volume label entry of a root folder, or an empty array.
QByteArray LabelEntry(const QByteArray &Root) {
    for (qsizetype At = 0; At + EntrySize <= Root.size(); At += EntrySize) {
        const uchar First = uchar(Root[At]), Attr = uchar(Root[At + 11]);
        if (First == 0x00)
            break;
        if (First != 0xE5 && (Attr & 0x3F) != AttrLongName && (Attr & 0x08))
            return Root.mid(At, EntrySize);
    }
    return {};
}

} // namespace

bool CopyEmptyFatImage(const QString &Template, const QString &Image, QString &ErrStr) {
    const int In = ::open(QFile::encodeName(Template).constData(), O_RDONLY | O_CLOEXEC);
    if (In < 0) {
        ErrStr = QStringLiteral("%1 could not be read.").arg(Template);
        return false;
    }
    const off_t Size = ::lseek(In, 0, SEEK_END);
    TFatGeometry G;
    QByteArray Reserved, Root;
    bool Ok = Size >= 512;
    if (Ok) {
        uchar Boot[512];
        Ok = ReadFileAt(In, reinterpret_cast<char *>(Boot), 512, 0) &&
             ParseFatBootSector(Boot, Size, G, ErrStr);
    }
    if (Ok) {
        // Boot sector, FAT32's free-space record and backup boot sector: kept as they are.
        Reserved = QByteArray(qsizetype(G.FatOffset), '\0');
        Root = QByteArray(qsizetype(G.FatBits == 32 ? G.ClusterBytes : G.RootBytes), '\0');
        Ok = ReadFileAt(In, Reserved.data(), Reserved.size(), 0) &&
             ReadFileAt(In, Root.data(), Root.size(),
                        G.FatBits == 32 ? G.ClusterOffset(G.RootCluster) : G.RootOffset);
    }
    // The first two table entries (media byte and the clean-shutdown bits) as the formatter set
    // them.
    QByteArray FatStart(qsizetype(G.FatBits == 12 ? 3 : G.FatBits == 16 ? 4 : 8), '\0');
    Ok = Ok && ReadFileAt(In, FatStart.data(), FatStart.size(), G.FatOffset);
    ::close(In);
    if (!Ok) {
        if (ErrStr.isEmpty())
            ErrStr = QStringLiteral("%1 could not be read.").arg(Template);
        return false;
    }
    const int Out =
        ::open(QFile::encodeName(Image).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Out < 0) {
        ErrStr = QStringLiteral("%1 could not be created: %2")
                     .arg(Image, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    std::vector<uchar> Fat(size_t(G.FatBytes) + 2, 0);
    std::memcpy(Fat.data(), FatStart.constData(), size_t(FatStart.size()));
    if (G.FatBits == 32)
        G.SetFatEntry(Fat.data(), G.RootCluster, 0x0FFFFFF8); // the end mark mkfs.fat writes
    // Only the start of a table is not zero: the rest of the file stays a hole, as the
    // formatter leaves it.
    const qint64 FatUsed = G.FatBits == 32 ? 4 * (qint64(G.RootCluster) + 1) : FatStart.size();
    QByteArray EmptyRoot(Root.size(), '\0');
    const QByteArray Label = LabelEntry(Root);
    EmptyRoot.replace(0, Label.size(), Label);
    if (G.FatBits == 32 && G.FsInfoOffset > 0) {
        // The free-space record of an empty file system: every cluster but the root's is free.
        for (const qint64 At : {G.FsInfoOffset, G.BackupFsInfoOffset}) {
            if (At == 0 || At + 512 > Reserved.size())
                continue;
            auto *Info = reinterpret_cast<uchar *>(Reserved.data() + At);
            if (qFromLittleEndian<quint32>(Info) == 0x41615252) {
                qToLittleEndian<quint32>(G.Clusters - 1, Info + 488);
                qToLittleEndian<quint32>(2, Info + 492);
            }
        }
    }
    Ok = ::ftruncate(Out, Size) == 0 && WriteFileAt(Out, Reserved.constData(), Reserved.size(), 0);
    for (int I = 0; Ok && I < G.FatCount; ++I)
        Ok = WriteFileAt(Out, reinterpret_cast<const char *>(Fat.data()), FatUsed,
                         G.FatOffset + I * G.FatBytes);
    Ok = Ok && WriteFileAt(Out, EmptyRoot.constData(), EmptyRoot.size(),
                           G.FatBits == 32 ? G.ClusterOffset(G.RootCluster) : G.RootOffset);
    Ok = ::close(Out) == 0 && Ok;
    if (!Ok) {
        ErrStr = QStringLiteral("%1 could not be written: %2")
                     .arg(Image, QString::fromLocal8Bit(strerror(errno)));
        ::unlink(QFile::encodeName(Image).constData());
    }
    return Ok;
}
