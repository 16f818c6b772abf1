// Reading card images straight from their files: every FAT type, long and short names, nested
// and fragmented files, against what mtools wrote; damaged images are errors, never a crash.
#include "media/FatImage.h"

#include "tests/media/MediaTestSupport.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// ASSERT_EQ can only be used in a function returning void, and a failure leaves this helper alone:
// the calling test is marked as failed but goes on.
void Mtools(const QString &Tool, const QStringList &Args) {
    QString Out;
    ASSERT_EQ(RunForTest(Tool, Args, &Out), 0) << Tool.toStdString() << ": " << Out.toStdString();
}

// Opens the image and reads each file into memory. A failed read throws away the files already
// collected, so damage gives an empty map. An image without files gives one too, so callers have
// to look at Err to tell them apart.
QMap<QString, QByteArray> ReadAll(const QString &Image, QString &Err) {
    TFatImage Fat;
    QMap<QString, QByteArray> Files;
    if (!Fat.Open(Image, Err))
        return Files;
    for (const TFatImage::TFile &F : Fat.Files()) {
        QByteArray Bytes;
        // The contents arrive in pieces through the callback, so they are appended and not
        // assigned.
        if (!Fat.Read(
                F, [&Bytes](const char *Data, qint64 Size) { Bytes.append(Data, Size); }, Err))
            return {};
        Files.insert(F.Path, Bytes);
    }
    return Files;
}

struct TFatCase {
    int Bits;
    int SizeKiB;
};

class FatImageRead : public testing::TestWithParam<TFatCase> {};

