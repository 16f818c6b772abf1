// The main window offscreen: first start, FTP panel, template notice, manuals, single instance.
#include "app/SingleInstance.h"
#include "app/ui/Main.h"
#include "app/ui/ManualView.h"
#include "app/ui/Manuals.h"
#include "app/ui/WindowPlacement.h"
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/SetupFile.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"
#include "ui_Main.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The update check that follows the first activation talks to a closed port on this machine
// instead of the shipped server.
void NoUpdateServer() {
    // Call this after FormActivate, which reads FTP.cfg and would replace the host. The update
    // check runs later from a timer, so it still picks up this address.
    FTPHost = QStringLiteral("127.0.0.1:9");
}

// A program folder with a little shipped content and the shipped settings file.
class MainWindow : public testing::Test {
protected:
    // Each file gets its own short content, so a test can tell which source a copy came from. The
    // settings file is in place and the current folder is switched before the defaults are
    // reloaded.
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
    // Runs before the members are destroyed, so the process has left Prog by the time the
    // temporary folder is deleted.
    void TearDown() override { QDir::setCurrent(QStringLiteral(PLV_BINARY_DIR)); }
    QTemporaryDir Prog;
    // Records the messages the program shows, so tests can check their kind, text and display time
    // without anyone closing them.
    TScriptedDialogs Dialogs;
};

TEST_F(MainWindow, FirstStartCopiesStockGraphicsAndSavesSettings) {
    TPLVManagerTQN W;
    ASSERT_FALSE(W.StartClosing());
    // The window counts as busy from its construction until FormActivate has finished the first
    // start.
    EXPECT_TRUE(Busy);
    bool PIListLoaded = false;
    // The assignment is also the return value, so the loader notes its call and reports success at
    // once.
    W.SetPIListLoader([&](QString &) { return PIListLoaded = true; });
    W.show();
    // Called directly so that the test does not depend on the platform activating an offscreen
    // window.
    W.FormActivate();
    NoUpdateServer();
    EXPECT_FALSE(Busy);
    // GLOAD.DAT is the marker that the stock graphics were copied. The next checks cover its three
    // sources: the ads, the GPI backgrounds and a file directly below WQZ DATA.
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
    // The server cannot be reached in this test, yet no dialog may appear; the attempt is only
    // logged in Memo2.
    EXPECT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Texts().join(',').toStdString();
    EXPECT_TRUE(
        W.Form()->Memo2->toPlainText().startsWith(QStringLiteral("Connecting to Server...")));
    SaveScreenshot(&W, QStringLiteral("main"));
}

// Without its PI list the program cannot go on. The failing loader must lead to exactly one error
// message, shown for 10 seconds, and to a closed window.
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
    // Keeps the update timer out of this test; otherwise the check would run against the host
    // being edited.
    W.RunUpdateAtStart = false;
    W.show();
    W.FormActivate();
    W.Form()->FTPSetup1->trigger();
    EXPECT_TRUE(W.Form()->FTPSPnl->isVisible());
    EXPECT_EQ(W.Form()->Edit3->echoMode(), QLineEdit::Password);
    // The same limit of 50 characters that a field of the account file can hold.
    EXPECT_EQ(W.Form()->Edit1->maxLength(), 50);
    SaveScreenshot(&W, QStringLiteral("main-ftp"));
    W.Form()->Edit1->setText(QStringLiteral("ftp.test.local"));
    // ABtn2 saves the edited account and closes the panel. The file is read back because the edit
    // alone would not show that it was stored.
    W.Form()->ABtn2->click();
    EXPECT_FALSE(W.Form()->FTPSPnl->isVisible());
    TFTPAccount Stored;
    QString Err;
    ASSERT_TRUE(ReadFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Stored, Err));
    EXPECT_EQ(Stored.Host, QStringLiteral("ftp.test.local"));

    W.Form()->FTPSetup1->trigger();
    // ABtn1 fills in the defaults and stores them at once, without a click on ABtn2.
    W.Form()->ABtn1->click();
    EXPECT_EQ(W.Form()->Edit1->text(), ProgramDefaults().FTPHost);
    ASSERT_TRUE(ReadFTPConfigFile(DataDir + QStringLiteral("/FTP.cfg"), Stored, Err));
    EXPECT_EQ(Stored.Host, ProgramDefaults().FTPHost);
}

