// Sites, groups and cars on real table files and folders.
#include "lantern/Sites.h"

#include "common/PCommon.h"
#include "data/DataMod.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test starts from one site holding group 1 with its stand-alone car 0. The helpers look at
// the result from three sides: Cars asks the tree, Ports reads the open car table and Folders
// lists the disk. A change to cars has to keep all three in step, so the tests compare them after
// each move.
class SitesTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can rely on
    // the site and group 1 being there. Confirm is turned off first so that changes run without a
    // question; tests about the questions turn it on again.
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        Tree.Confirm = false;
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("East"), Err), 1) << Err.toStdString();
    }
    // The groups are read again at each call. An unknown group and a failed listing both give an
    // empty list, and the error text is dropped, so either shows up as a mismatch with the
    // expected cars.
    QList<int> Cars(int Group = 1) {
        QString Err;
        for (const TGroupInfo &G : Tree.Groups(Site, Err))
            if (G.Group == Group)
                return G.Cars;
        return {};
    }
    // Reads the car table that Data has open at the moment, with the group in column 0 and the
    // port in column 3. The ports are sorted because the order of the rows is not what is tested.
    // The expected values fit 6000 + 20 * (group - 1) + car: car 2 of group 1 has 6002, car 0 of
    // group 2 has 6020.
    QList<int> Ports(int Group = 1) {
        QList<int> Out;
        for (int Row = 0; Row < Data.Site1.RecordCount(); ++Row)
            if (Data.Site1.RowValue(Row, 0).toInt() == Group)
                Out << Data.Site1.RowValue(Row, 3).toInt();
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    QStringList Folders(int Group = 1) {
        QStringList F =
            QDir(SitesDir + QLatin1Char('/') + Site + QLatin1Char('/') + QString::number(Group))
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Sorted as text, which is also number order here because the car numbers have one digit.
        F.sort();
        return F;
    }
    // Marks a car folder so that its moves can be followed.
    void Mark(int Car, const QByteArray &Text) {
        // The file is closed when F goes out of scope, so the text is on disk before the test
        // moves the folder.
        QFile F(CarFolder(Site, 1, Car) + QStringLiteral("/mark"));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Text);
    }
    QByteArray MarkOf(int Car) {
        QFile F(CarFolder(Site, 1, Car) + QStringLiteral("/mark"));
        // A missing mark reads as empty, so a folder that was made anew instead of moved fails the
        // comparison with its text.
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }

    // Members are built in this order and destroyed in reverse. Tree is constructed from Data, so
    // Data has to come before it, and Fixture outlives both. Tree and the helpers work on the same
    // Data, which is why Ports sees the tree's changes.
    TLanternFixture Fixture;
    TDM Data;
    TSiteTree Tree{Data};
    TScriptedDialogs Dialogs;
    QString Site = QStringLiteral("Campus #2");
};

} // namespace

TEST_F(SitesTest, NewGroupHasAStandAloneCarWithDefaults) {
    EXPECT_EQ(Cars(), QList<int>{0});
    EXPECT_EQ(Ports(), QList<int>{6000});
    for (const char *Name : {"ID.DAT", "SETUP.CFG", "SETUP.DAT", "SETUP2.DAT", "pis1.abs",
                             "ads1.abs", "S033.WAV", "I001.PNG"})
        EXPECT_TRUE(
            QFileInfo::exists(CarFolder(Site, 1, 0) + QLatin1Char('/') + QLatin1String(Name)))
            << Name;
    QString Err;
    EXPECT_EQ(Tree.CreateGroup(Site, QStringLiteral("West"), Err), 2);
    EXPECT_EQ(Ports(2), QList<int>{6020});
    EXPECT_EQ(Tree.CreateGroup(Site, QStringLiteral("west"), Err), 0); // names are unique
}

