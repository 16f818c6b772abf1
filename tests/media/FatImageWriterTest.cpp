// Filling fresh FAT images from a folder: mtools and fsck.fat must read back exactly the folder,
// long names and their short aliases included, on every FAT type; what a card cannot hold is
// refused with the file named.
#include "media/FatImageWriter.h"

#include "media/FatImage.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/TestFolders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every file below Root by relative path.
QMap<QString, QByteArray> Tree(const QString &Root) {
    // QMap keeps its keys sorted, so two trees can be compared whatever order their folders were
    // walked in.
    QMap<QString, QByteArray> Files;
    // Without QDir::Hidden a name such as .hidden would be skipped on Linux. Only files are
    // collected, so a folder with nothing in it leaves no trace in the map.
    QDirIterator It(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly));
        Files.insert(QDir(Root).relativeFilePath(Path), F.readAll());
    }
    return Files;
}

// The size goes to mkfs.fat as its block count, in units of 1024 bytes. The image is card.img in
// Dir on every call, so a second call with the same Dir replaces the first image unless that was
// renamed. A failing formatter marks the test as failed, but the path is still returned.
QString Mkfs(const QString &Dir, int Bits, int SizeKiB, const QStringList &Extra = {}) {
    const QString Image = Dir + QStringLiteral("/card.img");
    // With -C, mkfs.fat creates the file itself and refuses one that already exists.
    QFile::remove(Image);
    QString Out;
    EXPECT_EQ(
        RunForTest(QStringLiteral("mkfs.fat"),
                   QStringList{QStringLiteral("-C"), QStringLiteral("-F"), QString::number(Bits),
                               QStringLiteral("-n"), QStringLiteral("QV-64")} +
                       Extra + QStringList{Image, QString::number(SizeKiB)},
                   &Out),
        0)
        << Out.toStdString();
    return Image;
}

// The size has to suit the FAT type, which is a matter of cluster count: FAT32 needs at least
// 65525 clusters. 40960 KiB is 81920 sectors of 512 bytes, which is enough only with clusters of
// one sector.
struct TWriteCase {
    int Bits;
    int SizeKiB;
};

class FatImageFill : public testing::TestWithParam<TWriteCase> {};

TEST_P(FatImageFill, MtoolsAndFsckReadBackTheFolder) {
    // The body runs once for each case in the INSTANTIATE_TEST_SUITE_P list below.
    const TWriteCase C = GetParam();
    // mtools turns long names into the locale's characters.
    qputenv("LC_ALL", "C.UTF-8");
    QTemporaryDir Dir;
    const QString Src = Dir.filePath(QStringLiteral("src"));
    // Keys are paths relative to the source folder, in the same form Tree returns, so the map
    // serves both to write the files and to check what comes back.
    QMap<QString, QByteArray> Meant = {
        {QStringLiteral("SETUP.DAT"), Noise(100, 1)},
        {QStringLiteral("EMPTY.BIN"), {}},
        {QStringLiteral("VIDEO.ADS/C001.SZZ"), Noise(70000, 3)},
        {QStringLiteral("PROFILE_Bench Tower.ZIP"), Noise(9000, 4)},
        {QStringLiteral("lower.txt"), Noise(10, 5)},
        {QStringLiteral("Ünïcode name ✓.wav"), Noise(2000, 6)},
        // An exact short name equal to the alias the next long name would get first.
        {QStringLiteral("LONGFI~1.WAV"), Noise(20, 7)},
        {QStringLiteral("Long file name.wav"), Noise(30, 8)},
        {QStringLiteral("Long file name 2.wav"), Noise(40, 9)},
        {QStringLiteral("A/B/C/DEEP.DAT"), Noise(5000, 10)},
        // Copied in more than one piece.
        {QStringLiteral("VIDEO.FLR/BIG.SZZ"), Noise(1300000, 13)},
        {QStringLiteral("no extension"), Noise(1, 11)},
        {QStringLiteral(".hidden"), Noise(2, 12)},
    };
    // A folder of more entries than one cluster of directory holds.
    for (int I = 0; I < 40; ++I)
        Meant.insert(QStringLiteral("MANY/A long name number %1.SZZ").arg(I), Noise(600, 100 + I));
    for (auto It = Meant.begin(); It != Meant.end(); ++It)
        WriteTestFile(Src + QLatin1Char('/') + It.key(), It.value());

    const QString Image = Mkfs(Dir.path(), C.Bits, C.SizeKiB);
    // Starts as true, so the check after the call shows that a successful fill sets it to false.
    bool Full = true;
    QString Err;
    ASSERT_TRUE(FillFatImage(Image, Src, Full, Err)) << Err.toStdString();
    EXPECT_FALSE(Full);

    QString Report;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report.toStdString();
    EXPECT_EQ(MlabelOf(Image), QStringLiteral("QV-64"));
    const QString Out = Dir.filePath(QStringLiteral("out"));
    QDir().mkpath(Out);
    QString Copy;
    ASSERT_EQ(RunForTest(QStringLiteral("mcopy"),
                         {QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-i"), Image,
                          QStringLiteral("::/*"), Out + QLatin1Char('/')},
                         &Copy),
              0)
        << Copy.toStdString();
    const QMap<QString, QByteArray> Read = Tree(Out);
    // The names must be compared as well as the contents: Read.value() gives an empty array for a
    // missing key, so a lost EMPTY.BIN would pass the loop below.
    EXPECT_EQ(Read.keys(), Meant.keys());
    for (auto It = Meant.begin(); It != Meant.end(); ++It)
        EXPECT_TRUE(Read.value(It.key()) == It.value()) << It.key().toStdString();
    // The short names devices read stay as they are.
    QString Listing;
    // mdir pads the base name to eight characters and puts a space before the extension, so
    // SETUP.DAT shows as SETUP, four spaces, DAT.
    RunForTest(QStringLiteral("mdir"), {QStringLiteral("-i"), Image, QStringLiteral("::/")},
               &Listing);
    EXPECT_TRUE(Listing.contains(QStringLiteral("SETUP    DAT"))) << Listing.toStdString();
    // Both long names shorten to LONGFI~ and a number. LONGFI~1.WAV is a real file in the same
    // folder, so the aliases have to step past 1.
    EXPECT_TRUE(Listing.contains(QStringLiteral("LONGFI~2 WAV"))) << Listing.toStdString();
    // A name that is 8.3 but for its case keeps it as its short name.
    EXPECT_TRUE(Listing.contains(QStringLiteral("LOWER    TXT"))) << Listing.toStdString();
    EXPECT_FALSE(Listing.contains(QStringLiteral("LOWER~1"))) << Listing.toStdString();
}

