// Card volumes on real FAT image files: formatting, writing through the root folder, reading back,
// and everything that must be refused without touching the card.
#include "media/CardVolume.h"

#include "common/FileLock.h"
#include "media/CardImages.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/TestFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray HashOf(const QString &File) {
    QFile F(File);
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    if (F.open(QIODevice::ReadOnly))
        Hash.addData(&F);
    return Hash.result();
}

std::unique_ptr<TCardVolume> FreshCard(const QString &Path, bool FAT32, const QString &Label,
                                       qint64 Size) {
    QString Err;
    auto Card = TCardVolume::Open(Path, Err);
    EXPECT_TRUE(Card) << Err.toStdString();
    if (!Card)
        return nullptr;
    Card->SetImageSize(Size);
    QStringList Lines;
    EXPECT_TRUE(Card->Format(FAT32, Label, Lines, Err)) << Err.toStdString();
    return Card;
}

TEST(CardImage, FormatGivesTheAskedTypeAndLabel) {
    struct TCase {
        bool FAT32;
        QString Label;
        qint64 Size;
        QString FatType;
    } const Cases[] = {
        {false, QStringLiteral("QV64"), 32 * MiB, QStringLiteral("FAT16")},
        {true, QStringLiteral("ZR35 KP-73"), 64 * MiB, QStringLiteral("FAT32")},
        {true, QStringLiteral("ABCDEFGHIJK"), 64 * MiB, QStringLiteral("FAT32")},
        {false, QString(), 32 * MiB, QStringLiteral("FAT16")},
    };
    QTemporaryDir Dir;
    int N = 0;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Label.toStdString());
        const QString Image = Dir.filePath(QStringLiteral("card%1.img").arg(++N));
        auto Card = FreshCard(Image, C.FAT32, C.Label, C.Size);
        ASSERT_TRUE(Card);
        TDriveInfo Info;
        QString Err;
        ASSERT_TRUE(Card->Info(Info, Err)) << Err.toStdString();
        EXPECT_EQ(Info.Label, C.Label);
        EXPECT_EQ(Info.FatType, C.FatType);
        EXPECT_EQ(Info.Size, C.Size);
        EXPECT_EQ(Card->Id(), QStringLiteral("card%1.img").arg(N));
        EXPECT_EQ(MlabelOf(Image), C.Label);
        EXPECT_TRUE(FsckClean(Image));
    }

    // Formatting an existing image keeps its size and replaces type and label: the old card
    // stays until the new one replaces it at the commit.
    const QString Image = Dir.filePath(QStringLiteral("card2.img"));
    auto Card = FreshCard(Image, false, QStringLiteral("AGAIN"), 999 * MiB);
    ASSERT_TRUE(Card);
    EXPECT_EQ(Card->Size(), 64 * MiB);
    EXPECT_EQ(Card->FatType(), QStringLiteral("FAT16"));
    EXPECT_EQ(MlabelOf(Image), QStringLiteral("ZR35 KP-73"));
    QString Root, Err;
    ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
    ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
    EXPECT_EQ(MlabelOf(Image), QStringLiteral("AGAIN"));
    EXPECT_TRUE(FsckClean(Image));
}

