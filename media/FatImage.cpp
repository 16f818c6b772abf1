#include "media/FatImage.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EntrySize = 32;
constexpr int MaxDepth = 32;
constexpr uchar AttrVolumeId = 0x08, AttrDirectory = 0x10, AttrLongName = 0x0F;

quint16 U16(const uchar *P) {
    return qFromLittleEndian<quint16>(P);
}
quint32 U32(const uchar *P) {
    return qFromLittleEndian<quint32>(P);
}

// The checksum of a short name that its long-name entries carry.
uchar ShortNameChecksum(const uchar *Name) {
    uchar Sum = 0;
    for (int I = 0; I < 11; ++I)
        Sum = uchar(((Sum & 1) ? 0x80 : 0) + (Sum >> 1) + Name[I]);
    return Sum;
}

// "NAME    EXT" as "NAME.EXT", lower-cased where the entry's case flags say so.
QString ShortName(const uchar *Entry) {
    auto Part = [](const uchar *From, int Length, bool Lower) {
        QByteArray Bytes(reinterpret_cast<const char *>(From), Length);
        if (!Bytes.isEmpty() && uchar(Bytes[0]) == 0x05)
            Bytes[0] = char(0xE5); // a name starting with 0xE5 is stored as 0x05
        QString S = QString::fromLatin1(Bytes).trimmed();
        return Lower ? S.toLower() : S;
    };
    const QString Base = Part(Entry, 8, Entry[12] & 0x08);
    const QString Ext = Part(Entry + 8, 3, Entry[12] & 0x10);
    return Ext.isEmpty() ? Base : Base + QLatin1Char('.') + Ext;
}

// A long name being gathered from its entries, which come last part first.
struct TLongName {
    // A long name has at most 255 characters: 20 entries of 13.
    static constexpr int MaxParts = 20;
    char16_t Chars[MaxParts * 13] = {};
    int Expected = 0; // the sequence number the next entry must carry; 0 when none is open
    int Parts = 0;
    uchar Checksum = 0;

    void Reset() { Expected = Parts = 0; }
    void Add(const uchar *Entry) {
        const int Order = Entry[0] & 0x1F;
        if (Entry[0] & 0x40) {
            Parts = Order;
            Expected = Order;
            Checksum = Entry[13];
        }
        // The sequence field holds up to 31; a number past the last part a name can have is
        // damage, and the name falls back to the short one.
        if (Order == 0 || Order > MaxParts || Order != Expected || Entry[13] != Checksum) {
            Reset();
            return;
        }
        static constexpr int Offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int I = 0; I < 13; ++I)
            Chars[(Order - 1) * 13 + I] = U16(Entry + Offsets[I]);
        --Expected;
    }
    // The name, when every part came and belongs to this short entry.
    QString Take(const uchar *ShortEntry) {
        QString Name;
        if (Parts > 0 && Expected == 0 && Checksum == ShortNameChecksum(ShortEntry)) {
            int Length = 0;
            while (Length < Parts * 13 && Chars[Length] != 0)
                ++Length;
            Name = QString::fromUtf16(Chars, Length);
        }
        Reset();
        return Name;
    }
};

} // namespace

quint32 TFatGeometry::FatEntry(const uchar *Fat, quint32 Cluster) const {
    switch (FatBits) {
    case 12: {
        const quint32 V = U16(Fat + Cluster + Cluster / 2);
        return (Cluster & 1) ? V >> 4 : V & 0x0FFF;
    }
    case 16:
        return U16(Fat + 2 * qint64(Cluster));
    default:
        return U32(Fat + 4 * qint64(Cluster)) & 0x0FFFFFFF;
    }
}

void TFatGeometry::SetFatEntry(uchar *Fat, quint32 Cluster, quint32 Value) const {
    switch (FatBits) {
    case 12: {
        uchar *P = Fat + Cluster + Cluster / 2;
        const quint16 Old = U16(P);
        const quint16 New = (Cluster & 1) ? quint16((Old & 0x000F) | (Value & 0x0FFF) << 4)
                                          : quint16((Old & 0xF000) | (Value & 0x0FFF));
        qToLittleEndian<quint16>(New, P);
        break;
    }
    case 16:
        qToLittleEndian<quint16>(quint16(Value), Fat + 2 * qint64(Cluster));
        break;
    default: // the top four bits are reserved and kept
        qToLittleEndian<quint32>((U32(Fat + 4 * qint64(Cluster)) & 0xF0000000) |
                                     (Value & 0x0FFFFFFF),
                                 Fat + 4 * qint64(Cluster));
        break;
    }
}