// Emptying a used image gives, byte for byte, what the formatter makes with its parameters (but
// for the time the formatter stamps on the label entry), and it can be filled again.
TEST_P(FatImageFill, EmptiedImageIsTheFormattersImage) {
    const TWriteCase C = GetParam();
    QTemporaryDir Dir;
    // A fixed volume ID. Left to itself mkfs.fat picks one from the clock, and the two images
    // compared below would differ in it.
    const QStringList Params = {QStringLiteral("-i"), QStringLiteral("1234ABCD")};
    const QString Used = Dir.filePath(QStringLiteral("used.img"));
    // Moved aside because the later Mkfs call for Fresh writes to the same card.img.
    QFile::rename(Mkfs(Dir.path(), C.Bits, C.SizeKiB, Params), Used);
    const QString Src = Dir.filePath(QStringLiteral("src"));
    // Together with ROOT.DAT this leaves entries in the root, a subfolder, FAT chains and file
    // data, all of which the emptied copy must be rid of.
    for (int I = 0; I < 30; ++I)
        WriteTestFile(Src + QStringLiteral("/SUB/A long file name %1.BIN").arg(I),
                      Noise(900, quint32(I)));
    WriteTestFile(Src + QStringLiteral("/ROOT.DAT"), Noise(5000, 99));
    bool Full = false;
    QString Err;
    ASSERT_TRUE(FillFatImage(Used, Src, Full, Err)) << Err.toStdString();

    const QString Emptied = Dir.filePath(QStringLiteral("emptied.img"));
    ASSERT_TRUE(CopyEmptyFatImage(Used, Emptied, Err)) << Err.toStdString();
    const QString Fresh = Mkfs(Dir.path(), C.Bits, C.SizeKiB, Params);
    // Blanks the time stamps of the label entry. The pattern is the name padded to 11 bytes
    // followed by attribute 0x08, which marks a volume label. The copy of the label in the boot
    // sector is followed by the file system type instead, so it stays in the comparison.
    auto Masked = [](const QString &Image) {
        QFile F(Image);
        EXPECT_TRUE(F.open(QIODevice::ReadOnly));
        QByteArray Bytes = F.readAll();
        const QByteArray Label = QByteArrayLiteral("QV-64      \x08");
        // Bytes 12 to 25 of the 32-byte entry are blanked: the creation, access and write stamps,
        // with the high cluster word between them. The low cluster word at 26 and the size at 28
        // are still compared. The length does not change, so later offsets stay valid.
        for (qsizetype At = Bytes.indexOf(Label); At >= 0; At = Bytes.indexOf(Label, At + 1))
            Bytes.replace(At + 12, 14, QByteArray(14, '\0'));
        return Bytes;
    };
    const QByteArray A = Masked(Emptied), B = Masked(Fresh);
    // The sizes must match before the loop below, which checks only A's length while indexing both
    // arrays.
    ASSERT_EQ(A.size(), B.size());
    // Finding the first differing offset gives a short message, where comparing the arrays
    // directly would print the contents of whole images.
    qsizetype First = 0;
    while (First < A.size() && A[First] == B[First])
        ++First;
    EXPECT_EQ(First, A.size()) << "first difference at byte " << First;
    QString Report;
    EXPECT_TRUE(FsckClean(Emptied, &Report)) << Report.toStdString();
    // Comes after the comparison, since filling changes the image.
    ASSERT_TRUE(FillFatImage(Emptied, Src, Full, Err)) << Err.toStdString();
    EXPECT_TRUE(FsckClean(Emptied, &Report)) << Report.toStdString();
    // Not a FAT file system: refused, nothing made.
    const QString Junk = Dir.filePath(QStringLiteral("junk.img"));
    WriteTestFile(Junk, Noise(70000, 5));
    EXPECT_FALSE(CopyEmptyFatImage(Junk, Dir.filePath(QStringLiteral("none.img")), Err));
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("none.img"))));
}