TEST(CardImage, WrittenFilesReadBackByteForByte) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("site.img"));
    auto Card = FreshCard(Image, true, QStringLiteral("QV64-TQN"), 64 * MiB);
    ASSERT_TRUE(Card);
    QString Root, Err;
    ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
    const QMap<QString, QByteArray> Files = {
        {QStringLiteral("VIDEO.ADS/C001.SZZ"), Noise(300000, 1)},
        {QStringLiteral("VIDEO.ADS/C002.SZZ"), Noise(17, 2)},
        {QStringLiteral("SETUP.DAT"), Noise(512, 3)},
        {QStringLiteral("PROMPTS/FLOORS/F01.WAV"), Noise(44 + 32000, 4)},
        {QStringLiteral("EMPTY.TXT"), QByteArray()},
    };
    for (auto It = Files.begin(); It != Files.end(); ++It)
        WriteTestFile(Root + QLatin1Char('/') + It.key(), It.value());
    ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();

    QString Report;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report.toStdString();
    EXPECT_EQ(MlabelOf(Image), QStringLiteral("QV64-TQN"));
    QString Listing;
    ASSERT_EQ(RunForTest(QStringLiteral("mdir"),
                         {QStringLiteral("-/"), QStringLiteral("-b"), QStringLiteral("-i"), Image,
                          QStringLiteral("::")},
                         &Listing),
              0);
    EXPECT_TRUE(Listing.contains(QStringLiteral("::/VIDEO.ADS/C001.SZZ")));

    // A second volume on the same image reads the card as it now is.
    QString Err2;
    auto Again = TCardVolume::Open(Image, Err2);
    ASSERT_TRUE(Again);
    EXPECT_EQ(Again->Label(), QStringLiteral("QV64-TQN"));
    EXPECT_EQ(Again->FatType(), QStringLiteral("FAT32"));
    QString ReadRoot;
    ASSERT_TRUE(Again->ReadableRoot(ReadRoot, Err2)) << Err2.toStdString();
    for (auto It = Files.begin(); It != Files.end(); ++It)
        EXPECT_EQ(ReadTestFile(ReadRoot + QLatin1Char('/') + It.key()), It.value())
            << It.key().toStdString();

    // Writing again through the copied-out root keeps the old files and adds the new one; while
    // the first volume (another window's write) holds the card, the second writer is refused,
    // naming the first, and the card stays as it is.
    WriteTestFile(ReadRoot + QStringLiteral("/ID.DAT"), Noise(64, 5));
    const QByteArray Written = HashOf(Image);
    EXPECT_FALSE(Again->Commit(Err2));
    EXPECT_TRUE(Err2.contains(QStringLiteral("is being written by"))) << Err2.toStdString();
    EXPECT_TRUE(Err2.contains(QString::number(QCoreApplication::applicationPid())))
        << Err2.toStdString();
    EXPECT_EQ(HashOf(Image), Written);
    Card.reset();
    ASSERT_TRUE(Again->Commit(Err2)) << Err2.toStdString();
    // The root's file names are read from the image itself: no copy, folders left out.
    auto Names = TCardVolume::Open(Image, Err2);
    QStringList RootFiles;
    ASSERT_TRUE(Names && Names->RootFileNames(RootFiles, Err2)) << Err2.toStdString();
    RootFiles.sort();
    EXPECT_EQ(RootFiles, (QStringList{QStringLiteral("EMPTY.TXT"), QStringLiteral("ID.DAT"),
                                      QStringLiteral("SETUP.DAT")}));
    QString Third;
    auto Last = TCardVolume::Open(Image, Err2);
    ASSERT_TRUE(Last->ReadableRoot(Third, Err2));
    EXPECT_EQ(ReadTestFile(Third + QStringLiteral("/VIDEO.ADS/C001.SZZ")),
              Files.value(QStringLiteral("VIDEO.ADS/C001.SZZ")));
    EXPECT_EQ(ReadTestFile(Third + QStringLiteral("/ID.DAT")), Noise(64, 5));
    EXPECT_TRUE(FsckClean(Image));
}

