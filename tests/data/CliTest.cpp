// The table and old-card table dump commands of the plv tool, run as a technician runs them.
#include "data/DataMod.h"
#include "tests/support/TestFolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starts the built plv program as a child process and judges it by exit code, standard output and
// standard error, which one helper gathers into a result for each run. The tests prepare or pick a
// file, run a dump command on it and compare the JSON that comes back. Failing runs must keep
// standard output empty and explain themselves on standard error.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

TRun Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_BINARY_DIR "/cli/plv"), Args);
    // Blocks until the child ends, for 60 seconds at most, so that both streams are complete when
    // they are read.
    P.waitForFinished(60000);
    // The exit code means nothing after a crash, so a crash becomes -1, which matches none of the
    // codes 0, 1 and 2 the tests expect.
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

TEST(DataCliTest, AdtDumpReproducesTheSampleFiles) {
    for (const char *Name : {"A.ADT", "AbrGru.ADT", "test.adt"}) {
        const QString File = QStringLiteral(PLV_SOURCE_DIR "/tests/data/fixtures/adt/") + QLatin1String(Name);
        const TRun Run =
            Plv({QStringLiteral("adt"), QStringLiteral("dump"), File, QStringLiteral("--json")});
        ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();
        // Comparing parsed documents leaves spacing and key order out of the result.
        EXPECT_EQ(QJsonDocument::fromJson(Run.Out),
                  QJsonDocument::fromJson(ReadTestFile(File + QStringLiteral(".expected.json"))))
            << Name;
    }
}

TEST(DataCliTest, TableDumpShowsASeededPIList) {
    QTemporaryDir Dir;
    QString Err;
    ASSERT_TRUE(CreatePIListFile(Dir.path(), Err));
    const TRun Run = Plv({QStringLiteral("table"), QStringLiteral("dump"),
                          Dir.path() + QStringLiteral("/pilist1.abs"), QStringLiteral("--json")});
    ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();
    const QJsonObject Out = QJsonDocument::fromJson(Run.Out).object();
    EXPECT_EQ(Out[QStringLiteral("table")].toString(), QStringLiteral("Table-pilist"));
    const QJsonArray Fields = Out[QStringLiteral("fields")].toArray();
    ASSERT_EQ(Fields.size(), 2);
    EXPECT_EQ(Fields[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("NAME"));
    EXPECT_EQ(Fields[1].toObject()[QStringLiteral("size")].toInt(), 20);
    const QJsonArray Rows = Out[QStringLiteral("rows")].toArray();
    // Codes 00 to 50 give 51 rows and X01 to X64 give 64, together 115; the last index is 114.
    ASSERT_EQ(Rows.size(), 115);
    // Comparing the whole object also rejects a row with extra keys.
    EXPECT_EQ(Rows[0].toObject(), (QJsonObject{{"PI", "00"}, {"NAME", "BLANK"}}));
    EXPECT_EQ(Rows[114].toObject(), (QJsonObject{{"PI", "X64"}, {"NAME", "X64_Star"}}));
}

TEST(DataCliTest, DumpsOfBadFilesFailWithAMessage) {
    QTemporaryDir Dir;
    const QString Junk = Dir.path() + QStringLiteral("/junk.abs");
    WriteTestFile(Junk, QByteArray(600, 'j'));
    // Exit code 1 stands for a file that is missing or cannot be read as a table, 2 for a command
    // line without its file argument.
    const struct {
        QStringList Args;
        int Exit;
    } Cases[] = {
        {{"table", "dump", Junk, "--json"}, 1},
        {{"table", "dump", Dir.path() + QStringLiteral("/missing.abs")}, 1},
        {{"adt", "dump", Junk, "--json"}, 1},
        {{"adt", "dump"}, 2},
    };
    for (const auto &C : Cases) {
        const TRun Run = Plv(C.Args);
        EXPECT_EQ(Run.Exit, C.Exit) << C.Args.join(' ').toStdString();
        EXPECT_FALSE(Run.Err.isEmpty());
        EXPECT_TRUE(Run.Out.isEmpty());
    }
    // The refused file must keep its bytes: a dump may not create or repair a table in its place.
    EXPECT_EQ(ReadTestFile(Junk), QByteArray(600, 'j'));
}

} // namespace