TEST_P(FatImageRead, EveryFileAsMtoolsWroteIt) {
    const TFatCase C = GetParam();
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    // mkfs.fat creates the file itself with -C and takes its size in KiB, which is why the cases
    // give the size in that unit.
    Mtools(QStringLiteral("mkfs.fat"),
           {QStringLiteral("-C"), QStringLiteral("-F"), QString::number(C.Bits),
            QStringLiteral("-n"), QStringLiteral("QV-64"), Image, QString::number(C.SizeKiB)});
    // One cluster of this image, for a file that fills exactly one.
    QFile Boot(Image);
    ASSERT_TRUE(Boot.open(QIODevice::ReadOnly));
    const QByteArray Sector = Boot.read(512);
    const auto *B = reinterpret_cast<const uchar *>(Sector.constData());
    // The boot sector holds the bytes per sector as a little-endian 16-bit number at offset 11 and
    // the sectors per cluster in the byte at offset 13. With 512 and 4 a cluster would have 2048
    // bytes.
    const int ClusterBytes = qFromLittleEndian<quint16>(B + 11) * B[13];

    // The sizes are chosen for the ends of cluster chains: EMPTY.BIN needs no cluster, ONE.CLU
    // ends exactly on a cluster boundary, and the others end within a cluster or run over many.
    const QMap<QString, QByteArray> Meant = {
        {QStringLiteral("SETUP.DAT"), Noise(100, 1)},
        {QStringLiteral("EMPTY.BIN"), {}},
        {QStringLiteral("ONE.CLU"), Noise(ClusterBytes, 2)},
        {QStringLiteral("VIDEO.ADS/C001.SZZ"), Noise(70000, 3)},
        {QStringLiteral("Long file name, mixed Case.wav"), Noise(3000, 4)},
        {QStringLiteral("A/B/C/DEEP.DAT"), Noise(5000, 5)},
    };
    const QString Src = Dir.filePath(QStringLiteral("src"));
    for (auto It = Meant.begin(); It != Meant.end(); ++It)
        WriteTestFile(Src + QLatin1Char('/') + It.key(), It.value());
    QStringList Args = {QStringLiteral("-s"), QStringLiteral("-i"), Image};
    // Only the top level is listed here; mcopy goes down into the folders because of -s.
    for (const QString &E : QDir(Src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        Args << Src + QLatin1Char('/') + E;
    Args << QStringLiteral("::/");
    Mtools(QStringLiteral("mcopy"), Args);
    // A fragmented file: it fills the hole a deleted file left, then continues past the others.
    WriteTestFile(Src + QStringLiteral("/GAP.BIN"), Noise(3 * ClusterBytes, 6));
    WriteTestFile(Src + QStringLiteral("/AFTER.BIN"), Noise(ClusterBytes, 7));
    Mtools(QStringLiteral("mcopy"), {QStringLiteral("-i"), Image, Src + QStringLiteral("/GAP.BIN"),
                                     Src + QStringLiteral("/AFTER.BIN"), QStringLiteral("::/")});
    Mtools(QStringLiteral("mdel"), {QStringLiteral("-i"), Image, QStringLiteral("::/GAP.BIN")});
    // Six full clusters and 17 bytes need seven clusters. The hole left by GAP.BIN has three and
    // AFTER.BIN lies behind it, so the file cannot fit there in one piece.
    const QByteArray Spread = Noise(6 * ClusterBytes + 17, 8);
    WriteTestFile(Src + QStringLiteral("/SPREAD.BIN"), Spread);
    Mtools(QStringLiteral("mcopy"), {QStringLiteral("-i"), Image,
                                     Src + QStringLiteral("/SPREAD.BIN"), QStringLiteral("::/")});

    // GAP.BIN is left out on purpose: a deleted file must not be listed.
    QMap<QString, QByteArray> Expected = Meant;
    Expected.insert(QStringLiteral("AFTER.BIN"), Noise(ClusterBytes, 7));
    Expected.insert(QStringLiteral("SPREAD.BIN"), Spread);
    QString Err;
    const QMap<QString, QByteArray> Read = ReadAll(Image, Err);
    EXPECT_TRUE(Err.isEmpty()) << Err.toStdString();
    // Both maps are sorted by path, so the order of the entries in the image's folders does not
    // matter.
    EXPECT_EQ(Read.keys(), Expected.keys());
    for (auto It = Expected.begin(); It != Expected.end(); ++It)
        EXPECT_TRUE(Read.value(It.key()) == It.value()) << It.key().toStdString();
    TFatImage Fat;
    ASSERT_TRUE(Fat.Open(Image, Err));
    EXPECT_EQ(Fat.Geometry().FatBits, C.Bits);

    // Parts of the fragmented file, read on their own: within a cluster, across clusters and
    // fragments, past the end (cut there), and nothing at the very end.
    const TFatImage::TFile *SpreadFile = nullptr;
    for (const TFatImage::TFile &F : Fat.Files())
        if (F.Path == QStringLiteral("SPREAD.BIN"))
            SpreadFile = &F;
    ASSERT_NE(SpreadFile, nullptr);
    // With clusters of 2048 bytes, the third part starts at 2043 and takes five bytes from each
    // side of the first boundary. The fourth starts three bytes into the third cluster and runs
    // for three clusters, past the end of the three-cluster hole. The fifth asks for 100 bytes
    // where 20 are left.
    const struct {
        qint64 From, Size;
    } Parts[] = {{0, Spread.size()},        {3, 10},
                 {ClusterBytes - 5, 10},    {2 * ClusterBytes + 3, 3 * ClusterBytes},
                 {Spread.size() - 20, 100}, {Spread.size(), 0}};
    for (const auto &P : Parts) {
        QByteArray Bytes;
        ASSERT_TRUE(Fat.ReadRange(
            *SpreadFile, P.From, P.Size,
            [&Bytes](const char *Data, qint64 Size) { Bytes.append(Data, Size); }, Err))
            << Err.toStdString();
        // QByteArray::mid also cuts at the end of the data, so it gives the expected bytes for the
        // parts that reach or pass it.
        EXPECT_TRUE(Bytes == Spread.mid(P.From, P.Size)) << P.From << " " << P.Size;
    }

    // Copied out in process, the card is the tree mcopy copies out: files, bytes, folders
    // (an empty one too) and modification times.
    Mtools(QStringLiteral("mmd"), {QStringLiteral("-i"), Image, QStringLiteral("::/NOTHING")});
    const QString Ours = Dir.filePath(QStringLiteral("ours")),
                  Theirs = Dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(Ours) && QDir().mkpath(Theirs));
    ASSERT_TRUE(CopyOutFatImage(Image, Ours, Err)) << Err.toStdString();
    // Without -m mcopy would give the copies the current time, and the comparison of modification
    // times would fail.
    Mtools(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-m"),
                                     QStringLiteral("-i"), Image, QStringLiteral("::/*"), Theirs});
    // Turns a folder into a map of text entries, so two trees can be compared path by path. A
    // folder is entered only as "dir", so its time is not compared. The digest is compared only
    // within this run.
    auto Tree = [](const QString &Root) {
        QMap<QString, QString> Entries; // relative path -> "dir" or size, time and a digest
        QDirIterator It(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QFileInfo Info(It.next());
            const QString Rel = QDir(Root).relativeFilePath(Info.filePath());
            Entries.insert(Rel, Info.isDir() ? QStringLiteral("dir")
                                             : QStringLiteral("%1 %2 %3")
                                                   .arg(Info.size())
                                                   .arg(Info.lastModified().toSecsSinceEpoch())
                                                   .arg(qHash(ReadTestFile(Info.filePath()))));
        }
        return Entries;
    };
    // From here to the end of the test the name Mtools means this map and hides the helper
    // function.
    const QMap<QString, QString> Mine = Tree(Ours), Mtools = Tree(Theirs);
    EXPECT_EQ(Mine.keys(), Mtools.keys());
    for (auto It = Mtools.begin(); It != Mtools.end(); ++It)
        EXPECT_EQ(Mine.value(It.key()).toStdString(), It.value().toStdString())
            << It.key().toStdString();
    EXPECT_TRUE(QFileInfo(Ours + QStringLiteral("/NOTHING")).isDir());
}