bool ParseFatBootSector(const uchar *Boot, qint64 ImageSize, TFatGeometry &G, QString &ErrStr) {
    G = {};
    if (ImageSize < 512 || Boot[510] != 0x55 || Boot[511] != 0xAA) {
        ErrStr = QStringLiteral("no boot sector");
        return false;
    }
    const qint64 SectorBytes = U16(Boot + 11);
    const qint64 SectorsPerCluster = Boot[13];
    const qint64 Reserved = U16(Boot + 14);
    const qint64 Fats = Boot[16];
    const qint64 RootEntries = U16(Boot + 17);
    const qint64 FatSectors = U16(Boot + 22) ? U16(Boot + 22) : U32(Boot + 36);
    const qint64 Sectors = U16(Boot + 19) ? U16(Boot + 19) : U32(Boot + 32);
    const bool PowerOfTwo = SectorsPerCluster && !(SectorsPerCluster & (SectorsPerCluster - 1));
    if (SectorBytes < 512 || SectorBytes > 4096 || (SectorBytes & (SectorBytes - 1)) ||
        !PowerOfTwo || Reserved == 0 || Fats == 0 || FatSectors == 0) {
        ErrStr = QStringLiteral("the boot sector's geometry is not valid");
        return false;
    }
    const qint64 RootSectors = (RootEntries * EntrySize + SectorBytes - 1) / SectorBytes;
    const qint64 DataStart = Reserved + Fats * FatSectors + RootSectors;
    if (Sectors <= DataStart || Sectors * SectorBytes > ImageSize) {
        ErrStr = QStringLiteral("the file system is larger than the image");
        return false;
    }
    const qint64 Clusters = (Sectors - DataStart) / SectorsPerCluster;
    // FAT32 keeps its table size in the 32-bit field, as Linux and mtools tell it; the others by
    // their cluster count.
    G.FatBits = U16(Boot + 22) == 0 ? 32 : Clusters < 4085 ? 12 : 16;
    G.SectorBytes = SectorBytes;
    G.Clusters = quint32(Clusters);
    G.ClusterBytes = SectorsPerCluster * SectorBytes;
    G.FatCount = int(Fats);
    G.FatOffset = Reserved * SectorBytes;
    G.FatBytes = FatSectors * SectorBytes;
    G.RootOffset = (Reserved + Fats * FatSectors) * SectorBytes;
    G.RootBytes = RootSectors * SectorBytes;
    G.DataOffset = DataStart * SectorBytes;
    // (A FAT12 entry is read as a 16-bit word: its last one may reach a byte past the table,
    // which is still inside the image, the root folder or data following it.)
    if (G.FatBytes * 8 < (Clusters + 2) * G.FatBits) {
        ErrStr = QStringLiteral("the allocation table is too small for the clusters");
        return false;
    }
    if (G.FatBits == 32) {
        G.RootCluster = U32(Boot + 44) & 0x0FFFFFFF;
        if (!G.ValidCluster(G.RootCluster)) {
            ErrStr = QStringLiteral("the root directory's cluster is outside the file system");
            return false;
        }
        const qint64 Info = U16(Boot + 48), Backup = U16(Boot + 50);
        if (Info > 0 && Info < Reserved)
            G.FsInfoOffset = Info * SectorBytes;
        if (Backup > 0 && Backup + Info < Reserved && Backup != 0xFFFF)
            G.BackupFsInfoOffset = (Backup + Info) * SectorBytes;
    } else if (G.RootBytes == 0) {
        ErrStr = QStringLiteral("there is no root directory");
        return false;
    }
    return true;
}