TEST_F(SitesTest, CarsAreAddedAndRenumbered) {
    QString Err;
    Mark(0, "first");
    // A second car turns the stand-alone unit into the controller.
    EXPECT_EQ(Tree.CreateCar(Site, 1, Err), 2);
    EXPECT_EQ(Cars(), (QList<int>{1, 2}));
    EXPECT_EQ(Folders(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The mark was written into folder 0 and is found in folder 1, so the car's files went along
    // with its new number.
    EXPECT_EQ(MarkOf(1), "first");
    EXPECT_EQ(Ports(), (QList<int>{6001, 6002}));
    EXPECT_EQ(Tree.CreateCar(Site, 1, Err), 3);
    Mark(3, "third");

    // Removing car 2 of 1, 2, 3 moves car 3 down.
    ASSERT_TRUE(Tree.RemoveCar(Site, 1, 2, Err)) << Err.toStdString();
    EXPECT_EQ(Cars(), (QList<int>{1, 2}));
    EXPECT_EQ(MarkOf(2), "third");
    EXPECT_EQ(Ports(), (QList<int>{6001, 6002}));
    // Removing the last car renumbers nothing.
    EXPECT_EQ(Tree.CreateCar(Site, 1, Err), 3);
    ASSERT_TRUE(Tree.RemoveCar(Site, 1, 3, Err));
    EXPECT_EQ(Cars(), (QList<int>{1, 2}));
    EXPECT_EQ(MarkOf(2), "third");
    // Removing one of two cars leaves a stand-alone car 0.
    ASSERT_TRUE(Tree.RemoveCar(Site, 1, 1, Err));
    EXPECT_EQ(Cars(), QList<int>{0});
    EXPECT_EQ(Folders(), QStringList{QStringLiteral("0")});
    // Car 2 carried the mark "third"; with car 1 gone it becomes car 0, and its port goes from
    // 6002 back to 6000.
    EXPECT_EQ(MarkOf(0), "third");
    EXPECT_EQ(Ports(), QList<int>{6000});
    // The only car stays.
    EXPECT_FALSE(Tree.RemoveCar(Site, 1, 0, Err));
}

TEST_F(SitesTest, LimitsOfCarsAndGroups) {
    QString Err;
    // The first call turns car 0 into car 1 and adds car 2; the other six add cars 3 to 8.
    for (int I = 0; I < 7; ++I)
        ASSERT_GE(Tree.CreateCar(Site, 1, Err), 0) << Err.toStdString();
    EXPECT_EQ(Cars(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Tree.CreateCar(Site, 1, Err), -1); // a ninth car
    for (int G = 2; G <= MaxGroups; ++G)
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("G%1").arg(G), Err), G);
    EXPECT_EQ(Tree.CreateGroup(Site, QStringLiteral("One more"), Err), 0);
    // The loop above follows MaxGroups but this text has the number written out, so a change of
    // the limit has to be checked here too.
    EXPECT_EQ(Err, QStringLiteral("Error, this SITE already\r\nhas a max of 50 groups!"));
    // The lowest free number is taken again.
    ASSERT_TRUE(Tree.RemoveGroup(Site, 7, Err));
    EXPECT_FALSE(QFileInfo::exists(SitesDir + QLatin1Char('/') + Site + QStringLiteral("/7")));
    // The gap at 7 is filled although groups up to the limit exist. The name is accepted now, so
    // the refused attempt above left no group holding it.
    EXPECT_EQ(Tree.CreateGroup(Site, QStringLiteral("One more"), Err), 7);
}

TEST_F(SitesTest, NamesAreCheckedAndSitesRemovedInsideTheStore) {
    // The valid name mixes letters, a digit, blanks and punctuation. The second is UTF-8 for a
    // word with one accented letter, which is refused, as are a path separator, the parent folder,
    // an empty name and one of blanks only.
    const struct {
        const char *Name;
        bool Valid;
    } Names[] = {{"Hotel O'Neil, #3-A_b", true},
                 {"caf\xc3\xa9", false},
                 {"a/b", false},
                 {"..", false},
                 {"", false},
                 {"   ", false}};
    for (const auto &N : Names)
        EXPECT_EQ(IsValidSiteName(QString::fromUtf8(N.Name)), N.Valid) << N.Name;
    EXPECT_FALSE(IsValidSiteName(QString(41, QLatin1Char('x'))));

    QString Err;
    EXPECT_FALSE(Tree.CreateSite(QStringLiteral("../Outside"), Err));
    EXPECT_FALSE(Tree.CreateSite(QStringLiteral("campus #2"), Err)); // exists, ignoring case

    ASSERT_TRUE(Tree.RenameSite(Site, QStringLiteral("North"), Err)) << Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(CarFolder(QStringLiteral("North"), 1, 0)));
    Tree.Confirm = true;
    // The answers are used in order: the first removal is declined and must leave the folder, the
    // second is accepted.
    Dialogs.Answers = {false, true};
    EXPECT_FALSE(Tree.RemoveSite(QStringLiteral("North"), Err));
    EXPECT_TRUE(QFileInfo::exists(SitesDir + QStringLiteral("/North")));
    ASSERT_TRUE(Tree.RemoveSite(QStringLiteral("North"), Err));
    EXPECT_FALSE(QFileInfo::exists(SitesDir + QStringLiteral("/North")));
    EXPECT_TRUE(Tree.SiteNames(Err).isEmpty());
}