// The number of clusters decides the FAT type, so each type needs a fitting size. 40960 KiB are
// 81920 sectors of 512 bytes, which with one sector per cluster is above the 65525 clusters that
// FAT32 starts at.
INSTANTIATE_TEST_SUITE_P(Types, FatImageRead,
                         testing::Values(TFatCase{12, 2048}, TFatCase{16, 16384},
                                         TFatCase{32, 40960}));

// Damage that a reader must stop at: each case changes the image and names what must fail.
TEST(FatImageDamage, BrokenImagesAreErrors) {
    QTemporaryDir Dir;
    const QString Clean = Dir.filePath(QStringLiteral("clean.img"));
    Mtools(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), QStringLiteral("-F"),
                                        QStringLiteral("32"), Clean, QStringLiteral("40960")});
    // 20000 bytes make a chain of many clusters, 40 of them at 512 bytes each, so there are links
    // in the middle to damage.
    WriteTestFile(Dir.filePath(QStringLiteral("SUB/BIG.BIN")), Noise(20000, 9));
    Mtools(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-i"), Clean,
                                     Dir.filePath(QStringLiteral("SUB")), QStringLiteral("::/")});
    QFile CleanFile(Clean);
    ASSERT_TRUE(CleanFile.open(QIODevice::ReadOnly));
    const QByteArray Bytes = CleanFile.readAll();
    const auto *B = reinterpret_cast<const uchar *>(Bytes.constData());
    // The first FAT follows the reserved sectors: bytes per sector at offset 11 times their number
    // at offset 14. With 512 and 32 it would start at byte 16384.
    const qint64 FatAt =
        qint64(qFromLittleEndian<quint16>(B + 11)) * qFromLittleEndian<quint16>(B + 14);
    QString Err;
    TFatImage Fat;
    ASSERT_TRUE(Fat.Open(Clean, Err)) << Err.toStdString();
    ASSERT_EQ(Fat.Files().size(), 1);
    const quint32 Big = Fat.Files()[0].FirstCluster;
    // On FAT32 the root folder is an ordinary cluster chain, and offset 44 of the boot sector
    // holds its first cluster.
    const quint32 Root = qFromLittleEndian<quint32>(B + 44);

    // A FAT32 entry takes four bytes, so the entry of cluster 5 lies 20 bytes into the table. Only
    // the first FAT is changed, so the reader has to go by that copy for the damage to show.
    auto SetFat = [&](QByteArray &Image, quint32 Cluster, quint32 Value) {
        qToLittleEndian<quint32>(Value, Image.data() + FatAt + 4 * Cluster);
    };
    // OpenFails tells where the damage has to be noticed: true when opening the image fails, false
    // when the image opens and only reading the file fails.
    struct TDamage {
        const char *What;
        std::function<void(QByteArray &)> Change;
        bool OpenFails;
    };
    // The chain cases count on mcopy laying BIG.BIN in one run on the fresh image, so Big + 1 is
    // its second cluster. 0x0FFFFFFF marks the end of a chain. 0x0FFFFFF0 is below the end marks
    // and counts as a cluster number, far beyond this disk.
    const TDamage Cases[] = {
        {"no boot signature", [](QByteArray &I) { I[510] = 0; }, true},
        {"cut in half", [](QByteArray &I) { I.truncate(I.size() / 2); }, true},
        {"chain ends early", [&](QByteArray &I) { SetFat(I, Big + 1, 0x0FFFFFFF); }, false},
        {"chain loops", [&](QByteArray &I) { SetFat(I, Big + 1, Big); }, false},
        {"chain leaves the disk", [&](QByteArray &I) { SetFat(I, Big, 0x0FFFFFF0); }, false},
        {"folder is the root again",
         [&](QByteArray &I) {
             // The root's first entry past the label is the folder SUB.
             const qint64 RootAt =
                 FatAt +
                 2LL * qFromLittleEndian<quint32>(B + 36) * qFromLittleEndian<quint16>(B + 11) +
                 qint64(Root - 2) * B[13] * qFromLittleEndian<quint16>(B + 11);
             // RootAt skips the reserved sectors and two FATs, whose size is at offset 36, and
             // then Root - 2 clusters, because data clusters are numbered from 2. The loop looks
             // at the first 512 bytes, which are 16 entries of 32 bytes. A stored name has 11
             // bytes, padded with spaces.
             for (qint64 E = RootAt; E < RootAt + 512; E += 32)
                 if (I.mid(E, 11) == QByteArrayLiteral("SUB        ")) {
                     // A folder entry keeps its first cluster in two halves, the upper 16 bits at
                     // offset 20 and the lower at 26. With both set to the root, SUB contains
                     // itself, and a reader that follows folders without a check would never
                     // finish.
                     qToLittleEndian<quint16>(quint16(Root >> 16), I.data() + E + 20);
                     qToLittleEndian<quint16>(quint16(Root & 0xFFFF), I.data() + E + 26);
                 }
         },
         true},
    };
    for (const TDamage &D : Cases) {
        SCOPED_TRACE(D.What);
        // Each case starts from the undamaged bytes. The copy shares its data until the first
        // write and separates then, so Bytes, and B pointing into it, keep their values for the
        // next case.
        QByteArray Image = Bytes;
        D.Change(Image);
        const QString Path = Dir.filePath(QStringLiteral("damaged.img"));
        QFile Out(Path);
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Out.write(Image);
        // Closing writes out what is still buffered before the file is opened for reading.
        Out.close();
        Err.clear();
        const QMap<QString, QByteArray> Read = ReadAll(Path, Err);
        EXPECT_FALSE(Err.isEmpty());
        EXPECT_TRUE(Read.isEmpty());
        TFatImage Again;
        // Opening once more on its own separates the two kinds of failure, since ReadAll reports
        // both through Err.
        EXPECT_EQ(!Again.Open(Path, Err), D.OpenFails);
    }
}