// A card's large file goes beside an image on a local disk: the write's lock is held from then
// on, the file is read through its link in the card's files, and it goes with the staged card,
// whether the card was released or the volume just went. A killed write's is removed by the next
// write; a folder in memory gives no such place.
TEST(CardImage, ALargeFileBesideTheImageGoesWithTheStagedCard) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    const auto Beside = [&] {
        return QDir(Dir.path())
            .entryList({QStringLiteral(".card.img*")}, QDir::Files | QDir::Hidden);
    };
    const QString Killed = Dir.filePath(QStringLiteral(".card.img.large-killedwrite"));
    QString Err;
    for (const bool Release : {true, false}) {
        SCOPED_TRACE(Release ? "released" : "volume gone");
        WriteTestFile(Killed, "left by a killed write");
        auto Card = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        Card->SetImageSize(64 * MiB);
        const QString Place = Card->LargeFilePlace();
        if (Place.isEmpty())
            GTEST_SKIP() << "the test folder is not on a local disk";
        EXPECT_EQ(QFileInfo(Place).absolutePath(), QFileInfo(Image).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(Killed)) << "the killed write's file is removed";
        auto Other = TCardVolume::Open(Image, Err);
        QString Root;
        EXPECT_FALSE(Other->Root(Root, Err)) << "another writer is refused";
        Other.reset();
        WriteTestFile(Place, Noise(3 * MiB, 7));
        QStringList Lines;
        ASSERT_TRUE(Card->Format(true, QStringLiteral("QV64-TQN"), Lines, Err))
            << Err.toStdString();
        ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
        ASSERT_TRUE(QFile::link(Place, Root + QStringLiteral("/PROFILE.ZIP")));
        ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(Place));
        if (Release)
            Card->ReleaseRoot();
        Card.reset();
        EXPECT_EQ(Beside(), QStringList());
        auto Read = TCardVolume::Open(Image, Err);
        ASSERT_TRUE(Read->ReadableRoot(Root, Err)) << Err.toStdString();
        EXPECT_TRUE(ReadTestFile(Root + QStringLiteral("/PROFILE.ZIP")) == Noise(3 * MiB, 7));
        QFile::remove(Image);
    }
    auto InMemory = TCardVolume::Open(QStringLiteral("/dev/shm/plv-test-card.img"), Err);
    if (InMemory) {
        EXPECT_EQ(InMemory->LargeFilePlace(), QString());
    }
}

TEST(CardImage, FailuresLeaveTheCardAsItWas) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("small.img"));
    auto Card = FreshCard(Image, false, QStringLiteral("SMALL"), 32 * MiB);
    ASSERT_TRUE(Card);
    QString Root, Err;
    ASSERT_TRUE(Card->Root(Root, Err));
    WriteTestFile(Root + QStringLiteral("/FIRST.DAT"), Noise(1000, 6));
    ASSERT_TRUE(Card->Commit(Err));
    const QByteArray Before = HashOf(Image);

    // A full card.
    WriteTestFile(Root + QStringLiteral("/HUGE.BIN"), QByteArray(int(40 * MiB), 'z'));
    EXPECT_FALSE(Card->Commit(Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("full"))) << Err.toStdString();
    EXPECT_EQ(HashOf(Image), Before);

    // A label longer than 11 characters is refused before anything runs.
    QStringList Lines;
    EXPECT_FALSE(Card->Format(true, QStringLiteral("TWELVE CHARS"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("longer than 11"))) << Err.toStdString();
    EXPECT_EQ(HashOf(Image), Before);

    // A size the formatter cannot use: its exit status decides, the old image stays.
    auto Tiny = TCardVolume::Open(Dir.filePath(QStringLiteral("tiny.img")), Err);
    Tiny->SetImageSize(1 * MiB);
    EXPECT_FALSE(Tiny->Format(false, QStringLiteral("TINY"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("mkfs.fat failed"))) << Err.toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("tiny.img"))));
    // FAT32 on an image too small for it would come out as a volume read as FAT16.
    Tiny->SetImageSize(32 * MiB);
    EXPECT_FALSE(Tiny->Format(true, QStringLiteral("TINY"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("at least 34 MiB"))) << Err.toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("tiny.img"))));

    // The card removed while it is written.
    QFile::remove(Image);
    EXPECT_FALSE(Card->Commit(Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("no longer there"))) << Err.toStdString();
    EXPECT_FALSE(QFile::exists(Image));

    // Only the image itself ever appears in its folder.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(CardImage, BadTargetsAreRefused) {
    QTemporaryDir Dir;
    QString Err;
    QStringList Lines;
    auto Missing = TCardVolume::Open(Dir.filePath(QStringLiteral("no/such/folder/card.img")), Err);
    ASSERT_TRUE(Missing);
    EXPECT_FALSE(Missing->Format(true, QStringLiteral("QV64"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("does not exist"))) << Err.toStdString();
    EXPECT_FALSE(QDir(Dir.filePath(QStringLiteral("no"))).exists());

    QString Root;
    EXPECT_FALSE(Missing->Root(Root, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("does not exist"))) << Err.toStdString();

    // Not a FAT image.
    const QString Junk = Dir.filePath(QStringLiteral("junk.img"));
    WriteTestFile(Junk, Noise(4096, 8));
    auto J = TCardVolume::Open(Junk, Err);
    EXPECT_FALSE(J->Root(Root, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("no FAT file system"))) << Err.toStdString();
    EXPECT_EQ(ReadTestFile(Junk), Noise(4096, 8));

    for (const QString &T : {QString(), QStringLiteral("."), QStringLiteral("/tmp/card.bin"),
                             QStringLiteral("sdz9")}) {
        TScriptedDriveSource None;
        EXPECT_FALSE(TCardVolume::Open(T, Err, &None)) << T.toStdString();
        EXPECT_FALSE(Err.isEmpty());
    }
}

