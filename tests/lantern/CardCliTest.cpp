// plv card lantern and plv site list as a technician runs them: a separate process on the test's
// folder tree, the card image read back with mtools.
#include "common/FileLock.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "data/TableStore.h"
#include "imaging/ConversionCache.h"
#include "lantern/LanternModels.h"
#include "lantern/LanternRecords.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/TableLockHolder.h"
#include "tests/support/TestFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

TRun Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL),
            QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR)} + Args);
    P.waitForFinished(300000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

// One file of a card image, copied out with mtools.
QByteArray CardFile(const QString &Image, const QString &Name, const QString &Scratch) {
    QFile::remove(Scratch);
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    P.setProcessEnvironment(Env);
    P.start(QStringLiteral("mcopy"), {QStringLiteral("-n"), QStringLiteral("-i"), Image,
                                      QStringLiteral("::") + Name, Scratch});
    P.waitForFinished(60000);
    return P.exitCode() == 0 ? ReadTestFile(Scratch) : QByteArray();
}

class CardCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        // The stock graphics are in place: plv keeps the fixture's sources.
        WriteTestFile(CustomDir + QStringLiteral("/GLOAD.DAT"), "marker");
        // Release notes of the firmware available: 4.12, 3.05 and 5.31.
        for (const char *Note : {"C_V04_12.TXT", "2_V03_05.TXT", "3_V05_31.TXT"})
            WriteTestFile(FirmwareDir + QLatin1Char('/') + QLatin1String(Note), "notes");
        TDM Data;
        TSiteTree Tree(Data);
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
        Image = Fixture.Root.filePath(QStringLiteral("card.img"));
        Scratch = Fixture.Root.filePath(QStringLiteral("out.bin"));
    }

    // The car's records as a new car of that model that claims the 10-inch display.
    void SetCar(int Model) {
        TLanternRecords R;
        const QString Car = CarFolder(Site, 1, 0);
        QString Err;
        ASSERT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString();
        R.SU4.HardwareVer = uint16_t(Model + 1);
        R.SU4.FirmwareVer = 0;
        SetFlagBit(R.SU4, &TSetUp4::AltFlags, SetupBits::Use10Inch, true);
        ASSERT_TRUE(R.WriteSUs(Car, Err)) << Err.toStdString();
    }

    TRun WriteCard() {
        QFile::remove(Image);
        return Plv({QStringLiteral("card"), QStringLiteral("lantern"), Site,
                    QStringLiteral("Lobby"), QStringLiteral("0"), QStringLiteral("--to"), Image,
                    QStringLiteral("--size"), QStringLiteral("32")});
    }

    TLanternFixture Fixture;
    QString Site = QStringLiteral("Grand Hotel");
    QString Image, Scratch;
};

} // namespace

namespace {

// A plv run under strace, ended by SIGKILL at its Nth rename (0: not ended; Renames then
// receives the trace of its renames). TempDir is its temporary folder.
TRun PlvKilledAtRename(const QStringList &Args, int Rename, const QString &TempDir,
                       QByteArray *Renames = nullptr) {
    // Only the main thread is traced: the picture threads' renames (cache entries) would count
    // on their own, and the card is put in place by the main thread.
    QStringList StraceArgs{QStringLiteral("-qq"), QStringLiteral("-o"),
                           Renames ? QStringLiteral("/dev/stderr") : QStringLiteral("/dev/null")};
    StraceArgs << QStringLiteral("-e")
               << (Rename > 0 ? QStringLiteral("inject=rename:signal=SIGKILL:when=%1").arg(Rename)
                              : QStringLiteral("trace=rename"));
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("TMPDIR"), TempDir);
    P.setProcessEnvironment(Env);
    P.start(QStringLiteral("strace"),
            StraceArgs +
                QStringList{QStringLiteral(PLV_TOOL), QStringLiteral("--prog"),
                            QStringLiteral(PLV_BINARY_DIR)} +
                Args);
    P.waitForFinished(300000);
    TRun R{P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
           P.readAllStandardError()};
    if (Renames)
        *Renames = R.Err;
    return R;
}

QByteArray Sha(const QString &File) {
    return QCryptographicHash::hash(ReadTestFile(File), QCryptographicHash::Sha256);
}