// A long-name entry's sequence field holds up to 31, a name at most 20 parts: a first part
// claiming 31 is damage, and the file keeps its short name (read whole) instead of its long one.
TEST(FatImageDamage, LongNameSequencePastTwentyFallsBackToShortName) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    Mtools(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), QStringLiteral("-F"),
                                        QStringLiteral("12"), Image, QStringLiteral("2048")});
    const QByteArray Content = Noise(3000, 4);
    WriteTestFile(Dir.filePath(QStringLiteral("longname-file.bin")), Content);
    Mtools(QStringLiteral("mcopy"),
           {QStringLiteral("-i"), Image, Dir.filePath(QStringLiteral("longname-file.bin")),
            QStringLiteral("::/")});
    QFile File(Image);
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    QByteArray Bytes = File.readAll();
    qsizetype LongAt = -1;
    // Folder entries are 32 bytes long and aligned to that size. Attribute 0x0F at byte 11 marks a
    // part of a long name, and bit 0x40 of the first byte marks its last part, which is stored
    // first.
    for (qsizetype At = 0; At + 32 <= Bytes.size() && LongAt < 0; At += 32)
        if (uchar(Bytes[At + 11]) == 0x0F && (uchar(Bytes[At]) & 0x40))
            LongAt = At;
    ASSERT_GE(LongAt, 0);
    // 0x5F is 0x40 + 31. The 17 characters of this name need just two parts of up to 13 each, so
    // the sequence number no longer fits the parts that follow.
    Bytes[LongAt] = char(0x5F); // last part, sequence number 31
    // Reading left the position at the end of the file, so without going back the changed image
    // would be appended to the old one.
    File.seek(0);
    File.write(Bytes);
    File.close();

    QString Err;
    const QMap<QString, QByteArray> Read = ReadAll(Image, Err);
    EXPECT_TRUE(Err.isEmpty()) << Err.toStdString();
    ASSERT_EQ(Read.size(), 1);
    // The short name that mcopy stored beside the long one: the first six letters, a tilde and a
    // number.
    EXPECT_EQ(Read.firstKey(), QStringLiteral("LONGNA~1.BIN"));
    EXPECT_EQ(Read.first(), Content);
}

