// Refuge sites and groups on the shared site tree.
#include "common/PCommon.h"
#include "refuge/RefugeRecords.h"
#include "refuge/RefugeSites.h"
#include "refuge/RefugeStops.h"
#include "tests/refuge/RefugeFixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each test starts with one empty site, Grand Hotel, and adds the groups it needs. Sites is
// declared after Data because it is constructed with it.
class RefugeSitesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        Sites.Confirm = false;
        QString Err;
        ASSERT_TRUE(Sites.CreateSite(Site, Err)) << Err.toStdString();
    }
    // Gives the numbers in the order Groups lists them, so the comparisons below check order as
    // well as content.
    QList<int> GroupNumbers() {
        QString Err;
        QList<int> Out;
        for (const TGroupInfo &G : Sites.Groups(Site, Err))
            Out << G.Group;
        return Out;
    }
    TRefugeFixture Fixture;
    TDM Data;
    TRefugeSites Sites{Data};
    QString Site = QStringLiteral("Grand Hotel");
};

TEST_F(RefugeSitesTest, NewGroupGetsItsDefaultProfile) {
    QString Err;
    ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("East Stairs"), Err), 1) << Err.toStdString();
    const QString Folder = RFGSitesDir + QStringLiteral("/Grand Hotel/1");
    EXPECT_EQ(Sites.GroupFolder(Site, 1), Folder);
    TRefugeRecords R;
    ASSERT_TRUE(R.ReadSUs(Folder, false, Err)) << Err.toStdString();
    // The serial carries the group and the stop: G01 for the new group, C01 for the first stop.
    EXPECT_EQ(R.SU.ToBytes().left(8), QByteArray("G01C01A0"));
    EXPECT_EQ(R.SU.HardwareVer, 7);
    ASSERT_TRUE(OpenStopTable(Data, Folder, Err));
    // A new group has a row for each of its 50 stops at once, not only for those given a symbol.
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
    CloseStopTable(Data);
    // The site table row: CAR and PORT written 0; the site list counts the group.
    ASSERT_TRUE(Sites.ChooseSite(Site, Err));
    ASSERT_EQ(Data.Site1.RecordCount(), 1);
    EXPECT_EQ(Data.Site1.RowValue(0, 2).toInt(), 0);
    EXPECT_EQ(Data.Site1.RowValue(0, 3).toInt(), 0);
    ASSERT_TRUE(Data.RFGSites1.Locate(QStringLiteral("NAME"), Site));
    EXPECT_EQ(Data.RFGSites1.AsInteger(QStringLiteral("GROUPS")), 1);
    // Nothing of the refuge store touches the lantern one.
    EXPECT_FALSE(QFileInfo::exists(SitesDir + QStringLiteral("/Grand Hotel")));
}

// The four names take 1 to 4 and removing 3 leaves a gap. The next group must fill that gap before
// 5 is used; the loop then takes 5 to 50 and the site is full.
TEST_F(RefugeSitesTest, GroupNumberingLowestFreeAtMostFifty) {
    QString Err;
    for (const char *Name : {"A", "B", "C", "D"})
        ASSERT_GT(Sites.CreateGroup(Site, QLatin1String(Name), Err), 0) << Err.toStdString();
    ASSERT_TRUE(Sites.RemoveGroup(Site, 3, Err)) << Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Sites.GroupFolder(Site, 3)));
    // The other groups keep their numbers, since a group's folder is named after its number.
    EXPECT_EQ(GroupNumbers(), QList<int>({1, 2, 4}));
    EXPECT_EQ(Sites.CreateGroup(Site, QStringLiteral("E"), Err), 3);
    for (int I = 5; I <= 50; ++I)
        ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("G%1").arg(I), Err), I)
            << Err.toStdString();
    // A refused creation returns 0, which is never a valid group number, and gives the reason in
    // Err.
    EXPECT_EQ(Sites.CreateGroup(Site, QStringLiteral("One Too Many"), Err), 0);
    EXPECT_EQ(Err, QStringLiteral("Error, this SITE already\r\nhas a max of 50 groups!"));
    // The refused attempt must not leave a row behind.
    EXPECT_EQ(GroupNumbers().size(), 50);
}

// Creating compares names without regard to case, while looking one up needs the exact spelling.
// LOBBY is therefore refused beside Lobby, yet lobby finds nothing.
TEST_F(RefugeSitesTest, GroupNamesFitTheTableAndAreFoundExactly) {
    QString Err;
    ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1);
    // Longer than the table's 20 characters: refused rather than cut and lost.
    EXPECT_EQ(Sites.CreateGroup(Site, QString(21, QLatin1Char('x')), Err), 0);
    EXPECT_EQ(Sites.CreateGroup(Site, QStringLiteral("LOBBY"), Err), 0); // same name, other case
    // Exactly 20 characters still fit. The number 2 shows that the two refused names used none up.
    EXPECT_EQ(Sites.CreateGroup(Site, QString(20, QLatin1Char('y')), Err), 2) << Err.toStdString();
    EXPECT_EQ(Sites.GroupNumber(Site, QStringLiteral("Lobby"), Err), 1);
    EXPECT_EQ(Sites.GroupNumber(Site, QStringLiteral("lobby"), Err), 0);
    EXPECT_EQ(Sites.GroupNumber(Site, QString(20, QLatin1Char('y')), Err), 2);
}

// The refusals come first, and the group folder is checked after them, so a rename that failed
// halfway would show before the valid one runs.
TEST_F(RefugeSitesTest, ChangeSiteRenamesToANewValidNameOnly) {
    QString Err;
    ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("East"), Err), 1);
    ASSERT_TRUE(Sites.CreateSite(QStringLiteral("Annex"), Err));
    EXPECT_FALSE(Sites.RenameSite(Site, QStringLiteral("Annex"), Err));    // collision
    EXPECT_FALSE(Sites.RenameSite(Site, QStringLiteral("../Annex"), Err)); // not a name
    EXPECT_FALSE(Sites.RenameSite(Site, QString(), Err));
    EXPECT_TRUE(QFileInfo::exists(Sites.GroupFolder(Site, 1)));
    ASSERT_TRUE(Sites.RenameSite(Site, QStringLiteral("Grand Hotel West"), Err))
        << Err.toStdString();
    // The folder moves along with its groups: it exists under the new name and no longer under the
    // old one.
    EXPECT_TRUE(QFileInfo::exists(Sites.GroupFolder(QStringLiteral("Grand Hotel West"), 1)));
    EXPECT_FALSE(QFileInfo::exists(Sites.SiteFolder(Site)));
    // The names are expected in alphabetical order, although Grand Hotel was created before Annex.
    EXPECT_EQ(Sites.SiteNames(Err),
              QStringList({QStringLiteral("Annex"), QStringLiteral("Grand Hotel West")}));
    ASSERT_TRUE(Sites.RemoveSite(QStringLiteral("Grand Hotel West"), Err));
    EXPECT_FALSE(QFileInfo::exists(Sites.SiteFolder(QStringLiteral("Grand Hotel West"))));
}

} // namespace
