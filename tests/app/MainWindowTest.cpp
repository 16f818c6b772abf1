// The main window offscreen: first start, FTP panel, template notice, manuals, single instance.
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/SetupFile.h"
#include "app/SingleInstance.h"
#include "app/ui/Main.h"
#include "app/ui/Manuals.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"
#include "ui_Main.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The update check that follows the first activation talks to a closed port on this machine
// instead of the shipped server.
void NoUpdateServer() {
    FTPHost = QStringLiteral("127.0.0.1:9");
}

// A program folder with a little shipped content and the shipped settings file.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        QFile::copy(QStringLiteral(PLV_BINARY_DIR "/PLVManagerTQN.ini"),
                    Prog.filePath(QStringLiteral("PLVManagerTQN.ini")));
        WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/CUSTOM/VIDEO.ADS/00.PNG")), "ad");
        WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/GPI/H/00.png")), "bg");
        WriteTestFile(Prog.filePath(QStringLiteral("WQZ DATA/pilist1.abs")), "pilist");
        QDir::setCurrent(Prog.path());
        ReloadProgramDefaults();
        // A clean account: no settings file and no marker from an earlier test.
        QDir(QDir::homePath() + QStringLiteral("/Documents")).removeRecursively();
    }
    void TearDown() override { QDir::setCurrent(QStringLiteral(PLV_BINARY_DIR)); }
    QTemporaryDir Prog;
    TScriptedDialogs Dialogs;
};

TEST_F(MainWindow, FirstStartCopiesStockGraphicsAndSavesSettings) {
    TPLVManagerTQN W;
    ASSERT_FALSE(W.StartClosing());
    EXPECT_TRUE(Busy);
    bool PIListLoaded = false;
    W.SetPIListLoader([&](QString &) { return PIListLoaded = true; });
    W.show();
    W.FormActivate();
    NoUpdateServer();
    EXPECT_FALSE(Busy);
    EXPECT_EQ(ReadTestFile(CustomDir + QStringLiteral("/GLOAD.DAT")), "GLOAD.DAT\r\n");
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/00.PNG")), "ad");
    EXPECT_EQ(ReadTestFile(GPIDir + QStringLiteral("/H/00.png")), "bg");
    EXPECT_EQ(ReadTestFile(DataDir + QStringLiteral("/pilist1.abs")), "pilist");
    EXPECT_TRUE(NewGraphics);
    EXPECT_EQ(SetupVersion, QStringLiteral("2.09"));
    EXPECT_TRUE(QFileInfo(DataDir + QStringLiteral("/FTP.cfg")).isFile());
    EXPECT_TRUE(ReadTestFile(DBDir + QStringLiteral("/setup1.xml")).contains("NAME=\"2.09\""));
    EXPECT_TRUE(ReadTestFile(DBDir + QStringLiteral("/setup1.xml")).contains("NAME=\"TRUE\""));
    // The update timer fires once and ends by loading the PI list.
    EXPECT_TRUE(WaitFor([&] { return PIListLoaded; }, 20000));
    EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Texts().join(',').toStdString();
    EXPECT_TRUE(
        W.Form()->Memo2->toPlainText().startsWith(QStringLiteral("Connecting to Server...")));
    SaveScreenshot(&W, QStringLiteral("main"));
}

TEST_F(MainWindow, PIListFailureShowsMessageAndCloses) {
    TPLVManagerTQN W;
    W.SetPIListLoader([](QString &Err) {
        Err = QStringLiteral("Could not open the PI list");
        return false;
    });
    W.show();
    W.FormActivate();
    NoUpdateServer();
    EXPECT_TRUE(WaitFor([&] { return !W.isVisible(); }, 20000));
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkError);
    EXPECT_EQ(Dialogs.Shown[0].Seconds, 10);
}

