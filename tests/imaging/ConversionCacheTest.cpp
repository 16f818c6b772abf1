// The picture cache: hits give the same files and results as a fresh conversion, an altered
// entry is never used, other parameters miss, and two writers on one cache folder at once both
// get correct files.
#include "imaging/ConversionCache.h"

#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

class ConversionCacheTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QString CacheFolder() const { return Path(QStringLiteral("cache")); }

    void SetUp() override {
        QImage Src(61, 43, QImage::Format_ARGB32);
        for (int Y = 0; Y < Src.height(); ++Y)
            for (int X = 0; X < Src.width(); ++X)
                Src.setPixel(X, Y, qRgba(X * 4, Y * 5, (X ^ Y) * 3, (X * 9 + Y * 7) % 256));
        WriteTestFile(Path(QStringLiteral("src.png")), MakeRGBAPNG(Src));
        TSZZResult R;
        QString Message;
        ASSERT_EQ(PNGToSZZ(Path(QStringLiteral("src.png")), Path(QStringLiteral("PLAIN.SZZ")), 30,
                           -1, 0x203040, R, Message),
                  szzOK);
        Plain = ReadTestFile(Path(QStringLiteral("PLAIN.SZZ")));
        PlainResult = R;
    }

    // One cached conversion of src.png into Name; the file's bytes.
    QByteArray Convert(TConversionCache &Cache, const QString &Name, TSZZResult &R,
                       quint32 Colour = 0x203040) {
        QString Message;
        EXPECT_EQ(PNGToSZZCached(&Cache, Path(QStringLiteral("src.png")), Path(Name), 30, -1,
                                 Colour, R, Message),
                  szzOK)
            << Message.toStdString();
        return ReadTestFile(Path(Name));
    }
    QStringList Entries() const {
        return QDir(CacheFolder()).entryList({QStringLiteral("*.pic")}, QDir::Files);
    }
    // The remembered source hashes.
    QStringList Memos() const {
        return QDir(CacheFolder()).entryList({QStringLiteral("*.src")}, QDir::Files);
    }

    QByteArray Plain;
    TSZZResult PlainResult;
};

void ExpectSameResult(const TSZZResult &A, const TSZZResult &B) {
    EXPECT_EQ(A.Width, B.Width);
    EXPECT_EQ(A.Height, B.Height);
    EXPECT_EQ(A.Pixels, B.Pixels);
    EXPECT_EQ(A.NonBlack, B.NonBlack);
}

TEST_F(ConversionCacheTest, HitsGiveTheSameFileAndOtherParametersMiss) {
    TConversionCache Cache(CacheFolder());
    TSZZResult First, Second, OtherColour;
    EXPECT_EQ(Convert(Cache, QStringLiteral("A.SZZ"), First), Plain);
    ASSERT_EQ(Entries().size(), 1);
    EXPECT_EQ(Convert(Cache, QStringLiteral("B.SZZ"), Second), Plain);
    ExpectSameResult(First, PlainResult);
    ExpectSameResult(Second, PlainResult);
    EXPECT_EQ(Entries().size(), 1);
    // Another colour is another picture.
    EXPECT_NE(Convert(Cache, QStringLiteral("C.SZZ"), OtherColour, 0x000000), Plain);
    EXPECT_EQ(Entries().size(), 2);
    // Another source content is another picture, even under the same name.
    QImage Other(8, 8, QImage::Format_ARGB32);
    Other.fill(qRgba(255, 0, 0, 255));
    WriteTestFile(Path(QStringLiteral("src.png")), MakeRGBAPNG(Other));
    TSZZResult R;
    EXPECT_EQ(Convert(Cache, QStringLiteral("D.SZZ"), R).size(), 4 + 2 * 30 * 30);
    EXPECT_EQ(Entries().size(), 3);
}

// A hit lands wherever the picture goes: a new file, over an older file, over a link (replaced,
// never written through into the file it names), and a destination without its folder gets the
// conversion's own message.
TEST_F(ConversionCacheTest, AHitReplacesWhatIsAtTheDestinationAndNeverWritesThroughALink) {
    TConversionCache Cache(CacheFolder());
    TSZZResult R;
    Convert(Cache, QStringLiteral("FIRST.SZZ"), R);
    ASSERT_EQ(Entries().size(), 1);
    const QString Other = Path(QStringLiteral("user-file.txt"));
    WriteTestFile(Other, "the user's own file");
    WriteTestFile(Path(QStringLiteral("OLD.SZZ")), QByteArray(5000, 'o'));
    ASSERT_TRUE(QFile::link(Other, Path(QStringLiteral("LINK.SZZ"))));
    for (const char *Name : {"NEW.SZZ", "OLD.SZZ", "LINK.SZZ"}) {
        SCOPED_TRACE(Name);
        TSZZResult Hit;
        EXPECT_EQ(Convert(Cache, QString::fromLatin1(Name), Hit), Plain);
        ExpectSameResult(Hit, PlainResult);
        EXPECT_FALSE(QFileInfo(Path(QString::fromLatin1(Name))).isSymLink());
    }
    EXPECT_EQ(ReadTestFile(Other), QByteArray("the user's own file"));
    QString Message;
    EXPECT_NE(PNGToSZZCached(&Cache, Path(QStringLiteral("src.png")),
                             Path(QStringLiteral("missing/A.SZZ")), 30, -1, 0x203040, R, Message),
              szzOK);
    EXPECT_FALSE(Message.isEmpty());
    EXPECT_EQ(Entries().size(), 1);
}

