// Every window of the program, offscreen, at its opening size and in the states that change its
// size (each tab, the panels, a write in progress, the manual shown): it fits 1280 x 720, cuts
// no text and lets no two controls overlap (LayoutCheck.h). One row of the table per window; a
// new window adds its row.
#include "app/ui/About.h"
#include "app/ui/Firmware.h"
#include "app/ui/Main.h"
#include "app/ui/Manuals.h"
#include "common/PCommon.h"
#include "common/ui/MessageDialog.h"
#include "gpi/ui/ZR35SU.h"
#include "lantern/ui/QV64SU.h"
#include "refuge/ui/QV64RFGSU.h"
#include "serial/ui/KP77Main.h"
#include "serial/ui/PIProgTester.h"
#include "serial/ui/Tester.h"
#include "tests/gpi/GPITestSupport.h"
#include "tests/layout/LayoutCheck.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "ui_QV64RFGSU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUSites.h"
#include "ui_ZR35Panels.h"
#include "ui_ZR35SU.h"
#include "ui_ZR35Stops.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks a window in one state, and again with each page of each of its tab controls shown.
class TLayoutRun {
public:
    // The window's name goes into the screenshot names; the faults carry only the state, and the
    // test puts the name in front when it reports them.
    explicit TLayoutRun(QString Window) : FWindow(std::move(Window)) {}

    // A missing widget fails the test but, as a fatal assertion only leaves the function it stands
    // in, the window's case goes on with its next step.
    void Check(QWidget *W, const QString &State) {
        ASSERT_NE(W, nullptr) << FWindow.toStdString() << ": " << State.toStdString();
        // Showing a window or changing it only posts the layout work; without this the old sizes
        // would be measured.
        QCoreApplication::processEvents();
        Record(W, State);
        // A tab control lying on a page that is not current at its turn is passed over.
        for (QTabWidget *Tabs : W->findChildren<QTabWidget *>()) {
            if (!Tabs->isVisibleTo(W))
                continue;
            // The current page has just been recorded and is not repeated. It is brought back
            // afterwards, so the next tab control and the caller's next step find the window as it
            // was.
            const int Was = Tabs->currentIndex();
            for (int I = 0; I < Tabs->count(); ++I) {
                if (I == Was)
                    continue;
                Tabs->setCurrentIndex(I);
                QCoreApplication::processEvents();
                Record(W, State + QStringLiteral(", tab ") + Tabs->tabText(I));
            }
            Tabs->setCurrentIndex(Was);
        }
    }
    // Gathers the faults of all states of one window. It is public because a case may add findings
    // of its own.
    QStringList Faults;

private:
    void Record(QWidget *W, const QString &State) {
        QString Shot = FWindow + QLatin1Char('-') + State;
        // A run of other characters becomes one underscore, which keeps the name fit for a file:
        // "lantern" in state "car open" gives "lantern-car_open".
        Shot.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]+")), QStringLiteral("_"));
        SaveScreenshot(W, Shot);
        for (const QString &Fault : LayoutFaults(W))
            Faults.append(State + QStringLiteral(": ") + Fault);
    }
    QString FWindow;
};

// A one-page PDF for each manual a window shows, so the manual panes open. They go into a
// manuals folder of the test's own: the program folder is shared with other tests.
void MakeManuals() {
    // ManualsDir is a global that stays set after this call, so it must be in place before a
    // window that looks for its manual is built.
    ManualsDir = QDir::homePath() + QStringLiteral("/MANUALS");
    QDir().mkpath(ManualsDir);
    for (const char *Name : {"ZR35SU", "QV64RFGSU", "QV64SU", "QV64Test", "PIProgTest", "KP77"}) {
        QPdfWriter Pdf(ManualsDir + QLatin1Char('/') + QLatin1String(Name) +
                       QStringLiteral(".pdf"));
        // The painter is declared after the writer and so is destroyed first, at the end of each
        // turn. That ends the painting while the writer still exists, and the file is complete
        // before the next one starts.
        QPainter Paint(&Pdf);
        Paint.drawText(QPointF(100, 100), QLatin1String(Name));
    }
}