// A rewrite of the card image staged in Temp, killed at its first rename and at the one that
// puts the new card in place, keeps the old card whole; the next run removes what the killed
// one left (its staging folder, the unfinished image) and writes the card.
void KilledRewritesKeepTheOldCard(const QString &Site, const QString &Image, const QString &Temp,
                                  const QString &ImageFolder) {
    const QStringList Args{
        QStringLiteral("card"), QStringLiteral("lantern"), Site, QStringLiteral("Lobby"),
        QStringLiteral("0"),    QStringLiteral("--to"),    Image};
    // The first rename of a run, and the one that puts the new card in place. A run's renames
    // are counted from the state the killed run starts in: a run after a killed one also claims
    // what that one left, so each count comes from a run after a whole one.
    const QByteArray IntoImage = ", \"" + QFile::encodeName(Image) + "\")";
    for (const bool First : {true, false}) {
        SCOPED_TRACE(First ? "first rename" : "the card's own rename");
        ASSERT_EQ(PlvKilledAtRename(Args, 0, Temp).Exit, 0);
        QByteArray Trace;
        ASSERT_EQ(PlvKilledAtRename(Args, 0, Temp, &Trace).Exit, 0);
        const QList<QByteArray> Renames = Trace.split('\n');
        int N = 0;
        for (int I = 0, Seen = 0; I < Renames.size() && N == 0; ++I)
            if (Renames[I].contains("rename(")) {
                ++Seen;
                if (First || Renames[I].contains(IntoImage))
                    N = Seen;
            }
        ASSERT_GE(N, 1) << Trace.toStdString();
        const QByteArray Before = Sha(Image);
        const TRun Killed = PlvKilledAtRename(Args, N, Temp);
        EXPECT_NE(Killed.Exit, 0);
        EXPECT_EQ(Sha(Image), Before) << "the old card is whole";
        EXPECT_TRUE(QFileInfo::exists(Image));
    }
    EXPECT_FALSE(QDir(Temp).entryList({QStringLiteral("plv-card-*")}, QDir::Dirs).isEmpty())
        << "a killed write leaves its staging folder";
    const TRun Next = PlvKilledAtRename(Args, 0, Temp);
    EXPECT_EQ(Next.Exit, 0) << Next.Err.toStdString();
    EXPECT_TRUE(Next.Err.contains("interrupted")) << Next.Err.toStdString();
    EXPECT_TRUE(QDir(Temp).entryList({QStringLiteral("plv-card-*")}, QDir::Dirs).isEmpty());
    // Neither the unfinished image nor an empty card made ahead for the format is left.
    EXPECT_EQ(
        QDir(ImageFolder).entryList({QStringLiteral(".card.img*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

} // namespace

TEST_F(CardCliTest, AKilledRewriteKeepsTheOldCardAndTheNextRunCleansUp) {
    ASSERT_EQ(WriteCard().Exit, 0);
    const QByteArray Old = Sha(Image);
    const QString Temp = Fixture.Root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(Temp));
    KilledRewritesKeepTheOldCard(Site, Image, Temp, Fixture.Root.path());
    EXPECT_NE(Old, QByteArray());
}

// The empty card made ahead of the format is put in place by a rename: killed there, a rewrite
// keeps the old card and a first write leaves no image; either way the next run removes the
// empty card left beside the image and writes the card.
TEST_F(CardCliTest, AKilledWriteWhileTakingTheEmptyCardMadeAheadLosesNothing) {
    const QString Temp = Fixture.Root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(Temp));
    const QStringList Args{
        QStringLiteral("card"), QStringLiteral("lantern"), Site,  QStringLiteral("Lobby"),
        QStringLiteral("0"),    QStringLiteral("--to"),    Image, QStringLiteral("--size"),
        QStringLiteral("32")};
    const QDir Folder(Fixture.Root.path());
    const auto BesideTheImage = [&Folder] {
        return Folder.entryList({QStringLiteral(".card.img*")}, QDir::Files | QDir::Hidden);
    };
    for (const bool Rewrite : {true, false}) {
        SCOPED_TRACE(Rewrite ? "an image holding a card" : "a new image");
        QFile::remove(Image);
        if (Rewrite) {
            ASSERT_EQ(PlvKilledAtRename(Args, 0, Temp).Exit, 0);
        }
        // A whole run of the same kind, for the count of its renames.
        QByteArray Trace;
        ASSERT_EQ(PlvKilledAtRename(Args, 0, Temp, &Trace).Exit, 0);
        if (!Rewrite)
            QFile::remove(Image);
        const QByteArray Before = Rewrite ? Sha(Image) : QByteArray();
        int N = 0;
        const QList<QByteArray> Renames = Trace.split('\n');
        for (int I = 0, Seen = 0; I < Renames.size() && N == 0; ++I)
            if (Renames[I].contains("rename(")) {
                ++Seen;
                if (Renames[I].contains(".card.img.fresh-"))
                    N = Seen;
            }
        ASSERT_GE(N, 1) << Trace.toStdString();
        EXPECT_NE(PlvKilledAtRename(Args, N, Temp).Exit, 0);
        if (Rewrite) {
            EXPECT_EQ(Sha(Image), Before) << "the old card is whole";
        } else {
            EXPECT_FALSE(QFileInfo::exists(Image));
        }
        EXPECT_FALSE(BesideTheImage().isEmpty()) << "the empty card made ahead is left";
        const TRun Next = PlvKilledAtRename(Args, 0, Temp);
        EXPECT_EQ(Next.Exit, 0) << Next.Err.toStdString();
        EXPECT_EQ(BesideTheImage(), QStringList());
        EXPECT_FALSE(CardFile(Image, QStringLiteral("SETUP.DAT"), Scratch).isEmpty());
    }
}

// The same with the staging in memory, where a custom advertisement's unconverted copy is a link
// to the user's picture: a killed write and the next run's cleaning leave that picture as it
// was, and the card written afterwards holds it.
// The site archive is written beside a card image on a local disk. A rewrite killed while it is
// written there keeps the old card; the next run removes what the killed one left beside the
// image and writes the card, and a whole run leaves nothing beside it.
TEST_F(CardCliTest, AKilledWriteWhileItsArchiveIsWrittenBesideTheImageLosesNothing) {
    {
        QString Err;
        const auto Probe = TCardVolume::Open(Image, Err);
        if (!Probe || Probe->LargeFilePlace().isEmpty())
            GTEST_SKIP() << "the test folder is not on a local disk";
    }
    // A large stored file in the site's folder, so that the archive takes a while to write.
    WriteTestFile(CarFolder(Site, 1, 0) + QStringLiteral("/LARGE.PNG"), QByteArray(20 << 20, 'p'));
    ASSERT_EQ(WriteCard().Exit, 0);
    const QDir Folder(Fixture.Root.path());
    const auto BesideTheImage = [&Folder] {
        return Folder.entryList({QStringLiteral(".card.img*")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(BesideTheImage(), QStringList());
    const QByteArray Before = Sha(Image);
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL),
            QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR),
                        QStringLiteral("card"), QStringLiteral("lantern"), Site,
                        QStringLiteral("Lobby"), QStringLiteral("0"), QStringLiteral("--to"),
                        Image});
    ASSERT_TRUE(P.waitForStarted());
    bool Killed = false;
    while (!Killed && P.state() != QProcess::NotRunning) {
        if (!Folder.entryList({QStringLiteral(".card.img.large-*")}, QDir::Files | QDir::Hidden)
                 .isEmpty()) {
            P.kill();
            Killed = true;
        }
    }
    P.waitForFinished(60000);
    ASSERT_TRUE(Killed) << "the write ended before its archive was seen";
    EXPECT_EQ(Sha(Image), Before) << "the old card is whole";
    EXPECT_FALSE(BesideTheImage().isEmpty()) << "the killed write's archive is left";
    const TRun Next = WriteCard();
    EXPECT_EQ(Next.Exit, 0) << Next.Err.toStdString();
    EXPECT_EQ(BesideTheImage(), QStringList());
    EXPECT_GT(
        CardFile(Image, QStringLiteral("PROFILE_") + Site + QStringLiteral(".ZIP"), Scratch).size(),
        20 << 20);
}

TEST_F(CardCliTest, AKilledRewriteStagedInMemoryLeavesTheSourceAdsAsTheyWere) {
    QTemporaryDir Memory(QStringLiteral("/dev/shm/plv-test-XXXXXX"));
    if (!Memory.isValid() || !InMemoryFolder(Memory.path()))
        GTEST_SKIP() << "no memory-backed /dev/shm here";
    const QString Car = CarFolder(Site, 1, 0);
    ASSERT_TRUE(QFile::remove(Car + QStringLiteral("/ads1.abs")));
    {
        TTableDB DB;
        DB.DatabaseFileName = Car + QStringLiteral("/ads1.abs");
        TTable Table;
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-ads");
        Table.FieldDefs = SlotFields();
        QString Err;
        ASSERT_TRUE(Table.Open(Err)) << Err.toStdString();
        ASSERT_TRUE(Table.AppendRecords({{1, QStringLiteral("Promo")}, {2, QString()}}, Err))
            << Err.toStdString();
    }
    const QString Source = AdsSrcDir + QStringLiteral("/Promo.PNG");
    ASSERT_TRUE(WriteSourcePng(Source, 40, 30, 0xFF336699u));
    const QByteArray Picture = ReadTestFile(Source);
    ASSERT_EQ(WriteCard().Exit, 0);
    ASSERT_EQ(CardFile(Image, QStringLiteral("SOURCE.ADS/Promo.PNG"), Scratch), Picture);

    KilledRewritesKeepTheOldCard(Site, Image, Memory.path(), Fixture.Root.path());
    EXPECT_EQ(ReadTestFile(Source), Picture);
    EXPECT_EQ(CardFile(Image, QStringLiteral("SOURCE.ADS/Promo.PNG"), Scratch), Picture);
}

// A card already on an image reaches the disk before the new one replaces it; an image made for
// this write holds no card yet and is written without that flush, as a copy onto it would be.
TEST_F(CardCliTest, OnlyAnImageThatHoldsACardIsFlushedBeforeItIsReplaced) {
    const QByteArray NewImage = QFile::encodeName(QStringLiteral(".card.img.new"));
    const QString Trace = Fixture.Root.filePath(QStringLiteral("fsync.trace"));
    const struct {
        const char *Case;
        bool Fresh;
    } Cases[] = {{"a new image", true}, {"an image holding a card", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Case);
        if (C.Fresh)
            QFile::remove(Image);
        else
            ASSERT_EQ(WriteCard().Exit, 0);
        QProcess P;
        P.start(QStringLiteral("strace"),
                {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
                 QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,execve"),
                 QStringLiteral("-o"), Trace, QStringLiteral(PLV_TOOL), QStringLiteral("--prog"),
                 QStringLiteral(PLV_BINARY_DIR), QStringLiteral("card"), QStringLiteral("lantern"),
                 Site, QStringLiteral("Lobby"), QStringLiteral("0"), QStringLiteral("--to"), Image,
                 QStringLiteral("--size"), QStringLiteral("32")});
        ASSERT_TRUE(P.waitForFinished(300000));
        ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
        // The formatter flushes the empty image it makes, in its own process; what counts is
        // plv's own flush of the finished card.
        const QList<QByteArray> Lines = ReadTestFile(Trace).split('\n');
        QSet<QByteArray> Formatters;
        for (const QByteArray &Line : Lines)
            if (Line.contains("execve(") && Line.contains("mkfs.fat"))
                Formatters.insert(Line.split(' ').value(0));
        bool Flushed = false;
        for (const QByteArray &Line : Lines)
            Flushed = Flushed || (Line.contains("sync(") && Line.contains(NewImage) &&
                                  !Formatters.contains(Line.split(' ').value(0)));
        EXPECT_EQ(Flushed, !C.Fresh) << ReadTestFile(Trace).toStdString();
        EXPECT_FALSE(CardFile(Image, QStringLiteral("SETUP.DAT"), Scratch).isEmpty());
    }
}

// While one writer holds a card image, a plv run writing the same image is refused, naming the
// holder, and the card is not changed.
TEST_F(CardCliTest, ASecondWriterOfOneImageIsRefusedNamingTheFirst) {
    ASSERT_EQ(WriteCard().Exit, 0);
    const QByteArray Before = Sha(Image);
    QString Err;
    auto Held = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Held);
    QString Root;
    ASSERT_TRUE(Held->Root(Root, Err)) << Err.toStdString();
    const TRun Second =
        Plv({QStringLiteral("card"), QStringLiteral("lantern"), Site, QStringLiteral("Lobby"),
             QStringLiteral("0"), QStringLiteral("--to"), Image});
    EXPECT_EQ(Second.Exit, 1);
    EXPECT_TRUE(Second.Err.contains("is being written by")) << Second.Err.toStdString();
    EXPECT_TRUE(Second.Err.contains(QByteArray::number(QCoreApplication::applicationPid())))
        << Second.Err.toStdString();
    EXPECT_EQ(Sha(Image), Before);
    Held.reset();
    EXPECT_EQ(Plv({QStringLiteral("card"), QStringLiteral("lantern"), Site, QStringLiteral("Lobby"),
                   QStringLiteral("0"), QStringLiteral("--to"), Image})
                  .Exit,
              0);
}