INSTANTIATE_TEST_SUITE_P(Types, FatImageFill,
                         testing::Values(TWriteCase{12, 2048}, TWriteCase{16, 16384},
                                         TWriteCase{32, 40960}));

// Each entry carries its file's last-written time in local time, as a copy onto the card would;
// years before 1980 (before 1970 too) become 1 January 1980. A link stands for the file it links
// to, and is dated by itself (a staging folder links what it would otherwise copy at that moment).
TEST(FatImageFillTimes, EntriesCarryTheLocalTimeAndALinkItsOwn) {
    QTemporaryDir Dir;
    const QString Src = Dir.filePath(QStringLiteral("src"));
    const QString Elsewhere = Dir.filePath(QStringLiteral("source.png"));
    WriteTestFile(Elsewhere, Noise(5000, 1));
    const QDateTime Summer(QDate(2030, 6, 15), QTime(13, 45, 37));
    const QDateTime Winter(QDate(2024, 1, 2), QTime(3, 4, 6));
    const QDateTime Old(QDate(1975, 5, 5), QTime(12, 0, 0));
    // Its count of seconds since 1970 is negative, a case OLD.DAT from 1975 does not cover.
    const QDateTime BeforeTheEpoch(QDate(1969, 7, 20), QTime(20, 17, 0));
    const QDateTime LinkMade(QDate(2026, 3, 4), QTime(5, 6, 8));
    const struct {
        QString Name;
        QDateTime When;
    } Files[] = {{QStringLiteral("SUMMER.DAT"), Summer},
                 {QStringLiteral("WINTER.DAT"), Winter},
                 {QStringLiteral("OLD.DAT"), Old},
                 {QStringLiteral("MOON.DAT"), BeforeTheEpoch}};
    for (const auto &F : Files) {
        WriteTestFile(Src + QLatin1Char('/') + F.Name, Noise(100, 2));
        QFile File(Src + QLatin1Char('/') + F.Name);
        // setFileTime works only on an open file. The stamp is set after the contents are written,
        // since writing would renew it.
        ASSERT_TRUE(File.open(QIODevice::ReadWrite));
        ASSERT_TRUE(File.setFileTime(F.When, QFileDevice::FileModificationTime));
    }
    QFile Source(Elsewhere);
    ASSERT_TRUE(Source.open(QIODevice::ReadWrite));
    // The target gets another date than the link, so taking the target's date by mistake would
    // show.
    ASSERT_TRUE(Source.setFileTime(Winter, QFileDevice::FileModificationTime));
    Source.close();
    const QString Link = Src + QStringLiteral("/LINKED.PNG");
    ASSERT_TRUE(QFile::link(Elsewhere, Link));
    // The first element is the access time, the second the modification time.
    const timespec LinkTimes[2] = {{LinkMade.toSecsSinceEpoch(), 0},
                                   {LinkMade.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(Link).constData(), LinkTimes, AT_SYMLINK_NOFOLLOW),
        0);

    const QString Image = Mkfs(Dir.path(), 16, 16384);
    bool Full = false;
    QString Err;
    ASSERT_TRUE(FillFatImage(Image, Src, Full, Err)) << Err.toStdString();
    TFatImage Fat;
    ASSERT_TRUE(Fat.Open(Image, Err)) << Err.toStdString();
    // Packs a time as a FAT entry does: years since 1980, month and day in one word; hours,
    // minutes and two-second units in the other. Summer gives 50 << 9 | 6 << 5 | 15 = 25807 and 13
    // << 11 | 45 << 5 | 18 = 28082, its 37 seconds rounding down to 36.
    const auto Words = [](const QDateTime &When) {
        const QDateTime T = When.toLocalTime();
        return std::pair<int, int>(
            (T.date().year() - 1980) << 9 | T.date().month() << 5 | T.date().day(),
            T.time().hour() << 11 | T.time().minute() << 5 | T.time().second() / 2);
    };
    const QMap<QString, std::pair<int, int>> Expected = {
        {QStringLiteral("SUMMER.DAT"), Words(Summer)},
        {QStringLiteral("WINTER.DAT"), Words(Winter)},
        {QStringLiteral("OLD.DAT"), {1 << 5 | 1, 0}},
        {QStringLiteral("MOON.DAT"), {1 << 5 | 1, 0}},
        {QStringLiteral("LINKED.PNG"), Words(LinkMade)}};
    QMap<QString, std::pair<int, int>> Read;
    for (const TFatImage::TFile &F : Fat.Files()) {
        Read.insert(F.Path, {F.Date, F.Time});
        if (F.Path == QStringLiteral("LINKED.PNG")) {
            QByteArray Bytes;
            ASSERT_TRUE(Fat.Read(
                F, [&Bytes](const char *Data, qint64 Size) { Bytes.append(Data, Size); }, Err));
            EXPECT_TRUE(Bytes == Noise(5000, 1));
        }
    }
    // Comparing whole maps also catches a missing or an extra entry.
    EXPECT_EQ(Read, Expected);
}