// Prepares the data, the sources and the manuals before the windows are opened. A failed Prepare
// is fatal in SetUp, so the test body is then not run at all.
class WindowLayout : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        MakeGPIWindowSources();
        MakeManuals();
        FTPHost = QStringLiteral("127.0.0.1:9"); // no update check leaves this machine
    }
    void TearDown() override { Data.CloseDBs(); }

    // Members are destroyed in reverse order, so Fixture goes last and outlives the Data it
    // prepared.
    TRefugeFixture Fixture;
    TDM Data;
    TScriptedDialogs Dialogs;
};

// One row of the table: Open builds the window, brings it into its states and records them in the
// run, while Open_ lists the faults that are tolerated for it. An entry matches any fault
// containing it, so a short one such as "cuts its title" would excuse that fault in all states.
struct TWindowCase {
    const char *Name;
    std::function<void(TLayoutRun &, TDM &, TScriptedDialogs &)> Open;
    // Faults not mended yet, each a part of the fault's text. Every other fault fails the
    // test, and so does an entry that no longer matches anything (the list only shrinks).
    QStringList Open_ = {};
};

// Runs Check on the modal window that Show opens, then closes it.
void CheckModal(TLayoutRun &Run, const QString &State, const std::function<void()> &Show) {
    // Show does not return while the modal window is up, so the check is queued beforehand and
    // runs in that window's own event loop. Closing the window ends the loop and lets Show return.
    // Run may be captured by reference because this function is still waiting in Show when the
    // timer fires.
    QTimer::singleShot(0, [&Run, State] {
        QWidget *Modal = QApplication::activeModalWidget();
        Run.Check(Modal, State);
        if (Modal)
            Modal->close();
    });
    Show();
}