// A card made through a tampered picture cache is found by plv card verify: the reference is
// made from the sources, the wrong entries are named and replaced, and a card written after
// that verifies.
TEST_F(CardCliTest, VerifyIsIndependentOfAPictureCacheThatWasTamperedWith) {
    ASSERT_EQ(WriteCard().Exit, 0);
    // Every entry changed in its last byte, its own hash made to match, as an attacker would.
    const QString Cache = TConversionCache::DefaultFolder();
    int Tampered = 0;
    for (const QFileInfo &Entry :
         QDir(Cache).entryInfoList({QStringLiteral("*.pic")}, QDir::Files)) {
        QByteArray Bytes = ReadTestFile(Entry.filePath());
        ASSERT_GT(Bytes.size(), 41);
        Bytes[Bytes.size() - 1] = char(Bytes[Bytes.size() - 1] ^ 0x01);
        Bytes.replace(8, 32, QCryptographicHash::hash(Bytes.mid(40), QCryptographicHash::Sha256));
        WriteTestFile(Entry.filePath(), Bytes);
        ++Tampered;
    }
    ASSERT_GT(Tampered, 0);
    ASSERT_EQ(WriteCard().Exit, 0);
    const QStringList Verify{QStringLiteral("card"),  QStringLiteral("verify"), Image, Site,
                             QStringLiteral("Lobby"), QStringLiteral("0")};
    const TRun First = Plv(Verify);
    EXPECT_EQ(First.Exit, 1) << First.Out.toStdString();
    EXPECT_TRUE(First.Err.contains("The picture cache held a wrong picture made from"))
        << First.Err.toStdString();
    // The entries were made right again: the card stays wrong, and nothing more is named.
    const TRun Second = Plv(Verify);
    EXPECT_EQ(Second.Exit, 1);
    EXPECT_FALSE(Second.Err.contains("picture cache")) << Second.Err.toStdString();
    ASSERT_EQ(WriteCard().Exit, 0);
    const TRun Good = Plv(Verify);
    EXPECT_EQ(Good.Exit, 0) << Good.Err.toStdString();
}

