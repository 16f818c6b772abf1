// Reading a card's files where they are: a folder and the FAT image mtools made of it answer
// every look-up alike (names ignoring case, nested folders, files that are folders, paths that
// leave the card), a card image volume reads in place without staging a copy, and what a
// volume has staged for writing is what its reader sees.
#include "media/CardReader.h"

#include "media/CardVolume.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The card's files, by the names they are written with.
const QList<QPair<QString, QByteArray>> &CardFiles() {
    static const QList<QPair<QString, QByteArray>> Files{
        {QStringLiteral("ID.DAT"), "identity"},
        {QStringLiteral("Setup.cfg"), QByteArray(512, '\x07')},
        {QStringLiteral("Empty.txt"), QByteArray()},
        {QStringLiteral("VIDEO.ADS/C001.SZZ"), "first ad"},
        {QStringLiteral("VIDEO.ADS/c002.png"), "second ad"},
        {QStringLiteral("Big/Deep/Inner.bin"), Noise(150000, 7)},
    };
    return Files;
}

// The files written into Folder, and a FAT image of them made by mtools.
void WriteCard(const QString &Folder, const QString &Image) {
    for (const auto &[Name, Bytes] : CardFiles())
        WriteTestFile(Folder + QLatin1Char('/') + Name, Bytes);
    QDir(Folder).mkpath(QStringLiteral("EmptyDir"));
    QString Out;
    ASSERT_EQ(
        RunForTest(QStringLiteral("mkfs.fat"),
                   {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("16"),
                    QStringLiteral("-n"), QStringLiteral("QV64"), Image, QStringLiteral("16384")},
                   &Out),
        0)
        << Out.toStdString();
    QStringList Copy{QStringLiteral("-s"), QStringLiteral("-i"), Image};
    for (const QString &Entry : QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        Copy << Folder + QLatin1Char('/') + Entry;
    Copy << QStringLiteral("::/");
    ASSERT_EQ(RunForTest(QStringLiteral("mcopy"), Copy, &Out), 0) << Out.toStdString();
}

QStringList Sorted(QStringList Names) {
    Names.sort();
    return Names;
}

// Every look-up of the table, on one reader.
void ExpectCardAnswers(const TCardReader &Card) {
    const struct {
        const char *Path;
        const char *File;   // FindFile
        const char *Folder; // FindFolder
    } Lookups[] = {
        {"id.dat", "ID.DAT", ""},
        {"SETUP.CFG", "Setup.cfg", ""},
        {"video.ads/C002.PNG", "VIDEO.ADS/c002.png", ""},
        {"Video.Ads", "", "VIDEO.ADS"},
        {"big/DEEP", "", "Big/Deep"},
        {"BIG/deep/inner.BIN", "Big/Deep/Inner.bin", ""},
        {"emptydir", "", "EmptyDir"},
        {"missing.txt", "", ""},
        {"ID.DAT/more", "", ""},
        {"../ID.DAT", "", ""},
        {"VIDEO.ADS/../ID.DAT", "", ""},
    };
    for (const auto &L : Lookups) {
        SCOPED_TRACE(L.Path);
        EXPECT_EQ(Card.FindFile(QLatin1String(L.Path)), QLatin1String(L.File));
        EXPECT_EQ(Card.FindFolder(QLatin1String(L.Path)), QLatin1String(L.Folder));
    }
    const struct {
        const char *Folder;
        QStringList Names;
    } Listings[] = {
        {"", {QStringLiteral("Empty.txt"), QStringLiteral("ID.DAT"), QStringLiteral("Setup.cfg")}},
        {"VIDEO.ads", {QStringLiteral("C001.SZZ"), QStringLiteral("c002.png")}},
        {"big/deep", {QStringLiteral("Inner.bin")}},
        {"EmptyDir", {}},
        {"ID.DAT", {}},
        {"nothere", {}},
    };
    for (const auto &L : Listings) {
        SCOPED_TRACE(L.Folder);
        EXPECT_EQ(Sorted(Card.FileNames(QLatin1String(L.Folder))), L.Names);
    }
    for (const auto &[Name, Bytes] : CardFiles()) {
        SCOPED_TRACE(Name.toStdString());
        QByteArray Read("left over");
        QString Err;
        EXPECT_TRUE(Card.ReadFile(Name.toUpper(), Read, Err)) << Err.toStdString();
        EXPECT_EQ(Read, Bytes);
    }
    QByteArray Read;
    QString Err;
    EXPECT_FALSE(Card.ReadFile(QStringLiteral("VIDEO.ADS"), Read, Err));
    EXPECT_FALSE(Err.isEmpty());
}

QStringList StagingFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("plv-card-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

class CardReaderTest : public testing::Test {
protected:
    void SetUp() override {
        qputenv("MTOOLS_SKIP_CHECK", "1");
        Folder = Dir.filePath(QStringLiteral("card"));
        Image = Dir.filePath(QStringLiteral("card.img"));
        WriteCard(Folder, Image);
    }
    QTemporaryDir Dir;
    QString Folder, Image;
};

} // namespace

TEST_F(CardReaderTest, FolderAndImageAnswerAlike) {
    {
        SCOPED_TRACE("folder");
        ExpectCardAnswers(*OpenFolderCardReader(Folder));
    }
    {
        SCOPED_TRACE("image");
        QString Err;
        const std::unique_ptr<TCardReader> Card = OpenImageCardReader(Image, Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        ExpectCardAnswers(*Card);
    }
}

TEST_F(CardReaderTest, ImageVolumeReadsInPlaceAndItsStagedFilesWhenWriting) {
    const QStringList Before = StagingFolders();
    QString Err;
    auto Volume = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Volume) << Err.toStdString();
    std::unique_ptr<TCardReader> Card = Volume->Reader(Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    EXPECT_EQ(StagingFolders(), Before); // nothing was copied out
    ExpectCardAnswers(*Card);
    Card.reset();

    // Once the volume stages files for a write, they are the card it reads.
    QString Root;
    ASSERT_TRUE(Volume->Root(Root, Err)) << Err.toStdString();
    WriteTestFile(Root + QStringLiteral("/NEW.TXT"), "staged");
    Card = Volume->Reader(Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    EXPECT_EQ(Card->FindFile(QStringLiteral("new.txt")), QStringLiteral("NEW.TXT"));
    EXPECT_EQ(Card->FindFile(QStringLiteral("id.dat")), QStringLiteral("ID.DAT"));
}

TEST_F(CardReaderTest, UnreadableImagesAreErrors) {
    const struct {
        const char *Name;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", QByteArray()},
        {"no file system", QByteArray(1 << 20, '\0')},
        {"cut short", ReadTestFile(Image).left(2048)},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Bad = Dir.filePath(QLatin1String(C.Name) + QStringLiteral(".img"));
        WriteTestFile(Bad, C.Bytes);
        QString Err;
        EXPECT_FALSE(OpenImageCardReader(Bad, Err));
        EXPECT_FALSE(Err.isEmpty());
        // The volume tries mtools too, and says why it cannot read the card.
        auto Volume = TCardVolume::Open(Bad, Err);
        ASSERT_TRUE(Volume) << Err.toStdString();
        Err.clear();
        EXPECT_FALSE(Volume->Reader(Err));
        EXPECT_FALSE(Err.isEmpty());
    }
    QString Err;
    EXPECT_FALSE(OpenImageCardReader(Dir.filePath(QStringLiteral("absent.img")), Err));
    EXPECT_FALSE(Err.isEmpty());
}