TEST(CardImage, AFailedFormatGivesTheFormattersReason) {
    QTemporaryDir Dir;
    QString Err;
    QStringList Lines;
    const QString Tiny = Dir.filePath(QStringLiteral("tiny.img"));
    EXPECT_FALSE(CreateCardImage(Tiny, 64 * 1024, false, QStringLiteral("QV64"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("too small"))) << Err.toStdString();
    EXPECT_FALSE(Err.contains(QStringLiteral("(20"))) << "no version banner: " << Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Tiny));
}

TEST(CardImage, RegistryKeepsIdsUnique) {
    QTemporaryDir Dir;
    QDir().mkpath(Dir.filePath(QStringLiteral("a")));
    QDir().mkpath(Dir.filePath(QStringLiteral("b")));
    TCardImageList List;
    QString Err;
    const QString Store = Dir.filePath(QStringLiteral("images.lst"));
    List.SetStoreFile(Store);
    EXPECT_TRUE(List.Add(Dir.filePath(QStringLiteral("a/Site.img")), Err));
    EXPECT_FALSE(List.Add(Dir.filePath(QStringLiteral("b/SITE.IMG")), Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("already listed")));
    EXPECT_FALSE(List.Add(Dir.filePath(QStringLiteral("a/card.bin")), Err));
    EXPECT_FALSE(List.Add(Dir.filePath(QStringLiteral("a/bad:[name].img")), Err));
    EXPECT_FALSE(List.Add(Dir.filePath(QStringLiteral("missing/x.img")), Err));
    EXPECT_EQ(List.PathOf(QStringLiteral("site.img")), Dir.filePath(QStringLiteral("a/Site.img")));

    TCardImageList Reloaded;
    Reloaded.SetStoreFile(Store);
    EXPECT_EQ(Reloaded.Paths(), QStringList{Dir.filePath(QStringLiteral("a/Site.img"))});
}