TEST_F(ConversionCacheTest, AnAlteredEntryIsNeverUsed) {
    TConversionCache Cache(CacheFolder());
    TSZZResult R;
    Convert(Cache, QStringLiteral("A.SZZ"), R);
    ASSERT_EQ(Entries().size(), 1);
    const QString Entry = CacheFolder() + QLatin1Char('/') + Entries().first();
    const QByteArray Good = ReadTestFile(Entry);
    // A flipped pixel byte, a cut-off file, an empty file: each is remade from the source.
    QByteArray Flipped = Good;
    Flipped[Flipped.size() - 3] = char(Flipped[Flipped.size() - 3] ^ 0x5A);
    for (const QByteArray &Bad : {Flipped, Good.left(Good.size() / 2), QByteArray()}) {
        WriteTestFile(Entry, Bad);
        TSZZResult Again;
        EXPECT_EQ(Convert(Cache, QStringLiteral("B.SZZ"), Again), Plain);
        ExpectSameResult(Again, PlainResult);
        EXPECT_EQ(ReadTestFile(Entry), Good); // replaced by a good entry
    }
}

TEST_F(ConversionCacheTest, TwoWritersOnOneFolderAtOnceBothGetCorrectFiles) {
    // Two caches on one folder, as two program instances would have.
    TConversionCache CacheA(CacheFolder()), CacheB(CacheFolder());
    bool AllRight[2] = {true, true};
    auto Writer = [&](TConversionCache &Cache, const QString &Stem, bool &Ok) {
        for (int I = 0; I < 25; ++I) {
            TSZZResult R;
            QString Message;
            const QString Dest = Path(Stem + QString::number(I) + QStringLiteral(".SZZ"));
            Ok = Ok && PNGToSZZCached(&Cache, Path(QStringLiteral("src.png")), Dest, 30, -1,
                                      0x203040, R, Message) == szzOK;
            Ok = Ok && ReadTestFile(Dest) == Plain && R.NonBlack == PlainResult.NonBlack;
        }
    };
    std::thread A(Writer, std::ref(CacheA), QStringLiteral("A"), std::ref(AllRight[0]));
    std::thread B(Writer, std::ref(CacheB), QStringLiteral("B"), std::ref(AllRight[1]));
    A.join();
    B.join();
    EXPECT_TRUE(AllRight[0]);
    EXPECT_TRUE(AllRight[1]);
    // One whole entry, the source's hash, and no temporary files left behind.
    QStringList Kept = Entries() + Memos();
    Kept.sort();
    EXPECT_EQ(QDir(CacheFolder()).entryList(QDir::Files, QDir::Name), Kept);
    EXPECT_EQ(Entries().size(), 1);
    EXPECT_EQ(Memos().size(), 1);
}

TEST_F(ConversionCacheTest, ASourceChangedInPlaceIsConvertedAgain) {
    TConversionCache Cache(CacheFolder());
    TSZZResult R;
    ASSERT_EQ(Convert(Cache, QStringLiteral("A.SZZ"), R), Plain);
    // Other pixels, the same size of file, and its old modification time put back: only the
    // content and the file's status-change time tell.
    const QString Src = Path(QStringLiteral("src.png"));
    const QDateTime Modified = QFileInfo(Src).lastModified();
    QImage Other(61, 43, QImage::Format_ARGB32);
    Other.fill(qRgba(200, 10, 10, 255));
    QByteArray Bytes = MakeRGBAPNG(Other);
    const QByteArray Old = ReadTestFile(Src);
    Bytes = Bytes.leftJustified(Old.size(), '\0', true);
    ASSERT_EQ(Bytes.size(), Old.size());
    {
        QFile F(Src);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        F.write(Bytes);
        F.setFileTime(Modified, QFileDevice::FileModificationTime);
    }
    TSZZResult Fresh;
    QString Message;
    ASSERT_EQ(PNGToSZZ(Src, Path(QStringLiteral("FRESH.SZZ")), 30, -1, 0x203040, Fresh, Message),
              szzOK)
        << Message.toStdString();
    EXPECT_NE(ReadTestFile(Path(QStringLiteral("FRESH.SZZ"))), Plain);
    EXPECT_EQ(Convert(Cache, QStringLiteral("B.SZZ"), R),
              ReadTestFile(Path(QStringLiteral("FRESH.SZZ"))));
}

TEST_F(ConversionCacheTest, TheFolderIsTrimmedOldestFirst) {
    auto KeyOf = [](int I) {
        return TConversionCache::Key(QByteArray::number(I), QStringLiteral("x"));
    };
    {
        TConversionCache Cache(CacheFolder());
        const QDateTime Base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int I = 0; I < 6; ++I) {
            Cache.Store(KeyOf(I), QByteArray(1000, char(I)));
            QFile F(Cache.EntryPath(KeyOf(I)));
            ASSERT_TRUE(F.open(QIODevice::ReadWrite));
            F.setFileTime(Base.addSecs(I * 60), QFileDevice::FileModificationTime);
        }
    }
    ASSERT_EQ(Entries().size(), 6);
    // Entries of 1040 bytes under a limit of four: opening trims to three quarters of it,
    // the oldest first.
    TConversionCache Small(CacheFolder(), 4 * 1040);
    EXPECT_EQ(Entries().size(), 3);
    for (int I = 0; I < 6; ++I) {
        QByteArray Payload;
        EXPECT_EQ(Small.Load(KeyOf(I), Payload), I >= 3) << I;
    }
}

// A loaded entry counts as used now for the trimming, unless it was used within the hour: its
// time is then left as it is, so reading a card's entries writes nothing.
TEST_F(ConversionCacheTest, ALoadMarksAnEntryUsedUnlessItWasUsedWithinTheHour) {
    TConversionCache Cache(CacheFolder());
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    const struct {
        int LastUsedMinutesAgo;
        bool MarkedNow;
    } Cases[] = {{5 * 24 * 60, true}, {90, true}, {20, false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.LastUsedMinutesAgo);
        const QByteArray Key =
            TConversionCache::Key(QByteArray::number(C.LastUsedMinutesAgo), QStringLiteral("x"));
        Cache.Store(Key, QByteArray(100, 'p'));
        const QDateTime LastUsed = Now.addSecs(-60 * C.LastUsedMinutesAgo);
        {
            QFile F(Cache.EntryPath(Key));
            ASSERT_TRUE(F.open(QIODevice::ReadWrite));
            ASSERT_TRUE(F.setFileTime(LastUsed, QFileDevice::FileModificationTime));
        }
        QByteArray Payload;
        ASSERT_TRUE(Cache.Load(Key, Payload));
        EXPECT_EQ(Payload, QByteArray(100, 'p'));
        const QDateTime After = QFileInfo(Cache.EntryPath(Key)).lastModified().toUTC();
        if (C.MarkedNow)
            EXPECT_LE(std::abs(After.secsTo(QDateTime::currentDateTimeUtc())), 5);
        else
            EXPECT_EQ(After.toSecsSinceEpoch(), LastUsed.toSecsSinceEpoch());
    }
}

// A cache folder that is a link to another folder is never trimmed: the files the link points at
// (old, large, named like entries) all stay.
TEST_F(ConversionCacheTest, TrimmingDoesNotFollowALinkedCacheFolder) {
    const QString Elsewhere = Path(QStringLiteral("elsewhere"));
    QDir().mkpath(Elsewhere);
    QStringList Kept;
    for (int I = 0; I < 4; ++I) {
        const QString File = Elsewhere + QStringLiteral("/%1.pic").arg(I, 64, 10, QLatin1Char('0'));
        WriteTestFile(File, QByteArray(5000, 'k'));
        QFile F(File);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        F.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3),
                      QFileDevice::FileModificationTime);
        Kept << File;
    }
    ASSERT_TRUE(QFile::link(Elsewhere, CacheFolder()));
    TConversionCache Small(CacheFolder(), 1000);
    Small.Trim();
    for (const QString &File : Kept)
        EXPECT_TRUE(QFileInfo::exists(File)) << File.toStdString();
}

TEST_F(ConversionCacheTest, PiecesOfAKilledWriterGoWhenOldAndAWriterAtWorkKeepsItsPiece) {
    QDir().mkpath(CacheFolder());
    const QString Old = CacheFolder() + QStringLiteral("/abc123.part");
    const QString Fresh = CacheFolder() + QStringLiteral("/def456.part");
    for (const QString &Piece : {Old, Fresh})
        WriteTestFile(Piece, "half an entry");
    {
        QFile F(Old);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        F.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2),
                      QFileDevice::FileModificationTime);
    }
    TConversionCache Cache(CacheFolder());
    EXPECT_FALSE(QFileInfo::exists(Old));
    EXPECT_TRUE(QFileInfo::exists(Fresh));
    // A store leaves only its entry and its source's hash behind.
    TSZZResult R;
    EXPECT_EQ(Convert(Cache, QStringLiteral("A.SZZ"), R), Plain);
    EXPECT_EQ(Entries().size(), 1);
    EXPECT_EQ(Memos().size(), 1);
    EXPECT_EQ(QDir(CacheFolder()).entryList(QDir::Files).size(), 3);
}

} // namespace