TEST_F(CardCliTest, CardsCarryTheFirmwareAvailableAndTheModelsFlags) {
    const struct {
        int Model;
        int FirmwareVer;
        bool Use10;
    } Cases[] = {
        {lmAC, 412, false}, {lmWQZ2, 305, false}, {lmWQZ3, 531, false}, {lmTQN, 100, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Model);
        SetCar(C.Model);
        const TRun R = WriteCard();
        ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
        const QByteArray Cfg = CardFile(Image, QStringLiteral("SETUP.CFG"), Scratch);
        ASSERT_EQ(Cfg.size(), 512);
        EXPECT_EQ(uint8_t(Cfg[10]) | uint8_t(Cfg[11]) << 8, C.FirmwareVer);
        EXPECT_EQ(bool((uint8_t(Cfg[104]) >> SetupBits::Use10Inch) & 1), C.Use10);
    }
}

TEST_F(CardCliTest, MissingFilesAreNamedAndTheExitIsOne) {
    SetCar(lmWQZ3);
    QFile::remove(FloorsSrcDir + QStringLiteral("/04_D.PNG"));
    QFile::remove(FloorPromptsDir + QStringLiteral("/06.WAV"));
    TRun R = WriteCard();
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("The card is NOT complete!")) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.contains((FloorsSrcDir + QStringLiteral("/04_D.PNG")).toUtf8()));
    EXPECT_TRUE(R.Err.contains((FloorPromptsDir + QStringLiteral("/06.WAV")).toUtf8()));
    // The rest was written.
    EXPECT_EQ(CardFile(Image, QStringLiteral("VIDEO.FLR/L105.SZZ"), Scratch).size(),
              4 + 2 * 150 * 268);
    EXPECT_FALSE(CardFile(Image, QStringLiteral("DATA.BIN"), Scratch).isEmpty());

    // Without firmware the card is complete, and says so.
    ASSERT_TRUE(WriteSourcePng(FloorsSrcDir + QStringLiteral("/04_D.PNG"), 6, 10, 0x80FF0000u));
    WriteTestFile(FloorPromptsDir + QStringLiteral("/06.WAV"), "RIFF-sample-prompt06");
    QFile::remove(FirmwareDir + QStringLiteral("/QV64WQZ3.ROM"));
    QFile::remove(FirmwareDir + QStringLiteral("/update"));
    R = WriteCard();
    EXPECT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_TRUE(R.Out.contains("No firmware files were written")) << R.Out.toStdString();
}