// The table is built before main runs, when no QApplication exists, so widgets may only be created
// inside the lambdas. The cases run in this order on the same Data and Dialogs, and what one
// leaves there is met by the next.
const TWindowCase Windows[] = {
    {"main",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TPLVManagerTQN W;
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
     }},
    {"firmware",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TFirmwareForm W;
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
     }},
    {"manuals",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TManualsForm W;
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
     }},
    {"about",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         // ShowAbout hands out no pointer to its window, so it is reached as the active modal
         // widget.
         CheckModal(Run, QStringLiteral("opening"), [] {
             ShowAbout(QStringLiteral("https://example.invalid/downloads"),
                       QStringLiteral("PLV Downloads"), QStringLiteral("PLV Manager TQN"),
                       QStringLiteral("Company"), QStringLiteral("2.09"),
                       {QStringLiteral("A notice line of the About box.")}, QPixmap(), true,
                       nullptr);
         });
     }},
    {"message",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TMessageDialog Done(
             QStringLiteral(
                 "Write Process Completed!\r\nSafely Eject the SD\r\nBEFORE removing it!"),
             taCenter, mkInformation, 5);
         Done.show();
         // Done stays on screen while Ask is checked; this does no harm, as only the descendants
         // of the widget passed in are examined.
         Run.Check(&Done, QStringLiteral("countdown"));
         TMessageDialog Ask(QStringLiteral("This will Format the destination drive!\r\nDo you "
                                           "still want to proceed?"),
                            taCenter, mkConfirm, 0);
         Ask.show();
         Run.Check(&Ask, QStringLiteral("question"));
     }},
    {"lantern",
     [](TLayoutRun &Run, TDM &Data, TScriptedDialogs &) {
         TQV64Setup W(Data);
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         // A car open: every tab can be shown, at the width the window opened with.
         auto *S = W.SitesForm();
         // The site and the group are made through the form's own buttons, since the state wanted
         // is the one these handlers leave behind. click() runs them before it returns, so the
         // texts must be set first.
         S->OpenSite->click();
         S->SiteName->setText(QStringLiteral("Grand Hotel"));
         S->CreateSite->click();
         S->GroupEdit->setText(QStringLiteral("Lobby"));
         S->CreateGroup->click();
         S->SelSite->click();
         // On failure this leaves only the lambda; the faults found so far are still reported and
         // the next window is tried.
         ASSERT_TRUE(W.Profile.IsOpen());
         Run.Check(&W, QStringLiteral("car open"));
         // No tab's page is wider than the window shows it: nothing scrolls sideways.
         auto *Tabs = W.Form()->PageControl1;
         for (int I = 0; I < Tabs->count(); ++I) {
             Tabs->setCurrentIndex(I);
             // The scroll bar's range is brought up to date by the layout of the page, so events
             // must run before it is read.
             QCoreApplication::processEvents();
             // LayoutFaults excuses what lies in a scrolled area, so a page that is too wide has
             // to be caught here. The maximum is the part that does not fit: 700 pixels of content
             // in a view of 680 give 20.
             for (const QScrollArea *Scroll : Tabs->widget(I)->findChildren<QScrollArea *>())
                 if (Scroll->horizontalScrollBar()->maximum() > 0)
                     Run.Faults.append(QStringLiteral("car open, tab %1: scrolls sideways by %2")
                                           .arg(Tabs->tabText(I))
                                           .arg(Scroll->horizontalScrollBar()->maximum()));
         }
         W.close();
     }},
    {"graphical-pi",
     [](TLayoutRun &Run, TDM &Data, TScriptedDialogs &Dialogs) {
         TZR35Setup W(Data);
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         // A stop's symbol list, opened over its name cell.
         QAbstractItemView *Grid = W.StopsForm()->StopGrid;
         // The handler is called directly, without a mouse event, for the fourth row and second
         // column, as both count from 0.
         W.StopGridDblClick(Grid->model()->index(3, 1));
         Run.Check(&W, QStringLiteral("symbol list open"));
         W.StopGridCellClick(Grid->model()->index(0, 1));
         // The manual is shown and hidden again with a check after each, because both steps lay
         // the window out anew.
         W.Form()->ASpinBtns1Up->click();
         Run.Check(&W, QStringLiteral("manual shown"));
         W.Form()->ASpinBtns1Down->click();
         Run.Check(&W, QStringLiteral("manual hidden"));
         // The answer has to be in the script before the click, since the button's handlers run
         // inside it.
         Dialogs.Answers = {true};
         W.Form()->ImpCustBackBtn->click();
         Run.Check(&W, QStringLiteral("import panel"));
         // Pictures chosen from deep inside a technician's project folders.
         const QString Deep =
             QDir::homePath() + QStringLiteral("/Documents/Elevator Projects 2026/Grand Hotel "
                                               "Tower A - lobby and garage cars/Backgrounds from "
                                               "the owner/final versions approved by the owner");
         QDir().mkpath(Deep);
         // The long folder path is the point of this state: a label that showed it whole would cut
         // it or push the window past the bound.
         const QString H = Deep + QStringLiteral("/lobby background horizontal 800x480.png"),
                       V = Deep + QStringLiteral("/lobby background vertical 480x800.png");
         MakePNG(H, 800, 480, qRgba(200, 120, 20, 255));
         MakePNG(V, 480, 800, qRgba(20, 120, 200, 255));
         Dialogs.PickedPaths = {H, V};
         W.PanelsForm()->Button7->click(); // "Add Backgrounds"
         Run.Check(&W, QStringLiteral("backgrounds chosen"));
         W.PanelsForm()->Button1->click(); // "Abort"
         // The symbol refresh, seen while it runs: a new extra symbol for a custom background.
         MakePNG(GPIAdsH + QStringLiteral("/Lobby.PNG"), 800, 480, qRgba(200, 120, 20, 255));
         // Both folders get a picture of the same name, the one here upright and the one before it
         // lying.
         MakePNG(GPIAdsV + QStringLiteral("/Lobby.PNG"), 480, 800, qRgba(20, 120, 200, 255));
         MakeOverlays(2, 2);
         PIListExtra = 1;
         bool Refreshing = false;
         // Queued before RefreshSymbols, the check can only see the refresh if events are handled
         // while it runs. Should the timer fire later or the panel be hidden, Refreshing is still
         // false at the EXPECT below, which reports it instead of letting the state go unseen.
         QTimer::singleShot(0, &W, [&] {
             Refreshing = W.PanelsForm()->ImportPanel->isVisible();
             Run.Check(&W, QStringLiteral("symbol refresh"));
         });
         W.RefreshSymbols();
         EXPECT_TRUE(Refreshing) << "the refresh panel was not seen";
         // The list of a write's files, as a failed write offers it.
         W.Form()->ShowErrorsBtn->show();
         // No write has failed at this point; the button was shown by hand so that its place in
         // the layout is checked too.
         Run.Check(&W, QStringLiteral("error list offered"));
         W.Form()->ShowErrorsBtn->click();
         Run.Check(&W, QStringLiteral("error list"));
         W.PanelsForm()->ErrorDoneBtn->click();
         // A write in progress, seen at each message the write shows.
         QString Err;
         // The write needs a target, and this one is a file in the home folder. 64LL << 20 is
         // 67,108,864.
         ASSERT_TRUE(W.Form()->GPISD->NewCardImage(QDir::homePath() + QStringLiteral("/gpi.img"),
                                                   64LL << 20, Err))
             << Err.toStdString();
         Run.Check(&W, QStringLiteral("card image chosen"));
         Dialogs.Answers = {true};
         // The hook is called from within the write, before the click below has returned, so the
         // window is measured in the middle of its work.
         Dialogs.OnMessage = [&](const QString &) {
             Run.Check(&W, QStringLiteral("write in progress"));
         };
         W.Form()->WriteSDBtn->click();
         // Dialogs belongs to the test and outlives this case, while the hook holds references to
         // W and Run. Left in place, a message in a later case would reach a window that is gone.
         Dialogs.OnMessage = nullptr;
         Run.Check(&W, QStringLiteral("after the write"));
         W.accept();
     }},
    {"refuge",
     [](TLayoutRun &Run, TDM &Data, TScriptedDialogs &Dialogs) {
         TQV64RFGSetup W(Data);
         auto *ui = W.Form();
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         ui->OpenSite->click();
         ui->SiteName->setText(QStringLiteral("Grand Hotel"));
         ui->CreateSite->click();
         ui->GroupEdit->setText(QStringLiteral("East Stairs"));
         ui->CreateGroup->click();
         // Checked before SelSite is clicked, while the site and group entry is still in use.
         Run.Check(&W, QStringLiteral("site panel"));
         ui->SelSite->click();
         Run.Check(&W, QStringLiteral("group open"));
         ui->ManualUpBtn->click();
         Run.Check(&W, QStringLiteral("manual shown"));
         ui->ManualDownBtn->click();
         QString Err;
         ASSERT_TRUE(ui->QVSD->NewCardImage(QDir::homePath() + QStringLiteral("/refuge.img"),
                                            64LL << 20, Err))
             << Err.toStdString();
         Dialogs.Answers = {true};
         // As in the case above, the hook refers to this case's window and must be cleared once
         // the write has returned.
         Dialogs.OnMessage = [&](const QString &) {
             Run.Check(&W, QStringLiteral("write in progress"));
         };
         ui->WriteProfileBtn->click();
         Dialogs.OnMessage = nullptr;
         Run.Check(&W, QStringLiteral("after the write"));
         W.close();
     }},
    {"line-tester",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TQV64Test W;
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         W.reject();
     }},
    {"hall-pi-tester",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TPIProgTestForm W;
         // Set before the window is shown, so that the opening state already has the provider to
         // call; it gives the single entry 01.
         W.SetPIListProvider([] { return QStringList{QStringLiteral("01")}; });
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         W.reject();
     }},
    {"kp77",
     [](TLayoutRun &Run, TDM &, TScriptedDialogs &) {
         TKP77Prog W;
         W.show();
         Run.Check(&W, QStringLiteral("opening"));
         W.reject();
     }},
};