TEST_F(MainWindow, FTPPanelShowsARefusedAccountAndKeepsTheStoredOne) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.show();
    W.FormActivate();
    ASSERT_TRUE(Dialogs.Shown.isEmpty()) << Dialogs.Texts().join(',').toStdString();
    const QString Path = DataDir + QStringLiteral("/FTP.cfg");
    // Taken after activation, which has created the file by then, so the later comparison shows
    // whether the refused save touched it.
    const QByteArray Stored = ReadTestFile(Path);

    W.Form()->FTPSetup1->trigger();
    // The line break is put in by code; the account check has to refuse it when the panel is
    // saved.
    W.Form()->Edit2->setText(QStringLiteral("tech\r\nMKD injected"));
    W.Form()->ABtn2->click();
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkError);
    EXPECT_TRUE(Dialogs.Shown[0].Text.contains(QStringLiteral("FTP User Name")));
    // Still open, showing the account that stays in use; the file is untouched.
    EXPECT_TRUE(W.Form()->FTPSPnl->isVisible());
    EXPECT_EQ(W.Form()->Edit2->text(), FTPUser);
    EXPECT_FALSE(FTPUser.contains(QLatin1Char('\n')));
    EXPECT_EQ(ReadTestFile(Path), Stored);
}

TEST_F(MainWindow, RefusedFTPAccountFileIsReportedAtStart) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    // Written before activation because that is when the account is loaded. The size is right, so
    // the content is what gets refused. The result is a warning and not an error: the program goes
    // on with the default account.
    WriteTestFile(DataDir + QStringLiteral("/FTP.cfg"), QByteArray(FTPConfigSize, '\x07'));
    W.FormActivate();
    ASSERT_EQ(Dialogs.Shown.size(), 1) << Dialogs.Texts().join(',').toStdString();
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkWarning);
    EXPECT_TRUE(Dialogs.Shown[0].Text.contains(QStringLiteral("FTP.cfg")));
    EXPECT_EQ(FTPHost, ProgramDefaults().FTPHost);
}

TEST_F(MainWindow, TemplateExportNoticeOnlyWhenTemplatesWereCopied) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.FormActivate();
    // File names on Linux are case-sensitive, so both spellings have to go before the folder
    // counts as missing.
    for (const char *Name : {"Templates", "TEMPLATES"})
        QDir(CustomDir + QLatin1Char('/') + QLatin1String(Name)).removeRecursively();
    // Drops whatever the start reported, so that the size check counts only the message of the
    // export.
    Dialogs.Shown.clear();
    W.Form()->ExportADBlank1->trigger();
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Text, QStringLiteral("No blank templates were found to export."));
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkWarning);

    // The shipped folder, in capitals, is found and copied: then the notice tells where.
    WriteTestFile(CustomDir + QStringLiteral("/TEMPLATES/QV-64 AD 490x384.PNG"), "t");
    Dialogs.Shown.clear();
    W.Form()->ExportADBlank1->trigger();
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Text,
              QStringLiteral("The blank templates for all QV-64\r\nmodels and "
                             "GPI Ads are in Documents\r\nunder the Templates "
                             "folder."));
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkInformation);
    // The source folder is TEMPLATES, but the copy goes into Templates, the name the notice gives
    // the user.
    EXPECT_EQ(ReadTestFile(QDir::homePath() +
                           QStringLiteral("/Documents/Templates/QV-64 AD 490x384.PNG")),
              "t");
}

