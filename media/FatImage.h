#pragma once
// Read-only access to the files of a FAT card image (FAT12, FAT16 or FAT32, long names), straight
// from the image file: no tool is started. Card writes use it to read an image back after the
// commit, and a card image's files are copied out through it for the engines that read a card
// folder (imports, the drive selector's look at what a card holds), at the speed of a copy.
//
//     TFatImage Image;
//     if (!Image.Open(Path, Err)) ... Err says why (not FAT, truncated, broken directory)
//     for (const TFatImage::TFile &F : Image.Files())
//         if (!Image.Read(F, [&](const char *Data, qint64 Size) { ... }, Err)) ...
//
// Everything read from the image is checked against its bounds: a damaged image is an error,
// never a read outside the file or an endless cluster chain.
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// The layout of a FAT file system, read from its boot sector. Offsets are in bytes from the start
// of the image; clusters are numbered from 2 as in the allocation table.
struct TFatGeometry {
    int FatBits = 0; // 12, 16 or 32
    qint64 SectorBytes = 0, FatOffset = 0, FatBytes = 0, RootOffset = 0, RootBytes = 0;
    qint64 DataOffset = 0, ClusterBytes = 0;
    int FatCount = 0;
    quint32 Clusters = 0, RootCluster = 0;           // RootCluster: FAT32 only
    qint64 FsInfoOffset = 0, BackupFsInfoOffset = 0; // FAT32 only; 0 when there is none

    bool ValidCluster(quint32 Cluster) const { return Cluster >= 2 && Cluster < Clusters + 2; }
    qint64 ClusterOffset(quint32 Cluster) const {
        return DataOffset + qint64(Cluster - 2) * ClusterBytes;
    }
    bool EndOfChain(quint32 Entry) const {
        return Entry >= (FatBits == 12 ? 0xFF8u : FatBits == 16 ? 0xFFF8u : 0x0FFFFFF8u);
    }
    // Entry Cluster of an allocation table held in Fat (FatBytes long).
    quint32 FatEntry(const uchar *Fat, quint32 Cluster) const;
    void SetFatEntry(uchar *Fat, quint32 Cluster, quint32 Value) const;
};

// Reads the geometry from the first sector of an image of ImageSize bytes (Boot: at least 512
// bytes). False with ErrStr when it is not a FAT boot sector or does not fit the image.
bool ParseFatBootSector(const uchar *Boot, qint64 ImageSize, TFatGeometry &Geometry,
                        QString &ErrStr);

class TFatImage {
public:
    struct TFile {
        QString Path; // relative to the root, '/' separated, the long name where there is one
        qint64 Size = 0;
        quint32 FirstCluster = 0;
        quint16 Date = 0, Time = 0; // last written, as the directory entry holds them
    };

    // Maps the image and lists every file below the root (directories are walked, not listed).
    bool Open(const QString &Path, QString &ErrStr);
    const QList<TFile> &Files() const { return FFiles; }
    // Every folder below the root, parents before their children ("VIDEO.ADS", "A/B").
    const QStringList &Folders() const { return FFolders; }
    const TFatGeometry &Geometry() const { return FGeo; }
    // Hands the file's bytes to Sink in order, in pieces of at most 256 KiB. False with ErrStr when
    // its cluster chain is broken or ends before the file's size.
    bool Read(const TFile &File, const std::function<void(const char *, qint64)> &Sink,
              QString &ErrStr) const;
    // The same for Size bytes of the file from offset From on (cut to the file's end), so that
    // parts of one large file are read side by side. The read that reaches the file's end also
    // checks that its chain ends there.
    bool ReadRange(const TFile &File, qint64 From, qint64 Size,
                   const std::function<void(const char *, qint64)> &Sink, QString &ErrStr) const;

private:
    quint32 FatEntry(quint32 Cluster) const {
        return FGeo.FatEntry(FData + FGeo.FatOffset, Cluster);
    }
    // The bytes of a directory: the fixed root area of FAT12/16 (Cluster 0) or a cluster chain.
    bool DirectoryBytes(quint32 Cluster, QByteArray &Bytes, QString &ErrStr) const;
    bool Walk(quint32 Cluster, const QString &Prefix, int Depth, QString &ErrStr);

    QFile FFile;
    const uchar *FData = nullptr;
    qint64 FSize = 0;
    TFatGeometry FGeo;
    QList<TFile> FFiles;
    QStringList FFolders;
    QSet<quint32> FVisited; // first clusters of the folders walked
};

// Copies every file and folder of the FAT image Image into the existing, empty folder Folder,
// with the times the card gives them. False with ErrStr when the image cannot be read (its
// files are then only partly there).
bool CopyOutFatImage(const QString &Image, const QString &Folder, QString &ErrStr);