TEST_F(SitesTest, SiteWithoutItsFolderIsDropped) {
    QString Err;
    // The car table lies in the site's folder, so it is closed and disconnected before the folder
    // is deleted under it.
    Data.Site1.Close();
    Data.SiteDB1.Disconnect();
    QDir(SitesDir + QLatin1Char('/') + Site).removeRecursively();
    TSiteTree Fresh(Data);
    EXPECT_FALSE(Fresh.ChooseSite(Site, Err));
    EXPECT_EQ(Err, QStringLiteral("Error, site missing,\r\nremoving reference!"));
    EXPECT_TRUE(Fresh.SiteNames(Err).isEmpty());
}

TEST_F(SitesTest, ListingReportsSitesItCannotShowAndKeepsThem) {
    QString Err;
    // A damaged car table, a site whose folder is gone and a row whose name is not valid.
    ASSERT_TRUE(Tree.CreateSite(QStringLiteral("Broken"), Err)) << Err.toStdString();
    ASSERT_TRUE(Tree.CreateSite(QStringLiteral("Gone"), Err)) << Err.toStdString();
    Data.Site1.Close();
    Data.SiteDB1.Disconnect();
    const QString Damaged = SitesDir + QStringLiteral("/Broken/site1.abs");
    QFile Table(Damaged);
    ASSERT_TRUE(Table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Table.write(QByteArray(3000, 'x'));
    Table.close();
    QDir(SitesDir + QStringLiteral("/Gone")).removeRecursively();
    // The row is written straight into the table because CreateSite refuses such a name.
    ASSERT_TRUE(Data.Sites1.Append());
    ASSERT_TRUE(
        Data.Sites1.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("../Outside"), Err));
    ASSERT_TRUE(Data.Sites1.Post(Err)) << Err.toStdString();

    // The rows were added as Campus #2, Broken, Gone, ../Outside, so this order also checks that
    // the listing is sorted. An empty problem stands for a site that can be shown.
    const struct {
        const char *Name, *Problem;
    } Expected[] = {{"../Outside", "is not valid"},
                    {"Broken", "cannot be read"},
                    {"Campus #2", ""},
                    {"Gone", "is missing"}};
    // If the first pass dropped a row, as ChooseSite does for a missing folder, the second would
    // find fewer than four sites.
    for (int Pass = 0; Pass < 2; ++Pass) { // a listing changes nothing
        TSiteTree Fresh(Data);
        QList<TSiteListing> Sites;
        ASSERT_TRUE(Fresh.ListSites(Sites, Err)) << Err.toStdString();
        ASSERT_EQ(Sites.size(), int(std::size(Expected)));
        for (int I = 0; I < Sites.size(); ++I) {
            SCOPED_TRACE(Expected[I].Name);
            EXPECT_EQ(Sites[I].Name, QString::fromLatin1(Expected[I].Name));
            if (*Expected[I].Problem)
                EXPECT_TRUE(Sites[I].Problem.contains(QLatin1String(Expected[I].Problem)))
                    << Sites[I].Problem.toStdString();
            else
                EXPECT_TRUE(Sites[I].Problem.isEmpty()) << Sites[I].Problem.toStdString();
            // Groups are listed exactly when there is no problem; the right side is true if the
            // problem text has a first character.
            EXPECT_EQ(Sites[I].Groups.isEmpty(), *Expected[I].Problem != 0);
        }
    }
    EXPECT_EQ(ReadTestFile(Damaged), QByteArray(3000, 'x'));

    // Choosing the damaged site reports it and keeps it; the one without its folder is removed
    // with the message, as the window does.
    EXPECT_FALSE(Tree.ChooseSite(QStringLiteral("Broken"), Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("could not be opened"))) << Err.toStdString();
    EXPECT_FALSE(Tree.ChooseSite(QStringLiteral("Gone"), Err));
    EXPECT_EQ(Err, QStringLiteral("Error, site missing,\r\nremoving reference!"));
    // Only the explicit removal takes a row out; nothing outside the store is touched.
    ASSERT_TRUE(Tree.RemoveSite(QStringLiteral("../Outside"), Err)) << Err.toStdString();
    // Gone was taken out by ChooseSite and ../Outside by RemoveSite, while the damaged site keeps
    // its row.
    EXPECT_EQ(Tree.SiteNames(Err),
              (QStringList{QStringLiteral("Broken"), QStringLiteral("Campus #2")}));
    EXPECT_TRUE(QFileInfo(SitesDir).isDir());
}

