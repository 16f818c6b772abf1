// Carrying a car and a site from one technician's account to another with the plv tool: a car
// written to a card with "card lantern" and taken over with "card import", and the site archive
// on that card brought in with "site import".
#include "data/TableStore.h"
#include "lantern/LanternRecords.h"
#include "media/CardVolume.h"
#include "tests/lantern/ImportSupport.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// One technician's account: a private HOME and the shipped content beside the program.
class TAccount {
public:
    TAccount() { QDir().mkpath(FHome.filePath(QStringLiteral("run"))); }

    TRun Plv(const QStringList &Args) const {
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        const QString H = FHome.path();
        Env.insert(QStringLiteral("HOME"), H);
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), H + QStringLiteral("/.config"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), H + QStringLiteral("/.local/share"));
        Env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), H + QStringLiteral("/Documents"));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), H + QStringLiteral("/run"));
        P.setProcessEnvironment(Env);
        const QStringList PlvArgs =
            QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR "/stock")} + Args;
        // Under strace (main thread only) when a run is to end at a chosen system call.
        if (Strace.isEmpty())
            P.start(QStringLiteral(PLV_TOOL), PlvArgs);
        else
            P.start(QStringLiteral("strace"),
                    QStringList{QStringLiteral("-qq"), QStringLiteral("-o"),
                                QStringLiteral("/dev/stderr"), QStringLiteral("-e"), Strace,
                                QStringLiteral(PLV_TOOL)} +
                        PlvArgs);
        P.waitForFinished(120000);
        return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
                P.readAllStandardOutput(), P.readAllStandardError()};
    }

    // The folder "site list --json" gives for a site, or for one of its cars.
    QString Folder(const QString &Site, int Group = 0, int Car = -1) const {
        const TRun R =
            Plv({QStringLiteral("site"), QStringLiteral("list"), QStringLiteral("--json")});
        for (const QJsonValue &S : QJsonDocument::fromJson(R.Out).array()) {
            if (S[QStringLiteral("NAME")].toString() != Site)
                continue;
            if (Group == 0)
                return S[QStringLiteral("Folder")].toString();
            for (const QJsonValue &G : S[QStringLiteral("Groups")].toArray())
                for (const QJsonValue &C : G[QStringLiteral("Cars")].toArray())
                    if (G[QStringLiteral("GRP")].toInt() == Group &&
                        C[QStringLiteral("CAR")].toInt() == Car)
                        return C[QStringLiteral("Folder")].toString();
        }
        return {};
    }

    QString Home() const { return FHome.path(); }
    // "inject=rename:signal=SIGKILL:when=3", "trace=rename"; empty: plv runs on its own.
    QString Strace;

private:
    QTemporaryDir FHome;
};

#define PLV_OK(Account, ...)                                                                       \
    do {                                                                                           \
        const TRun R_ = (Account).Plv(__VA_ARGS__);                                                \
        ASSERT_EQ(R_.Exit, 0) << R_.Err.toStdString();                                             \
    } while (0)

// Table files compare by their rows (opening a table re-indexes its file), others byte for byte.
QMap<QString, QByteArray> Contents(const QString &Folder) {
    QMap<QString, QByteArray> Out = TreeHashes(Folder);
    for (auto It = Out.begin(); It != Out.end(); ++It) {
        if (!It.key().endsWith(QStringLiteral(".abs")))
            continue;
        TTableDump Dump;
        QString Err;
        It.value() = ReadTableFile(Folder + QLatin1Char('/') + It.key(), Dump, Err)
                         ? QJsonDocument(QJsonArray::fromVariantList([&Dump] {
                               QVariantList Rows;
                               for (const QVariantList &Row : Dump.Rows)
                                   Rows.append(QVariant(Row));
                               return Rows;
                           }()))
                               .toJson()
                         : QByteArray("unreadable");
    }
    return Out;
}

class ImportCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLV_OK(A, {QStringLiteral("site"), QStringLiteral("create"), Site});
        PLV_OK(A, {QStringLiteral("site"), QStringLiteral("add-group"), Site,
                   QStringLiteral("Lobby")});
        PLV_OK(A, {QStringLiteral("site"), QStringLiteral("add-group"), Site,
                   QStringLiteral("Annex")});
        PLV_OK(A,
               {QStringLiteral("site"), QStringLiteral("add-car"), Site, QStringLiteral("Annex")});
        // Car 2 of the Annex as a technician left it: own settings and location message.
        Car = A.Folder(Site, 2, 2);
        ASSERT_FALSE(Car.isEmpty());
        TLanternRecords R;
        QString Err;
        ASSERT_TRUE(R.ReadSUs(Car, false, Err)) << Err.toStdString();
        R.SU4.RingDelay = 6;
        R.IDR.SetCity(QStringLiteral("5 Elm Street"));
        ASSERT_TRUE(R.WriteSUs(Car, Err)) << Err.toStdString();
        WriteTestFile(Car + QStringLiteral("/S033.WAV"),
                      ReadTestFile(Car + QStringLiteral("/S033.WAV")) + "-annex");
        PLV_OK(A, {QStringLiteral("card"), QStringLiteral("lantern"), Site, QStringLiteral("Annex"),
                   QStringLiteral("2"), QStringLiteral("--to"), Image, QStringLiteral("--size"),
                   QStringLiteral("64")});
    }

    TAccount A, B;
    QTemporaryDir Scratch;
    QString Site = QStringLiteral("Grand Hotel");
    QString Image = Scratch.filePath(QStringLiteral("card.img"));
    QString Car;
};

} // namespace

TEST_F(ImportCliTest, CarWrittenToACardComesBackIntoAFreshAccount) {
    const QByteArray ImageBytes = ReadTestFile(Image);
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("create"), Site});
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("add-group"), Site, QStringLiteral("Lobby")});
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("add-group"), Site, QStringLiteral("Annex")});
    // Into the Annex's stand-alone car: the card's car number 2 makes cars 1 and 2.
    const TRun R = B.Plv({QStringLiteral("card"), QStringLiteral("import"), Image, Site,
                          QStringLiteral("Annex"), QStringLiteral("0")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_TRUE(R.Out.contains("car 2")) << R.Out.toStdString();
    const QString Imported = B.Folder(Site, 2, 2);
    ASSERT_FALSE(Imported.isEmpty());
    const auto Want = Contents(Car), Got = Contents(Imported);
    for (const char *Name : {"ID.DAT", "SETUP.CFG", "SETUP.DAT", "SETUP2.DAT", "S033.WAV",
                             "I001.PNG", "ads1.abs", "pis1.abs"}) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(Want.contains(QLatin1String(Name)));
        EXPECT_EQ(Got.value(QLatin1String(Name)), Want.value(QLatin1String(Name)));
    }
    EXPECT_EQ(ReadTestFile(Image), ImageBytes); // the card is only read
}

TEST_F(ImportCliTest, SiteArchiveOfOneAccountGivesTheSameSiteInAnother) {
    QString Err, Root;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
    const QString Archive = Scratch.filePath(QStringLiteral("PROFILE_Grand Hotel.ZIP"));
    ASSERT_TRUE(QFile::copy(Root + QStringLiteral("/PROFILE_Grand Hotel.ZIP"), Archive));

    const TRun Import = B.Plv({QStringLiteral("site"), QStringLiteral("import"), Archive});
    ASSERT_EQ(Import.Exit, 0) << Import.Err.toStdString();
    EXPECT_EQ(Import.Out, "Grand Hotel: 2 group(s)\n");
    // Account A's car also keeps the record of the card write that made this archive: the
    // archive was packed before that write ended, so only that record is A's alone.
    auto Want = Contents(A.Folder(Site));
    const QStringList Histories = Want.keys().filter(QStringLiteral("cardwrites.json"));
    ASSERT_EQ(Histories.size(), 1);
    Want.remove(Histories[0]);
    EXPECT_EQ(Contents(B.Folder(Site)), Want);
    const TRun ListA = A.Plv({QStringLiteral("site"), QStringLiteral("list")});
    const TRun ListB = B.Plv({QStringLiteral("site"), QStringLiteral("list")});
    EXPECT_EQ(ListB.Out, ListA.Out);

    // Once there, the site is replaced only when asked to.
    const TRun Again = B.Plv({QStringLiteral("site"), QStringLiteral("import"), Archive});
    EXPECT_EQ(Again.Exit, 1);
    EXPECT_TRUE(Again.Err.contains("This site already exists!"));
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("import"), Archive,
               QStringLiteral("--replace")});
}