bool TFatImage::Open(const QString &Path, QString &ErrStr) {
    FFiles.clear();
    FFolders.clear();
    FVisited.clear();
    FFile.setFileName(Path);
    if (!FFile.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("%1 could not be read: %2").arg(Path, FFile.errorString());
        return false;
    }
    FSize = FFile.size();
    FData = FSize > 0 ? FFile.map(0, FSize) : nullptr;
    if (!FData) {
        ErrStr = QStringLiteral("%1 could not be read: %2").arg(Path, FFile.errorString());
        return false;
    }
    if (!ParseFatBootSector(FData, FSize, FGeo, ErrStr)) {
        ErrStr = QStringLiteral("%1 holds no readable FAT file system: %2").arg(Path, ErrStr);
        return false;
    }
    if (FGeo.FatBits == 32)
        FVisited.insert(FGeo.RootCluster);
    if (!Walk(FGeo.FatBits == 32 ? FGeo.RootCluster : 0, QString(), 0, ErrStr)) {
        ErrStr = QStringLiteral("The directories of %1 are damaged: %2").arg(Path, ErrStr);
        return false;
    }
    return true;
}

bool TFatImage::DirectoryBytes(quint32 Cluster, QByteArray &Bytes, QString &ErrStr) const {
    if (Cluster == 0) {
        Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(FData + FGeo.RootOffset),
                                        int(FGeo.RootBytes));
        return true;
    }
    Bytes.clear();
    // A directory holds at most 65536 entries; a longer chain is a loop.
    const qint64 Limit = qint64(65536) * EntrySize;
    for (quint32 C = Cluster; !FGeo.EndOfChain(C); C = FatEntry(C)) {
        if (!FGeo.ValidCluster(C) || Bytes.size() > Limit) {
            ErrStr = QStringLiteral("a directory's cluster chain is broken");
            return false;
        }
        Bytes.append(reinterpret_cast<const char *>(FData + FGeo.ClusterOffset(C)),
                     int(FGeo.ClusterBytes));
    }
    return true;
}

bool TFatImage::Walk(quint32 Cluster, const QString &Prefix, int Depth, QString &ErrStr) {
    if (Depth > MaxDepth) {
        ErrStr = QStringLiteral("the directories are nested too deep");
        return false;
    }
    QByteArray Bytes;
    if (!DirectoryBytes(Cluster, Bytes, ErrStr))
        return false;
    TLongName Long;
    const auto *Entries = reinterpret_cast<const uchar *>(Bytes.constData());
    for (qsizetype At = 0; At + EntrySize <= Bytes.size(); At += EntrySize) {
        const uchar *E = Entries + At;
        if (E[0] == 0x00)
            break;
        if (E[0] == 0xE5) {
            Long.Reset();
            continue;
        }
        const uchar Attr = E[11];
        if ((Attr & 0x3F) == AttrLongName) {
            Long.Add(E);
            continue;
        }
        QString Name = Long.Take(E);
        if (Attr & AttrVolumeId)
            continue;
        if (Name.isEmpty())
            Name = ShortName(E);
        if (Name == QStringLiteral(".") || Name == QStringLiteral("..") || Name.isEmpty())
            continue;
        // A name is one path component; a damaged or hostile entry must not name another place.
        if (Name.contains(QLatin1Char('/')) || Name.contains(QChar(0))) {
            ErrStr = QStringLiteral("the name %1 in %2 is not a valid file name")
                         .arg(Name, Prefix.isEmpty() ? QStringLiteral("/") : Prefix);
            return false;
        }
        const quint32 First = quint32(U16(E + 20)) << 16 | U16(E + 26);
        const QString Path = Prefix + Name;
        if (Attr & AttrDirectory) {
            // A folder met twice would be walked forever (or once per path to it).
            if (!FGeo.ValidCluster(First) || FVisited.contains(First)) {
                ErrStr = QStringLiteral("the folder %1 is not a folder of its own").arg(Path);
                return false;
            }
            FVisited.insert(First);
            FFolders.append(Path);
            if (!Walk(First, Path + QLatin1Char('/'), Depth + 1, ErrStr))
                return false;
            continue;
        }
        FFiles.append(TFile{Path, qint64(U32(E + 28)), First, U16(E + 24), U16(E + 22)});
    }
    return true;
}

bool TFatImage::Read(const TFile &File, const std::function<void(const char *, qint64)> &Sink,
                     QString &ErrStr) const {
    return ReadRange(File, 0, File.Size, Sink, ErrStr);
}