// Each removal asks with "&No" as its default answer; left unanswered, nothing is removed.
TEST_F(SitesTest, RemovalQuestionsDefaultToNoAndKeepEverything) {
    QString Err;
    // The second car is needed because the only car of a group cannot be removed, and the refusal
    // would come instead of the question.
    ASSERT_EQ(Tree.CreateCar(Site, 1, Err), 2) << Err.toStdString();
    Tree.Confirm = true;
    // The lambdas capture Err by reference, so the text checked in the loop is the one left by the
    // removal just run. The cases share one site: a removal that went through would also upset the
    // cases after it.
    const struct {
        const char *What;
        std::function<bool()> Remove;
        QString Question;
    } Cases[] = {
        {"site", [&] { return Tree.RemoveSite(Site, Err); },
         QStringLiteral("Are you SURE you want to\r\nPERMANENTLY remove this site?\r\n\"%1\"")
             .arg(Site)},
        {"group", [&] { return Tree.RemoveGroup(Site, 1, Err); },
         QStringLiteral("Are you SURE you want to\r\nPERMANENTLY remove this Car Group?")},
        {"car", [&] { return Tree.RemoveCar(Site, 1, 2, Err); },
         QStringLiteral("Are sure you want to permanently\r\nremove the current car?")},
        {"every site", [&] { return Tree.EraseAllSites(Err); },
         QStringLiteral("Are you SURE you want to\r\nerase ALL of the Sites?")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Cleared for each case so that exactly one question can be counted and entry 0 belongs to
        // this removal.
        Dialogs.Shown.clear();
        EXPECT_FALSE(C.Remove());
        EXPECT_EQ(Err, QStringLiteral("Cancelled."));
        ASSERT_EQ(Dialogs.Shown.size(), 1);
        EXPECT_EQ(Dialogs.Shown[0].Text, C.Question);
        EXPECT_EQ(Dialogs.Shown[0].Kind, mkConfirm);
        EXPECT_TRUE(Dialogs.Shown[0].DefaultNo);
        EXPECT_EQ(Cars(), (QList<int>{1, 2}));
        EXPECT_EQ(Folders(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        EXPECT_EQ(Tree.SiteNames(Err), QStringList{Site});
    }
}