// A site import with --replace killed at each rename of its swap (the old site moved aside, the
// new one moved in, the next one after them): after every kill the next plv run finishes
// or rolls back the import and says so, the site's folder holds the old site or the new one
// whole, and no staging folder is left.
TEST_F(ImportCliTest, AnImportKilledDuringItsSwapIsFinishedOrRolledBackAtTheNextRun) {
    QString Err, Root;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
    const QString Archive = Scratch.filePath(QStringLiteral("PROFILE_Grand Hotel.ZIP"));
    ASSERT_TRUE(QFile::copy(Root + QStringLiteral("/PROFILE_Grand Hotel.ZIP"), Archive));
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("import"), Archive});
    const QString Folder = B.Folder(Site);
    ASSERT_FALSE(Folder.isEmpty());
    const QMap<QString, QByteArray> New = Contents(Folder);
    const QString Sites = QFileInfo(Folder).absolutePath();

    // Where the swap starts: the rename that moves the old site aside (the journal is written
    // just before it).
    B.Strace = QStringLiteral("trace=rename");
    const TRun Traced = B.Plv(
        {QStringLiteral("site"), QStringLiteral("import"), Archive, QStringLiteral("--replace")});
    ASSERT_EQ(Traced.Exit, 0) << Traced.Err.toStdString();
    const QList<QByteArray> Renames = [&Traced] {
        QList<QByteArray> Lines;
        for (const QByteArray &Line : Traced.Err.split('\n'))
            if (Line.startsWith("rename("))
                Lines << Line;
        return Lines;
    }();
    qsizetype Swap = -1;
    for (qsizetype I = 0; I < Renames.size() && Swap < 0; ++I)
        if (Renames[I].contains("/replaced\""))
            Swap = I + 1;
    ASSERT_GT(Swap, 0) << Traced.Err.toStdString();

    for (qsizetype N = Swap; N <= std::min<qsizetype>(Swap + 2, Renames.size()); ++N) {
        SCOPED_TRACE(N);
        // The stored site differs from the archive's, so old and new can be told apart.
        WriteTestFile(Folder + QStringLiteral("/OLD-MARKER.TXT"), "the old site");
        const QMap<QString, QByteArray> Old = Contents(Folder);
        B.Strace = QStringLiteral("inject=rename:signal=SIGKILL:when=%1").arg(N);
        const TRun Killed = B.Plv({QStringLiteral("site"), QStringLiteral("import"), Archive,
                                   QStringLiteral("--replace")});
        B.Strace.clear();
        EXPECT_NE(Killed.Exit, 0);
        const TRun Next = B.Plv({QStringLiteral("site"), QStringLiteral("list")});
        EXPECT_EQ(Next.Exit, 0) << Next.Err.toStdString();
        EXPECT_TRUE(Next.Err.contains("was rolled back") || Next.Err.contains("was finished"))
            << Next.Err.toStdString();
        const QMap<QString, QByteArray> After = Contents(Folder);
        EXPECT_TRUE(After == Old || After == New);
        EXPECT_TRUE(QDir(Sites)
                        .entryList({QStringLiteral(".import-*")}, QDir::AllEntries | QDir::Hidden)
                        .isEmpty());
        EXPECT_TRUE(Next.Out.contains("Grand Hotel")) << Next.Out.toStdString();
        QFile::remove(Folder + QStringLiteral("/OLD-MARKER.TXT"));
    }
}