// Sorts the faults of each window into known and new ones. The two EXPECTs do not stop the loop,
// so one run reports on all windows of the table.
TEST_F(WindowLayout, EveryWindowFitsAndShowsItsTextsWhole) {
    for (const TWindowCase &Case : Windows) {
        TLayoutRun Run{QLatin1String(Case.Name)};
        Case.Open(Run, Data, Dialogs);
        QStringList New;
        // Starts with all tolerated entries and loses those that match a fault; what remains no
        // longer occurs and fails the test.
        QStringList Unmatched = Case.Open_;
        for (const QString &Fault : Run.Faults) {
            bool Known = false;
            // The loop runs over the row's own list because Unmatched shrinks meanwhile. It does
            // not stop at the first match, so a fault that contains two entries strikes out both.
            for (const QString &Part : Case.Open_)
                if (Fault.contains(Part)) {
                    Known = true;
                    Unmatched.removeAll(Part);
                }
            if (!Known)
                New.append(Fault);
        }
        EXPECT_TRUE(New.isEmpty())
            << Case.Name << ":\n  " << New.join(QStringLiteral("\n  ")).toStdString();
        EXPECT_TRUE(Unmatched.isEmpty()) << Case.Name << ": mended, take off the list: "
                                         << Unmatched.join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace
