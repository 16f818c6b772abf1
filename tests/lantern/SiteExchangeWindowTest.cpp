// The "Exchange..." panel against the FTPS test server: the list shows a published site with its
// revision and publisher, Fetch takes it into the local store after the replacement question,
// and Publish sends a local site up as its next revision.
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/Sites.h"
#include "lantern/ui/SiteExchange.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/update/UpdateTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(SiteExchangeWindow, ListsFetchesAndPublishes) {
    QString Err;
    ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
    QTemporaryDir Root;
    TFtpsTestServer Server;
    ASSERT_TRUE(Server.Start(Root.path(), QStringLiteral("tech"), QStringLiteral("secret"),
                             QString(), {QStringLiteral("write")}))
        << Server.Error.toStdString();
    FTPHost = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
    FTPUser = QStringLiteral("tech");
    FTPPassword = QStringLiteral("secret");
    FTPDir.clear();
    QFile::remove(DataDir + QStringLiteral("/FTP-CA.pem"));
    ASSERT_TRUE(QFile::copy(Server.CertFile(), DataDir + QStringLiteral("/FTP-CA.pem")));

    TDM Data;
    TSiteTree Tree(Data);
    ASSERT_TRUE(Tree.CreateSite(QStringLiteral("Hotel"), Err)) << Err.toStdString();
    TExchangeSettings Settings;
    ASSERT_TRUE(Settings.Load(Err));
    Settings.Technician = QStringLiteral("Ann");
    ASSERT_TRUE(Settings.Save(Err));

    TScriptedDialogs Dialogs;
    TSiteExchangeDialog Dialog(LanternExchangeStore(Data));
    auto *List = Dialog.findChild<QTreeWidget *>(QStringLiteral("SiteList"));
    ASSERT_NE(List, nullptr);
    Dialog.show();
    Dialog.RefreshList();
    ASSERT_EQ(List->topLevelItemCount(), 1);
    EXPECT_EQ(List->topLevelItem(0)->text(4), QStringLiteral("only here"));

    List->setCurrentItem(List->topLevelItem(0));
    Dialog.PublishSelected();
    ASSERT_EQ(List->topLevelItemCount(), 1);
    EXPECT_EQ(List->topLevelItem(0)->text(1), QStringLiteral("1"));
    EXPECT_EQ(List->topLevelItem(0)->text(2), QStringLiteral("Ann"));
    EXPECT_TRUE(
        QFile::exists(Root.filePath(QStringLiteral("SITES/LANTERN/Hotel/r1/manifest.json"))));

    // Fetching over the unchanged local copy asks the replacement question only.
    Dialogs.Answers = {true};
    List->setCurrentItem(List->topLevelItem(0));
    Dialog.FetchSelected();
    EXPECT_TRUE(Dialog.SitesChanged()) << Dialogs.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Dialogs.Shown.size(), 1);
    SaveScreenshot(&Dialog, QStringLiteral("site-exchange"));
    EXPECT_TRUE(Dialog.findChild<QPushButton *>(QStringLiteral("FetchBtn"))->isEnabled());
}
