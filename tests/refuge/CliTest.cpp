// The plv refuge commands on the test's private account.
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/TestFolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Follows one refuge site through the command-line tool from start to end: records, groups, card
// image, archive and import. Each step runs as a separate process, so state passes between them
// only through files in the account that the fixture prepares. The steps build on each other and
// cannot be reordered: the number West receives reappears on the card, and the archive on that
// card is what restores the removed site.
TToolRun Plv(const QStringList &Args) {
    return RunTool(QStringLiteral(PLV_TOOL), Args);
}

TEST(RefugeCli, RecordsSitesAndCard) {
    TRefugeFixture Fixture;
    {
        // The block destroys Data before the first command, so the tool's processes do not share
        // the account with a data module still alive in the test. The fixture itself stays until
        // the end.
        TDM Data;
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
    }
    const QString Dir = Fixture.Root.filePath(QStringLiteral("g3"));
    // Group 3 and stop 12 must come back as G03C12A0, first in the raw file and then in the JSON
    // that show prints.
    ASSERT_EQ(Plv({"refuge", "defaults", Dir, "--group", "3", "--stop", "12"}).Exit, 0);
    EXPECT_EQ(ReadTestFile(Dir + QStringLiteral("/SETUP.CFG")).left(8), QByteArray("G03C12A0"));
    const TToolRun Show = Plv({"refuge", "show", Dir, "--json"});
    ASSERT_EQ(Show.Exit, 0) << Show.Err.toStdString();
    const QJsonObject Setup =
        QJsonDocument::fromJson(Show.RawOut)[QStringLiteral("SetUp")].toObject();
    EXPECT_EQ(Setup[QStringLiteral("SN")].toString(), QStringLiteral("G03C12A0"));
    // Flags are plain numbers in the JSON, so 0x0D0F is compared as 3343, while SU_Remote is a
    // string.
    EXPECT_EQ(Setup[QStringLiteral("SU_Flag1")].toInt(), 0x0D0F);
    EXPECT_EQ(Setup[QStringLiteral("SU_Remote")].toString(), QStringLiteral("46917"));
    EXPECT_EQ(Plv({"refuge", "defaults", Dir, "--group", "51", "--stop", "1"}).Exit, 1);

    ASSERT_EQ(Plv({"refuge", "site", "create", "Grand Hotel"}).Exit, 0);
    // Such a name would lead out of the folder that holds the sites, so it has to be refused.
    EXPECT_EQ(Plv({"refuge", "site", "create", "../x"}).Exit, 1);
    for (const char *Group : {"North", "South", "East"})
        ASSERT_EQ(Plv({"refuge", "site", "add-group", "Grand Hotel", Group}).Exit, 0);
    // Removing the second of three groups frees its number. The next group added, West, takes 2
    // and not 4, and the command prints that number.
    ASSERT_EQ(Plv({"refuge", "site", "remove", "Grand Hotel", "South"}).Exit, 0);
    EXPECT_EQ(Plv({"refuge", "site", "add-group", "Grand Hotel", "West"}).Out.trimmed(),
              QStringLiteral("2"));
    const TToolRun List = Plv({"refuge", "site", "list", "--json"});
    const QJsonArray Groups =
        QJsonDocument::fromJson(List.RawOut).array().at(0)[QStringLiteral("Groups")].toArray();
    // Fatal, since the next line reads the second entry. West is listed there although it was
    // added last, ahead of East.
    ASSERT_EQ(Groups.size(), 3) << List.Out.toStdString();
    EXPECT_EQ(Groups.at(1)[QStringLiteral("GRPNAME")].toString(), QStringLiteral("West"));

    // A card of stop 5 of group West; an unknown group or stop writes nothing.
    const QString Image = Fixture.Root.filePath(QStringLiteral("card.img"));
    EXPECT_EQ(Plv({"card", "refuge", "Grand Hotel", "Nowhere", "5", "--to", Image}).Exit, 1);
    EXPECT_EQ(Plv({"card", "refuge", "Grand Hotel", "West", "51", "--to", Image}).Exit, 1);
    // One check covers both refused commands, as they were given the same image path.
    EXPECT_FALSE(QFileInfo::exists(Image));
    const TToolRun Card =
        Plv({"card", "refuge", "Grand Hotel", "West", "5", "--to", Image, "--size", "32"});
    ASSERT_EQ(Card.Exit, 0) << Card.Err.toStdString();
    const TToolRun Cfg = RunTool(QStringLiteral("mtype"), {"-i", Image, "::/SETUP.CFG"});
    // The 02 is the number West took over from South, so the card command must look the group up
    // by name and use its stored number.
    EXPECT_EQ(Cfg.RawOut.left(8), QByteArray("G02C05A0"));

    // The site goes into an archive on the card and comes back from it.
    ASSERT_EQ(Plv({"refuge", "site", "remove", "Grand Hotel"}).Exit, 0);
    const QString Archive = Fixture.Root.filePath(QStringLiteral("PROFILE_RFG_Grand Hotel.ZIP"));
    // Copies the archive out of the image to an ordinary path. The space in its name needs no
    // quoting because the arguments are passed as a list.
    ASSERT_EQ(
        RunTool(QStringLiteral("mcopy"), {"-i", Image, "::/PROFILE_RFG_Grand Hotel.ZIP", Archive})
            .Exit,
        0);
    const TToolRun Import = Plv({"refuge", "site", "import", Archive});
    ASSERT_EQ(Import.Exit, 0) << Import.Err.toStdString();
    EXPECT_EQ(Import.Out.trimmed(), QStringLiteral("Grand Hotel"));
    EXPECT_EQ(Plv({"refuge", "site", "import", Archive}).Exit, 1); // exists, no --replace
    // The site exists from the first import, so this succeeds just because --replace permits
    // overwriting it.
    EXPECT_EQ(Plv({"refuge", "site", "import", Archive, "--replace"}).Exit, 0);
}

} // namespace