TEST_F(MainWindow, WithoutShippedContentNoMarkerAndAWarning) {
    // Has to happen before FormActivate, which does the copying.
    QDir(Prog.filePath(QStringLiteral("WQZ DATA"))).removeRecursively();
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.FormActivate();
    // The marker must not claim a copy that did not take place. A single warning names the folder
    // that was looked for.
    EXPECT_FALSE(QFileInfo::exists(CustomDir + QStringLiteral("/GLOAD.DAT")));
    ASSERT_EQ(Dialogs.Shown.size(), 1) << Dialogs.Texts().join(',').toStdString();
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkWarning);
    EXPECT_TRUE(Dialogs.Shown[0].Text.contains(Prog.filePath(QStringLiteral("WQZ DATA/GPI"))));
}

TEST_F(MainWindow, TitlesAreTheCaptionsAndWindowsOpenCentred) {
    SetApplicationIdentity();
    // No display name is set, so the platform appends nothing to the captions: the display
    // name follows the application name instead of being fixed.
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    // Puts the real name back after the probe, before the windows are made and for the tests that
    // follow.
    SetApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.wqzorvane.PLVManagerTQN"));
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    EXPECT_EQ(W.windowTitle(), QStringLiteral("P.L.V. Manager TQN"));
    TManualsForm Viewer;
    EXPECT_EQ(Viewer.windowTitle(), QStringLiteral("Manual Viewer"));

    CentreWindow(&W);
    W.show();
    // Excludes the space taken by panels and docks, so centring is measured against the usable
    // part of the screen.
    const QRect Area = W.screen()->availableGeometry();
    const QRect Frame = W.frameGeometry();
    // Centred where it fits; a window larger than the screen keeps its corner on it.
    if (Frame.width() <= Area.width())
        EXPECT_LE(std::abs(Frame.center().x() - Area.center().x()), 1);
    else
        EXPECT_EQ(Frame.left(), Area.left());
    if (Frame.height() <= Area.height())
        EXPECT_LE(std::abs(Frame.center().y() - Area.center().y()), 1);
    else
        EXPECT_EQ(Frame.top(), Area.top());
    Viewer.resize(400, 300);
    CentreWindow(&Viewer, &W);
    // manhattanLength adds both axes, so the same one pixel for each gives 2.
    EXPECT_LE((Viewer.frameGeometry().center() - W.frameGeometry().center()).manhattanLength(), 2);
}

// A tool's menu item stays disabled until an opener is registered under the item's object name.
// This way a menu entry without a window behind it cannot be chosen.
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
    // The painter is destroyed before the writer, which ends the drawing and completes the PDF.
    // The file can be read as soon as the function returns.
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
    // Counts the document's status changes; a further load would add to them.
    QSignalSpy Loads(Viewer.Document(), &QPdfDocument::statusChanged);

    // The menu item is triggered but ignored while Busy is set. An empty ShownPath shows that the
    // viewer was not given a file.
    Busy = true; // start-up still running: nothing is loaded
    W.Form()->KP77->trigger();
    EXPECT_TRUE(Viewer.ShownPath().isEmpty());
    Busy = false;

    W.Form()->KP77->trigger();
    EXPECT_EQ(Viewer.windowTitle(), QStringLiteral("Manual Viewer - KP-77_Manual"));
    EXPECT_EQ(Viewer.Document()->status(), QPdfDocument::Status::Ready);
    const int AfterFirst = int(Loads.count());
    W.Form()->KP77->trigger();
    // Asking for the manual already shown must not load it again, so the count stays where it was.
    EXPECT_EQ(Loads.count(), AfterFirst);
    W.Form()->ZR35->trigger();
    EXPECT_EQ(Viewer.windowTitle(), QStringLiteral("Manual Viewer - ZR-35_Manual"));
    EXPECT_TRUE(Viewer.ShownPath().endsWith(QStringLiteral("ZR-35_Manual.pdf")));

    // SetUp and this test provide no manual for this item. The viewer closes instead of leaving
    // the previous manual under a wrong choice.
    W.Form()->QV641->trigger(); // not shipped: the viewer closes
    EXPECT_FALSE(Viewer.isVisible());
}