// A card import into a car that has its own settings, killed while it copies the car, at each
// rename from there to the end of its swap: after every kill the next plv run rolls the import
// back (the new car was not complete) or finishes it (it was), says so naming the car, the car
// holds the old car or the new one whole, and no staging folder or journal is left.
TEST_F(ImportCliTest, ACardImportKilledAtAnyStepLeavesTheOldCarOrTheNewOneWhole) {
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("create"), Site});
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("add-group"), Site, QStringLiteral("Lobby")});
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("add-group"), Site, QStringLiteral("Annex")});
    PLV_OK(B, {QStringLiteral("site"), QStringLiteral("add-car"), Site, QStringLiteral("Annex")});
    const QString Target = B.Folder(Site, 2, 2);
    ASSERT_FALSE(Target.isEmpty());
    const QString Sites = QFileInfo(B.Folder(Site)).absolutePath();
    // The old car: its own settings and a file of its own, which the import keeps.
    TLanternRecords R;
    QString Err;
    ASSERT_TRUE(R.ReadSUs(Target, false, Err)) << Err.toStdString();
    R.SU4.RingDelay = 9;
    ASSERT_TRUE(R.WriteSUs(Target, Err)) << Err.toStdString();
    WriteTestFile(Target + QStringLiteral("/NOTES.TXT"), "the old car's notes");
    QTemporaryDir Saved;
    const QString OldCar = Saved.filePath(QStringLiteral("car"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), Target, OldCar}), 0);
    const QMap<QString, QByteArray> Old = Contents(Target);
    const QStringList Import{QStringLiteral("card"),  QStringLiteral("import"), Image, Site,
                             QStringLiteral("Annex"), QStringLiteral("2")};

    // The steps of an import that runs through, and the new car it leaves. New files are made
    // with linkat, replaced ones with a rename; the swap's renames end the list.
    B.Strace = QStringLiteral("trace=rename,linkat");
    const TRun Traced = B.Plv(Import);
    B.Strace.clear();
    ASSERT_EQ(Traced.Exit, 0) << Traced.Err.toStdString();
    const QMap<QString, QByteArray> New = Contents(Target);
    ASSERT_NE(New, Old);
    EXPECT_EQ(New.value(QStringLiteral("NOTES.TXT")), Old.value(QStringLiteral("NOTES.TXT")));
    struct TKill {
        const char *Call;
        qsizetype N;
        bool Journal;  // the journal naming the car was there
        bool Complete; // the new car was complete
    };
    QList<TKill> Kills;
    qsizetype Renames = 0, Links = 0, Swap = -1;
    bool Journal = false, Staging = false;
    for (const QByteArray &Line : Traced.Err.split('\n')) {
        const bool Link = Line.startsWith("linkat(");
        if (!Link && !Line.startsWith("rename("))
            continue;
        const qsizetype N = Link ? ++Links : ++Renames;
        Staging = Staging || Line.contains("/.cardimport-");
        // While the car is copied (each new file a linkat), then every rename to the end.
        if (!Link && Swap < 0 && Line.contains("/replaced\""))
            Swap = N;
        if (Staging && (Link ? Renames == 0 : Swap < 0 || N <= Swap + 2))
            Kills.append({Link ? "linkat" : "rename", N, Journal, false});
        Journal = Journal || Line.contains("/journal\"");
    }
    ASSERT_GT(Swap, 0) << Traced.Err.toStdString();
    // The journal is marked complete by the rename just before the swap's first one.
    for (TKill &Kill : Kills)
        Kill.Complete = Kill.Call == std::string("rename") && Kill.N >= Swap;
    ASSERT_GT(Kills.size(), 10);

    for (const TKill &Kill : Kills) {
        SCOPED_TRACE(std::string(Kill.Call) + " " + std::to_string(Kill.N));
        QDir(Target).removeRecursively();
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), OldCar, Target}),
                  0);
        B.Strace = QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(Kill.Call).arg(Kill.N);
        const TRun Killed = B.Plv(Import);
        B.Strace.clear();
        EXPECT_NE(Killed.Exit, 0);
        const TRun Next = B.Plv({QStringLiteral("site"), QStringLiteral("list")});
        EXPECT_EQ(Next.Exit, 0) << Next.Err.toStdString();
        const QByteArray Line = "The interrupted card import into site Grand Hotel, group 2, car 2";
        if (Kill.Journal) {
            EXPECT_TRUE(Next.Err.contains(Line + (Kill.Complete ? " was finished; the car holds "
                                                                  "the card's setup."
                                                                : " was rolled back; the car is "
                                                                  "as it was before.")))
                << Next.Err.toStdString();
        }
        EXPECT_EQ(Contents(Target), Kill.Complete ? New : Old);
        EXPECT_TRUE(QDir(Sites)
                        .entryList({QStringLiteral(".cardimport-*")},
                                   QDir::AllEntries | QDir::Hidden | QDir::System)
                        .isEmpty());
    }
}