// On a terminal the write shows a progress line on stderr; the result goes to stdout, on a line
// of its own once the progress line is blanked.
TEST_F(CardCliTest, TheResultGoesToStdoutAfterTheProgressLineIsCleared) {
    SetCar(lmTQN);
    const QString Out = Fixture.Root.filePath(QStringLiteral("result.txt"));
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("PLV"), QStringLiteral(PLV_TOOL));
    Env.insert(QStringLiteral("PROG"), QStringLiteral(PLV_BINARY_DIR));
    Env.insert(QStringLiteral("SITE"), Site);
    Env.insert(QStringLiteral("IMG"), Image);
    Env.insert(QStringLiteral("OUT"), Out);
    P.setProcessEnvironment(Env);
    // script gives plv a terminal for stderr; stdout goes to the file.
    P.start(QStringLiteral("script"),
            {QStringLiteral("-qec"),
             QStringLiteral("\"$PLV\" --prog \"$PROG\" card lantern \"$SITE\" Lobby 0 --to "
                            "\"$IMG\" --size 32 >\"$OUT\""),
             QStringLiteral("/dev/null")});
    ASSERT_TRUE(P.waitForFinished(300000));
    const QByteArray Terminal = P.readAllStandardOutput();
    ASSERT_EQ(P.exitCode(), 0) << Terminal.toStdString();
    EXPECT_EQ(ReadTestFile(Out),
              "Write Process Completed!\nSafely Eject the SD/USB\nBEFORE removing it!\n");
    EXPECT_TRUE(Terminal.contains("%")) << "no progress line was shown";
    const QByteArray Blank = "\r" + QByteArray(65, ' ') + "\r";
    // The progress line is blanked last, so the result that follows starts a line of its own.
    EXPECT_TRUE(Terminal.endsWith(Blank)) << Terminal.right(200).toStdString();
}