TEST_F(MainWindow, FTPPanelLoadDefaultsAndDone) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.show();
    W.FormActivate();
    W.Form()->FTPSetup1->trigger();
    EXPECT_TRUE(W.Form()->FTPSPnl->isVisible());
    EXPECT_EQ(W.Form()->Edit3->echoMode(), QLineEdit::Password);
    EXPECT_EQ(W.Form()->Edit1->maxLength(), 50);
    SaveScreenshot(&W, QStringLiteral("main-ftp"));
    W.Form()->Edit1->setText(QStringLiteral("ftp.test.local"));
    W.Form()->ABtn2->click();
    EXPECT_FALSE(W.Form()->FTPSPnl->isVisible());
    TFTPAccount Stored;
    QString Err;
    ASSERT_TRUE(ReadFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Stored, Err));
    EXPECT_EQ(Stored.Host, QStringLiteral("ftp.test.local"));

    W.Form()->FTPSetup1->trigger();
    W.Form()->ABtn1->click();
    EXPECT_EQ(W.Form()->Edit1->text(), ProgramDefaults().FTPHost);
    ASSERT_TRUE(ReadFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Stored, Err));
    EXPECT_EQ(Stored.Host, ProgramDefaults().FTPHost);
}

TEST_F(MainWindow, TemplateExportWithoutTemplatesStillShowsNotice) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.FormActivate();
    QDir(CustomDir + QStringLiteral("/Templates")).removeRecursively();
    Dialogs.Shown.clear();
    W.Form()->ExportADBlank1->trigger();
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Text,
              QStringLiteral("The blank templates for all QV-64\r\nmodels and "
                             "GPI Ads are in Documents\r\nunder the Templates "
                             "folder."));
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkInformation);
}

TEST_F(MainWindow, ToolItemsWaitForTheirWindows) {
    TPLVManagerTQN W;
    EXPECT_FALSE(W.Form()->QV64LineTester1->isEnabled());
    int Opened = 0;
    W.SetToolOpener(QStringLiteral("QV64LineTester1"), [&] { ++Opened; });
    EXPECT_TRUE(W.Form()->QV64LineTester1->isEnabled());
    W.Form()->QV64LineTester1->trigger();
    EXPECT_EQ(Opened, 1);
}

void WritePdf(const QString &Path, const QString &Text) {
    QDir().mkpath(QFileInfo(Path).path());
    QPdfWriter Writer(Path);
    QPainter P(&Writer);
    P.drawText(100, 100, Text);
}

TEST_F(MainWindow, ManualViewerLoadsOnceAndRetitles) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.FormActivate();
    WritePdf(ManualsDir + QStringLiteral("/KP-77_Manual.pdf"), QStringLiteral("KP-77"));
    WritePdf(ManualsDir + QStringLiteral("/ZR-35_Manual.pdf"), QStringLiteral("ZR-35"));
    TManualsForm Viewer;
    W.SetManualViewer(&Viewer);
    QSignalSpy Loads(Viewer.Document(), &QPdfDocument::statusChanged);

    Busy = true; // start-up still running: nothing is loaded
    W.Form()->KP77->trigger();
    EXPECT_TRUE(Viewer.ShownPath().isEmpty());
    Busy = false;

    W.Form()->KP77->trigger();
    EXPECT_EQ(Viewer.windowTitle(), QStringLiteral("Manual Viewer - KP-77_Manual"));
    EXPECT_EQ(Viewer.Document()->status(), QPdfDocument::Status::Ready);
    const int AfterFirst = int(Loads.count());
    W.Form()->KP77->trigger();
    EXPECT_EQ(Loads.count(), AfterFirst);
    W.Form()->ZR35->trigger();
    EXPECT_EQ(Viewer.windowTitle(), QStringLiteral("Manual Viewer - ZR-35_Manual"));
    EXPECT_TRUE(Viewer.ShownPath().endsWith(QStringLiteral("ZR-35_Manual.pdf")));

    W.Form()->QV641->trigger(); // not shipped: the viewer closes
    EXPECT_FALSE(Viewer.isVisible());
}

TEST(SingleInstance, SecondInstanceRaisesTheFirstWhenItCloses) {
    TASingle First(QStringLiteral("plv-test-instance"));
    ASSERT_TRUE(First.HoldsLock());
    QSignalSpy Raised(&First, &TASingle::RaiseRequested);
    TASingle Second(QStringLiteral("plv-test-instance"));
    EXPECT_FALSE(Second.HoldsLock());
    EXPECT_TRUE(Second.RaisePriorInstance());
    EXPECT_TRUE(Raised.wait(3000) || Raised.count() == 1);
}

} // namespace