bool TFatImage::ReadRange(const TFile &File, qint64 From, qint64 Size,
                          const std::function<void(const char *, qint64)> &Sink,
                          QString &ErrStr) const {
    From = std::clamp<qint64>(From, 0, File.Size);
    const qint64 To = std::min(File.Size, From + std::max<qint64>(Size, 0));
    qint64 Left = File.Size, At = 0; // At: the file offset of the run below
    quint32 C = File.FirstCluster;
    // Each step follows one link, so a chain longer than the table has a loop.
    quint32 Steps = 0;
    while (Left > 0 && At < To) {
        if (!FGeo.ValidCluster(C) || ++Steps > FGeo.Clusters) {
            ErrStr = QStringLiteral("%1: its cluster chain ends before its %2 bytes")
                         .arg(File.Path)
                         .arg(File.Size);
            return false;
        }
        // Consecutive clusters are handed over in one piece.
        const quint32 RunStart = C;
        qint64 Run = std::min(Left, FGeo.ClusterBytes);
        Left -= Run;
        quint32 Next = FatEntry(C);
        while (Left > 0 && Next == C + 1 && FGeo.ValidCluster(Next) && Steps < FGeo.Clusters) {
            C = Next;
            ++Steps;
            const qint64 Part = std::min(Left, FGeo.ClusterBytes);
            Run += Part;
            Left -= Part;
            Next = FatEntry(C);
        }
        // Read in pieces rather than through the mapping: a page fault per 4 KiB costs more
        // than the copy, and the buffer is each thread's own.
        thread_local std::vector<char> Buffer(size_t(256) << 10);
        const qint64 First = std::max(From, At) - At, Last = std::min(To, At + Run) - At;
        for (qint64 Done = First; Done < Last;) {
            const qint64 Piece = std::min<qint64>(Last - Done, qint64(Buffer.size()));
            const ssize_t Got = ::pread(FFile.handle(), Buffer.data(), size_t(Piece),
                                        FGeo.ClusterOffset(RunStart) + Done);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got <= 0) {
                ErrStr = QStringLiteral("%1 could not be read from the image.").arg(File.Path);
                return false;
            }
            Sink(Buffer.data(), Got);
            Done += Got;
        }
        At += Run;
        C = Next;
    }
    // The last cluster must end the chain: one that goes on (a loop back into the file, or
    // clusters of another) means the file is not what its entry says. Checked by the read that
    // reaches the end of the file.
    if (To == File.Size && File.Size > 0 && !FGeo.EndOfChain(C)) {
        ErrStr = QStringLiteral("%1: its cluster chain goes on past its %2 bytes")
                     .arg(File.Path)
                     .arg(File.Size);
        return false;
    }
    return true;
}

namespace {

// The local time a directory entry's date and time words stand for; invalid when unset.
QDateTime EntryTime(quint16 Date, quint16 Time) {
    const QDate D(1980 + (Date >> 9), (Date >> 5) & 0x0F, Date & 0x1F);
    const QTime T(Time >> 11, (Time >> 5) & 0x3F, (Time & 0x1F) * 2);
    return D.isValid() && T.isValid() ? QDateTime(D, T) : QDateTime();
}

} // namespace

bool CopyOutFatImage(const QString &Image, const QString &Folder, QString &ErrStr) {
    TFatImage Card;
    if (!Card.Open(Image, ErrStr))
        return false;
    const QDir Root(Folder);
    for (const QString &Sub : Card.Folders())
        if (!Root.mkpath(Sub)) {
            ErrStr = QStringLiteral("The folder %1 could not be made.").arg(Root.filePath(Sub));
            return false;
        }
    for (const TFatImage::TFile &F : Card.Files()) {
        QFile Out(Root.filePath(F.Path));
        if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ErrStr = QStringLiteral("%1 could not be written: %2")
                         .arg(Out.fileName(), Out.errorString());
            return false;
        }
        bool Written = true;
        if (!Card.Read(
                F,
                [&](const char *Data, qint64 Size) {
                    Written = Written && Out.write(Data, Size) == Size;
                },
                ErrStr))
            return false;
        if (!Written) {
            ErrStr = QStringLiteral("%1 could not be written: %2")
                         .arg(Out.fileName(), Out.errorString());
            return false;
        }
        // Written out first: a write at close would set the time anew.
        if (!Out.flush()) {
            ErrStr = QStringLiteral("%1 could not be written: %2")
                         .arg(Out.fileName(), Out.errorString());
            return false;
        }
        if (const QDateTime When = EntryTime(F.Date, F.Time); When.isValid())
            Out.setFileTime(When, QFileDevice::FileModificationTime);
    }
    return true;
}