TEST_F(CardCliTest, AWrittenCardIsVerifiedAndAnAlteredOneNamesTheFile) {
    qputenv("MTOOLS_SKIP_CHECK", "1");
    SetCar(lmWQZ3);
    ASSERT_EQ(WriteCard().Exit, 0);
    const QStringList Verify = {QStringLiteral("card"),  QStringLiteral("verify"), Image, Site,
                                QStringLiteral("Lobby"), QStringLiteral("0")};
    TRun R = Plv(Verify);
    EXPECT_EQ(R.Exit, 0) << R.Err.toStdString();

    // The listing tells what the card is for and each file's SHA-256.
    R = Plv({QStringLiteral("card"), QStringLiteral("list"), Image, QStringLiteral("--json")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    const QJsonObject List = QJsonDocument::fromJson(R.Out).object();
    const QJsonObject For = List.value(QStringLiteral("For")).toObject();
    EXPECT_EQ(For.value(QStringLiteral("Model")).toString(), QStringLiteral("QV-64-WQZ-3"));
    EXPECT_EQ(For.value(QStringLiteral("Site")).toString(), Site);
    EXPECT_EQ(For.value(QStringLiteral("Group")).toInt(), 1);
    EXPECT_EQ(For.value(QStringLiteral("Car")).toInt(), 0);
    EXPECT_EQ(For.value(QStringLiteral("Serial")).toString(), QStringLiteral("G01_C0"));
    for (const QJsonValue F : List.value(QStringLiteral("Files")).toArray()) {
        const QString Path = F.toObject().value(QStringLiteral("Path")).toString();
        if (Path == QStringLiteral("DATA.BIN")) {
            const QByteArray Hash = QCryptographicHash::hash(CardFile(Image, Path, Scratch),
                                                             QCryptographicHash::Sha256);
            EXPECT_EQ(F.toObject().value(QStringLiteral("Sha256")).toString(),
                      QString::fromLatin1(Hash.toHex()));
        }
    }

    // Each change made to the image after writing fails the check naming the file.
    WriteTestFile(Scratch, "XXXX");
    const struct {
        QStringList Mtools;
        const char *Named;
    } Cases[] = {
        {{QStringLiteral("mcopy"), QStringLiteral("-o"), QStringLiteral("-i"), Image, Scratch,
          QStringLiteral("::DATA.BIN")},
         "DATA.BIN: contents differ"},
        {{QStringLiteral("mdel"), QStringLiteral("-i"), Image, QStringLiteral("::SETUP.CFG")},
         "SETUP.CFG: missing on the card"},
        {{QStringLiteral("mcopy"), QStringLiteral("-i"), Image, Scratch,
          QStringLiteral("::EXTRA.BIN")},
         "EXTRA.BIN: on the card but not meant"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Named);
        ASSERT_EQ(WriteCard().Exit, 0);
        QProcess P;
        P.start(C.Mtools.first(), C.Mtools.mid(1));
        ASSERT_TRUE(P.waitForFinished(60000) && P.exitCode() == 0);
        R = Plv(Verify);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_TRUE(R.Err.contains(C.Named)) << R.Err.toStdString();
    }
}

TEST_F(CardCliTest, ACardTooSmallIsRefusedAndLeftUntouched) {
    SetCar(lmWQZ3);
    const QStringList Args{
        QStringLiteral("card"), QStringLiteral("lantern"), Site,  QStringLiteral("Lobby"),
        QStringLiteral("0"),    QStringLiteral("--to"),    Image, QStringLiteral("--size"),
        QStringLiteral("16")};
    TRun R = Plv(Args);
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    const QByteArray Good = ReadTestFile(Image);
    ASSERT_EQ(Good.size(), 16 * 1024 * 1024);

    // A firmware image of 20 MiB cannot fit: nothing on the card changes.
    QByteArray Firmware(20 * 1024 * 1024, '\0');
    for (qsizetype I = 0; I < Firmware.size(); I += 4096)
        Firmware[I] = char(I / 4096);
    WriteTestFile(FirmwareDir + QStringLiteral("/QV64WQZ3.ROM"), Firmware);
    R = Plv(Args);
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("The card is too small for this profile")) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.contains("MiB of files)")) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.contains("holds 16 MiB")) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.contains("The card was not touched.")) << R.Err.toStdString();
    EXPECT_TRUE(ReadTestFile(Image) == Good) << "the card is unchanged, byte for byte";
    // The empty card made ahead for the format is not left beside the image.
    EXPECT_EQ(QDir(QFileInfo(Image).absolutePath())
                  .entryList({QStringLiteral(".card.img*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(CardCliTest, ASiteListHeldByAnotherProcessCouldNotBeOpened) {
    TLockHolder Holder(SitesDir + QStringLiteral("/sites1.abs"));
    ASSERT_TRUE(Holder.Locked);
    const TRun R = WriteCard();
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("The table sites1.abs could not be opened!")) << R.Err.data();
    EXPECT_FALSE(R.Err.contains("does not exist")) << R.Err.data();
    EXPECT_FALSE(QFile::exists(Image));
    const TRun L = Plv({QStringLiteral("site"), QStringLiteral("list")});
    EXPECT_EQ(L.Exit, 1);
    EXPECT_TRUE(L.Err.contains("could not be opened")) << L.Err.data();
}

TEST_F(CardCliTest, SiteListReportsAndKeepsASiteItCannotRead) {
    {
        TDM Data;
        TSiteTree Tree(Data);
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(QStringLiteral("Broken"), Err)) << Err.toStdString();
    }
    WriteTestFile(SitesDir + QStringLiteral("/Broken/site1.abs"), QByteArray(3000, 'x'));
    for (int Pass = 0; Pass < 2; ++Pass) {
        const TRun R = Plv({QStringLiteral("site"), QStringLiteral("list")});
        EXPECT_EQ(R.Exit, 0) << R.Err.data();
        EXPECT_TRUE(R.Out.startsWith("Broken\nGrand Hotel\n  1 Lobby: cars 0\n")) << R.Out.data();
        EXPECT_TRUE(R.Err.contains("The cars of the site \"Broken\" cannot be read"))
            << R.Err.data();
    }
    const TRun Removed =
        Plv({QStringLiteral("site"), QStringLiteral("remove"), QStringLiteral("Broken")});
    EXPECT_EQ(Removed.Exit, 0) << Removed.Err.data();
    EXPECT_EQ(Plv({QStringLiteral("site"), QStringLiteral("list")}).Out,
              "Grand Hotel\n  1 Lobby: cars 0\n");
}

TEST_F(CardCliTest, EveryCardWriteIsRecordedAndCardListShowsTheCarsHistory) {
    SetCar(lmWQZ3);
    ASSERT_EQ(WriteCard().Exit, 0);
    // A second write that misses a picture is recorded too.
    QFile::remove(FloorsSrcDir + QStringLiteral("/04_D.PNG"));
    ASSERT_EQ(WriteCard().Exit, 1);
    const TRun List =
        Plv({QStringLiteral("card"), QStringLiteral("list"), Image, QStringLiteral("--json")});
    ASSERT_EQ(List.Exit, 0) << List.Err.toStdString();
    const QJsonArray Writes =
        QJsonDocument::fromJson(List.Out).object().value(QStringLiteral("CardWrites")).toArray();
    ASSERT_EQ(Writes.size(), 2);
    for (const QJsonValue &W : Writes) {
        EXPECT_EQ(W[QStringLiteral("Target")].toString(), QFileInfo(Image).fileName());
        EXPECT_GT(W[QStringLiteral("Files")].toInt(), 100);
        EXPECT_EQ(W[QStringLiteral("ListSha256")].toString().size(), 64);
        // Both cards read back as written: the missing picture is a gap in the profile,
        // not a card that differs from what was written.
        EXPECT_TRUE(W[QStringLiteral("Verified")].toBool());
    }
    // The recorded digest is the digest of the file list the card holds now.
    const TRun Text = Plv({QStringLiteral("card"), QStringLiteral("list"), Image});
    ASSERT_EQ(Text.Exit, 0);
    EXPECT_TRUE(Text.Out.contains("Cards written for Grand Hotel, group 1, car 0:"));
    EXPECT_TRUE(Text.Out.contains(Writes[1][QStringLiteral("ListSha256")].toString().toUtf8()));

    // The report of the site lists both writes.
    const QString Pdf = Fixture.Root.filePath(QStringLiteral("report.pdf"));
    const TRun Report =
        Plv({QStringLiteral("site"), QStringLiteral("report"), Site, QStringLiteral("--out"), Pdf});
    ASSERT_EQ(Report.Exit, 0) << Report.Err.toStdString();
    QProcess P;
    P.start(QStringLiteral("pdftotext"), {Pdf, QStringLiteral("-")});
    P.waitForFinished(60000);
    const QByteArray Words = P.readAllStandardOutput().simplified();
    for (const QJsonValue &W : Writes)
        EXPECT_TRUE(Words.contains(W[QStringLiteral("ListSha256")].toString().toUtf8()));
    EXPECT_EQ(Plv({QStringLiteral("site"), QStringLiteral("report"), QStringLiteral("Nowhere"),
                   QStringLiteral("--out"), Pdf})
                  .Exit,
              1);
    EXPECT_EQ(Plv({QStringLiteral("site"), QStringLiteral("report"), Site}).Exit, 2);
}