// A manual of three pages; the word "lantern" is on the first and the third.
void WriteManual(const QString &Path) {
    QDir().mkpath(QFileInfo(Path).path());
    QPdfWriter Writer(Path);
    // A fixed page size keeps the layout, and with it the zoom and search positions, independent
    // of the system's default paper.
    Writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter P(&Writer);
    QFont Font = P.font();
    Font.setPointSize(14);
    P.setFont(Font);
    const QStringList Pages = {QStringLiteral("Page one: the lantern line"),
                               QStringLiteral("Page two: the tester"),
                               QStringLiteral("Page three: lantern again")};
    for (int I = 0; I < Pages.size(); ++I) {
        // The writer starts with one page open, so only the later texts need a new one: two calls
        // give three pages.
        if (I > 0)
            Writer.newPage();
        P.drawText(400, 800, Pages[I]);
    }
}

TEST_F(MainWindow, ManualViewerNavigatesZoomsSearchesAndPrints) {
    TPLVManagerTQN W;
    W.RunUpdateAtStart = false;
    W.FormActivate();
    WriteManual(ManualsDir + QStringLiteral("/KP-77_Manual.pdf"));
    TManualsForm Viewer;
    W.SetManualViewer(&Viewer);
    // Menu items for manuals do nothing while Busy is set.
    Busy = false;
    W.Form()->KP77->trigger();
    ASSERT_EQ(Viewer.Document()->status(), QPdfDocument::Status::Ready);
    ASSERT_EQ(Viewer.Document()->pageCount(), 3);
    // Lets the view handle its pending layout events before page numbers and zoom are read.
    QCoreApplication::processEvents();
    auto *PageEdit = Viewer.findChild<QSpinBox *>(QStringLiteral("PageEdit"));
    auto *PageCount = Viewer.findChild<QLabel *>(QStringLiteral("PageCountLbl"));
    ASSERT_TRUE(PageEdit && PageCount);
    EXPECT_EQ(PageEdit->value(), 1);
    EXPECT_EQ(PageCount->text().trimmed(), QStringLiteral("of 3"));

    // Page navigation by buttons and by the page number.
    Viewer.findChild<QAction *>(QStringLiteral("NextPageBtn"))->trigger();
    // CurrentPage counts from 0 and the page box from 1, so the second page is 1 here and 2 in the
    // box.
    EXPECT_EQ(Viewer.CurrentPage(), 1);
    EXPECT_EQ(PageEdit->value(), 2);
    PageEdit->setValue(3);
    EXPECT_EQ(Viewer.CurrentPage(), 2);
    Viewer.findChild<QAction *>(QStringLiteral("PrevPageBtn"))->trigger();
    EXPECT_EQ(Viewer.CurrentPage(), 1);

    // Zoom in and out, then back to the page width.
    const double Fit = Viewer.View()->EffectiveZoom();
    Viewer.findChild<QAction *>(QStringLiteral("ZoomInBtn"))->trigger();
    EXPECT_NEAR(Viewer.View()->EffectiveZoom(), Fit * 1.25, 0.01);
    EXPECT_EQ(Viewer.CurrentPage(), 1); // the page stays in view
    // The first click undoes the zoom in and the second goes one step below the page width: Fit *
    // 1.25 / 1.25 / 1.25 = Fit / 1.25.
    Viewer.findChild<QAction *>(QStringLiteral("ZoomOutBtn"))->trigger();
    Viewer.findChild<QAction *>(QStringLiteral("ZoomOutBtn"))->trigger();
    EXPECT_NEAR(Viewer.View()->EffectiveZoom(), Fit / 1.25, 0.01);
    Viewer.findChild<QAction *>(QStringLiteral("FitWidthBtn"))->trigger();
    // The mode is checked as well as the value; a fixed zoom of the same size would no longer
    // follow the window.
    EXPECT_EQ(Viewer.View()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    EXPECT_NEAR(Viewer.View()->EffectiveZoom(), Fit, 0.01);

    // Search: two hits, the first shown, stepping wraps round; the hits lie on their pages.
    EXPECT_EQ(Viewer.Search(QStringLiteral("lantern")), 2);
    EXPECT_EQ(Viewer.Hits()[0].page(), 0);
    EXPECT_EQ(Viewer.Hits()[1].page(), 2);
    EXPECT_EQ(Viewer.CurrentPage(), 0);
    auto *Hits = Viewer.findChild<QLabel *>(QStringLiteral("HitsLbl"));
    EXPECT_EQ(Hits->text().trimmed(), QStringLiteral("1 of 2"));
    Viewer.FindNext();
    EXPECT_EQ(Viewer.CurrentHit(), 1);
    EXPECT_EQ(Viewer.CurrentPage(), 2);
    // Turns the hit's rectangle on its page into viewport coordinates. It must overlap the visible
    // area, so the view scrolled to the hit and not just to its page.
    const QRectF Mark = Viewer.View()->ToViewport(2, Viewer.Hits()[1].rectangles().first());
    EXPECT_TRUE(Viewer.View()->viewport()->rect().intersects(Mark.toRect()));
    // The second hit is the last, so the next step returns to hit 0.
    Viewer.FindNext();
    EXPECT_EQ(Viewer.CurrentHit(), 0);
    EXPECT_EQ(Viewer.Search(QStringLiteral("no such words")), 0);
    EXPECT_EQ(Hits->text().trimmed(), QStringLiteral("Not found"));
    // The failed search cleared the hits; this brings them back so that the screenshot shows them.
    Viewer.Search(QStringLiteral("lantern"));
    Viewer.FindNext();
    // The condition never becomes true, so this waits the full second while events are handled.
    WaitFor([] { return false; }, 1000); // the pages render in the background
    SaveScreenshot(&Viewer, QStringLiteral("manual-viewer"));

    // Printing renders every page (here into a PDF file).
    QTemporaryDir Out;
    QPrinter Printer(QPrinter::HighResolution);
    // Output into a file makes the test independent of an installed printer.
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(Out.filePath(QStringLiteral("printed.pdf")));
    ASSERT_TRUE(Viewer.PrintTo(Printer));
    QPdfDocument Printed;
    // The result is loaded again to count its pages, since a true return value alone would not
    // show that all three were printed.
    ASSERT_EQ(Printed.load(Out.filePath(QStringLiteral("printed.pdf"))), QPdfDocument::Error::None);
    EXPECT_EQ(Printed.pageCount(), 3);
}

TEST(SingleInstance, SecondInstanceRaisesTheFirstWhenItCloses) {
    // First keeps the lock for the whole test. Second uses the same name in the same process and
    // must therefore fail to get it.
    TASingle First(QStringLiteral("plv-test-instance"));
    ASSERT_TRUE(First.HoldsLock());
    // The socket is in the user's own runtime folder, not under a guessable name in /tmp.
    const QString Runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_EQ(TASingle::SocketPath(QStringLiteral("plv-test-instance")),
              Runtime + QStringLiteral("/plv-test-instance"));
    EXPECT_TRUE(QFileInfo(Runtime + QStringLiteral("/plv-test-instance")).exists());
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/plv-test-instance")));
    // The spy is connected before Second exists, so a request cannot arrive unseen.
    QSignalSpy Raised(&First, &TASingle::RaiseRequested);
    TASingle Second(QStringLiteral("plv-test-instance"));
    EXPECT_FALSE(Second.HoldsLock());
    EXPECT_TRUE(Second.RaisePriorInstance());
    // wait sees only signals that arrive while it runs. If the request was already delivered
    // during the call above, it times out after 3 seconds and the count decides.
    EXPECT_TRUE(Raised.wait(3000) || Raised.count() == 1);
}

} // namespace