// A long name that holds a "/" would name a place outside the folder it is copied out to.
TEST(FatImageDamage, ANameWithASlashIsRefused) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    Mtools(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), QStringLiteral("-F"),
                                        QStringLiteral("16"), Image, QStringLiteral("16384")});
    WriteTestFile(Dir.filePath(QStringLiteral("Long escape name.txt")), Noise(100, 1));
    Mtools(QStringLiteral("mcopy"),
           {QStringLiteral("-i"), Image, Dir.filePath(QStringLiteral("Long escape name.txt")),
            QStringLiteral("::/")});
    QByteArray Bytes = ReadTestFile(Image);
    // Long names are stored as 16-bit characters, low byte first. The length is given because the
    // text contains zero bytes and would otherwise end at the first of them.
    const QByteArray Long("L\0o\0n\0g\0", 8);
    const qsizetype At = Bytes.indexOf(Long);
    ASSERT_GT(At, 0);
    // Two bytes on is the low byte of the second character, so "Long" becomes "L/ng". The checksum
    // in a long-name entry covers the short name only, so it still matches and the changed name
    // counts as valid.
    Bytes[At + 2] = '/';
    WriteTestFile(Image, Bytes);
    QString Err;
    TFatImage Fat;
    // Unlike the wrong sequence number above, this does not fall back to the short name: the whole
    // image is refused, and the message shows the name.
    EXPECT_FALSE(Fat.Open(Image, Err));
    EXPECT_NE(Err.indexOf(QStringLiteral("L/ng escape name.txt")), -1) << Err.toStdString();
    const QString Out = Dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(Out));
    EXPECT_FALSE(CopyOutFatImage(Image, Out, Err));
    // The copy has to fail before anything is written, so not even part of the tree is left in the
    // folder.
    EXPECT_TRUE(QDir(Out).isEmpty());
}

} // namespace