// A real drive is reached through the same interface. Its device here is an image file that
// stands in for the partition: the formatter runs on it exactly as on a device.
TEST(CardDrive, FormatsOnlyRemovableNonSystemDrives) {
    QTemporaryDir Dir;
    const QString Device = Dir.filePath(QStringLiteral("sdx1"));
    WriteTestFile(Device, QByteArray());
    QFile F(Device);
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    F.resize(64 * MiB);
    F.close();

    TScriptedDriveSource Source;
    TDriveInfo Good = Stick(QStringLiteral("sdx1"), QStringLiteral("OLD"), Device);
    TDriveInfo Fixed = Good;
    Fixed.Id = QStringLiteral("sda1");
    Fixed.Removable = false;
    TDriveInfo System = Good;
    System.Id = QStringLiteral("sdb1");
    System.System = true;
    System.MountPoints = {QStringLiteral("/boot/efi")};
    Source.Set({Good, Fixed, System});

    struct TRefusal {
        QString Id;
        const char *Says;
    } const Refusals[] = {
        {QStringLiteral("sda1"), "not a removable drive"},
        {QStringLiteral("sdb1"), "holds system folders (/boot/efi)"},
        {QStringLiteral("sdq1"), "not present"},
    };
    const QByteArray Before = HashOf(Device);
    for (const TRefusal &R : Refusals) {
        SCOPED_TRACE(R.Says);
        QStringList Results;
        EXPECT_FALSE(
            FormatCardDrive(R.Id, true, QStringLiteral("QV64"), Results, nullptr, &Source));
        EXPECT_TRUE(Results.join(QLatin1Char(' ')).contains(QLatin1String(R.Says)))
            << Results.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(HashOf(Device), Before);

    // Formatting judges the formatter's exit status, not its amount of output.
    QStringList Results;
    EXPECT_FALSE(FormatCardDrive(QStringLiteral("sdx1"), true, QStringLiteral("TOO LONG LABEL"),
                                 Results, nullptr, &Source));
    EXPECT_EQ(HashOf(Device), Before);
    EXPECT_TRUE(FormatCardDrive(QStringLiteral("sdx1"), true, QStringLiteral("QV64-TQN"), Results,
                                nullptr, &Source))
        << Results.join(QLatin1Char('|')).toStdString();
    EXPECT_LE(Results.size(), 10);
    EXPECT_EQ(MlabelOf(Device), QStringLiteral("QV64-TQN"));
    EXPECT_TRUE(FsckClean(Device));

    // A drive that became a system drive after it was chosen is refused at format time.
    QString Err;
    auto Card = TCardVolume::Open(QStringLiteral("sdx1"), Err, &Source);
    ASSERT_TRUE(Card);
    Good.MountPoints = {QStringLiteral("/")};
    Good.System = true;
    Source.Set({Good});
    QStringList Lines;
    EXPECT_FALSE(Card->Format(false, QStringLiteral("X"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("system folders")));
    EXPECT_EQ(MlabelOf(Device), QStringLiteral("QV64-TQN"));
}

// A write killed while its files were staged in memory leaves its staging folder there; the next
// run's clean-up finds it as it finds one in the temporary folder.
TEST(CardLeftovers, AStagingFolderLeftInMemoryIsRemovedByTheNextRun) {
    const bool HadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray OldTmpDir = qgetenv("TMPDIR");
    qunsetenv("TMPDIR");
    // A memory folder of this test's own: other programs running meanwhile clean the shared
    // memory folder at their start, and could take the leftover away before this run sees it.
    const bool HadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray OldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir Runtime(QStringLiteral("/dev/shm/plv-test-XXXXXX"));
    if (Runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
    const QString Parent = StagingParent(1);
    QString Err;
    auto Killed = TStagingFolder::Make(Parent, QStringLiteral("plv-card-"), Err);
    ASSERT_TRUE(Killed) << Err.toStdString();
    const QString Path = Killed->Path();
    WriteTestFile(Path + QStringLiteral("/SETUP.DAT"), "half a card");
    Killed->Keep();
    Killed.reset();
    // Its owner is gone: the lock file names a process that no longer runs.
    WriteTestFile(Path + QStringLiteral(".lock"), QByteArray::number(0x3FFFFFFF) + "\nplv\n" +
                                                      QSysInfo::machineHostName().toUtf8() + "\n");
    const QStringList Lines = CleanCardLeftovers();
    HadTmpDir ? qputenv("TMPDIR", OldTmpDir) : qunsetenv("TMPDIR");
    HadRuntime ? qputenv("XDG_RUNTIME_DIR", OldRuntime) : qunsetenv("XDG_RUNTIME_DIR");
    if (Runtime.isValid()) {
        EXPECT_EQ(Parent, Runtime.path());
    }
    EXPECT_FALSE(QFileInfo::exists(Path)) << Path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path + QStringLiteral(".lock")));
    EXPECT_TRUE(Lines.join(QLatin1Char('\n')).contains(QFileInfo(Path).fileName()))
        << Lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