TEST(FatImageFillRefusals, WhatACardCannotHoldIsNamed) {
    struct TCase {
        const char *What;
        QStringList Files;
        int Bits;
        QStringList MkfsExtra;
        int SizeKiB;
        // Expected value of the flag that tells a full image from other refusals. It also makes
        // the files 2 MiB instead of one byte.
        bool Full;
        // Text the error must contain; when empty, the error only has to be non-empty.
        QString Named;
    };
    // In "root full" the volume label takes one of the 16 root entries, so 16 files need 17. In
    // "image full" a 2 MiB file meets a 1 MiB image. The case twins can exist side by side only on
    // a case-sensitive host file system.
    const TCase Cases[] = {
        {"colon", {QStringLiteral("a:b.txt")}, 16, {}, 16384, false, QStringLiteral("a:b.txt")},
        {"case twins",
         {QStringLiteral("Tower.PNG"), QStringLiteral("TOWER.png")},
         16,
         {},
         16384,
         false,
         QStringLiteral("differs only in case")},
        {"root full",
         {QStringLiteral("F1.BIN"), QStringLiteral("F2.BIN"), QStringLiteral("F3.BIN"),
          QStringLiteral("F4.BIN"), QStringLiteral("F5.BIN"), QStringLiteral("F6.BIN"),
          QStringLiteral("F7.BIN"), QStringLiteral("F8.BIN"), QStringLiteral("F9.BIN"),
          QStringLiteral("F10.BIN"), QStringLiteral("F11.BIN"), QStringLiteral("F12.BIN"),
          QStringLiteral("F13.BIN"), QStringLiteral("F14.BIN"), QStringLiteral("F15.BIN"),
          QStringLiteral("F16.BIN")},
         12,
         {QStringLiteral("-r"), QStringLiteral("16")},
         2048,
         false,
         QStringLiteral("no more than 16 entries")},
        {"image full", {QStringLiteral("BIG.BIN")}, 12, {}, 1024, true, QString()},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.What);
        QTemporaryDir Dir;
        const QString Src = Dir.filePath(QStringLiteral("src"));
        QDir().mkpath(Src);
        for (const QString &F : Case.Files)
            WriteTestFile(Src + QLatin1Char('/') + F,
                          Case.Full ? Noise(2 * 1024 * 1024, 1) : QByteArray("x"));
        const QString Image = Mkfs(Dir.path(), Case.Bits, Case.SizeKiB, Case.MkfsExtra);
        bool Full = false;
        QString Err;
        EXPECT_FALSE(FillFatImage(Image, Src, Full, Err));
        EXPECT_EQ(Full, Case.Full);
        EXPECT_FALSE(Err.isEmpty());
        if (!Case.Named.isEmpty()) {
            EXPECT_TRUE(Err.contains(Case.Named)) << Err.toStdString();
        }
    }
}

} // namespace
