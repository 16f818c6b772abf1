/*
 * Runs the main window from start-up to closing. The constructor wires menus and pictures and lets
 * FormCreate check the folders; the first activation does the remaining start-up work in
 * FormActivate and arms Timer1 for the update check. Tools are reached by action name through
 * FOpeners, from the menu and from the pictures alike. RunUpdate may record a downloaded installer
 * and close the window, and closeEvent then offers it.
 */
#include "app/ui/Main.h"

#include "app/Startup.h"
#include "app/UpdateCheck.h"
#include "app/ui/About.h"
#include "app/ui/Artwork.h"
#include "app/ui/Manuals.h"
#include "app/ui/PanelProgress.h"
#include "app/ui/WindowPlacement.h"
#include "common/Dialogs.h"
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/Security.h"
#include "common/SetupFile.h"
#include "controls/TAImage.h"
#include "ui_Main.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QScreen>
#include <QUrl>

namespace {
// Manual menu items and their files in ManualsDir.
const std::pair<const char *, const char *> ManualItems[] = {
    {"PLVMan", "PLV_Manager_TQN_Manual.pdf"},
    {"KP73", "KP-73_Manual.pdf"},
    {"KP74ZR33", "KP-74_Manual.pdf"},
    {"KP77", "KP-77_Manual.pdf"},
    {"QV7WQZ", "QV-7-WQZ_Manual.pdf"},
    {"QV641", "QV-64_Manual.pdf"},
    {"QV64", "QV-64-WQZ-2_Manual.pdf"},
    {"QV64WQZ3", "QV-64-WQZ-3_Manual.pdf"},
    {"QV64RFGH1", "QV-64-RFG-H_Manual.pdf"},
    {"ZR22", "ZR-22_Manual.pdf"},
    {"ZR26", "ZR-26_Manual.pdf"},
    {"ZR35", "ZR-35_Manual.pdf"},
    {"ZR47", "ZR-47_Manual.pdf"},
    {"ZR58", "ZR-58_Manual.pdf"},
};

// Menu items that open a tool window; each stays disabled until its window is registered.
const char *const ToolItems[] = {"QV64LineSetup1",
                                 "QV64LineTester1",
                                 "QV64RFGHSetup1",
                                 "GraphicalPILineSetup1",
                                 "GraphicalPIProgrammerandTester1",
                                 "KP77FaultAlarmTimeProgrammer1",
                                 "CardViewer1"};

const QString DownloadsAddress = QStringLiteral("https://www.wqzorvane.com/downloads");
} // namespace

TPLVManagerTQN::TPLVManagerTQN(QWidget *Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TPLVManagerTQN>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The menu bar's height is added so that the area below it stays 667 pixels high whatever the
    // style's menu height.
    setFixedSize(1008, 667 + menuBar()->sizeHint().height());
    QFont Bold = font();
    Bold.setBold(true);
    Bold.setPointSize(8);
    setFont(Bold);
    DrawPictures();

    // Each entry of ToolItems must be the object name of an action in the form, since the action
    // is found by it here and again when it is connected.
    for (const char *Item : ToolItems)
        findChild<QAction *>(QLatin1String(Item))->setEnabled(false);
    connect(ui->FTPSetup1, &QAction::triggered, this, &TPLVManagerTQN::FTPSetup1Click);
    connect(ui->ABtn1, &QPushButton::clicked, this, &TPLVManagerTQN::ABtn1Click);
    connect(ui->ABtn2, &QPushButton::clicked, this, &TPLVManagerTQN::ABtn2Click);
    connect(ui->ExportADBlank1, &QAction::triggered, this, &TPLVManagerTQN::ExportADBlank1Click);
    connect(ui->About1, &QAction::triggered, this, &TPLVManagerTQN::About1Click);
    connect(ui->ReloadFirmwares1, &QAction::triggered, this, [this] { RunUpdate(true); });
    connect(ui->ResetGraphics1, &QAction::triggered, this, &TPLVManagerTQN::ResetGraphics1Click);
    connect(ui->CurVerInfo1, &QAction::triggered, this,
            [this] { Open(QStringLiteral("CurVerInfo1")); });
    for (const auto &[Item, File] : ManualItems) {
        // The handler holds its own copy of the name, because the loop variables are gone by the
        // time the item is clicked.
        const QString FileName = QLatin1String(File);
        connect(findChild<QAction *>(QLatin1String(Item)), &QAction::triggered, this,
                [this, FileName] { ShowManual(FileName); });
    }
    const std::pair<TAImage *, const char *> Pictures[] = {
        {ui->Image2, "QV64LineSetup1"},
        {ui->Image3, "GraphicalPILineSetup1"},
        {ui->Image4, "GraphicalPILineSetup1"},
        {ui->Image9, "QV64RFGHSetup1"},
        {ui->Image1, "KP77FaultAlarmTimeProgrammer1"},
    };
    // A double click takes the same way as the menu item. Two pictures lead to the same tool, and
    // a picture whose tool has no opener yet does nothing, because Open returns early.
    for (const auto &[Picture, Item] : Pictures) {
        const QString Name = QLatin1String(Item);
        connect(Picture, &TAImage::DoubleClicked, this, [this, Name] { Open(Name); });
    }
    for (const char *Item : ToolItems) {
        const QString Name = QLatin1String(Item);
        connect(findChild<QAction *>(Name), &QAction::triggered, this,
                [this, Name] { Open(Name); });
    }
    // Fires once, 50 ms after FormActivate starts it, so the update check begins from the event
    // loop and not inside the activation event.
    Timer1.setSingleShot(true);
    Timer1.setInterval(50);
    connect(&Timer1, &QTimer::timeout, this, &TPLVManagerTQN::Timer1Timer);
    FormCreate();
}

TPLVManagerTQN::~TPLVManagerTQN() = default;

void TPLVManagerTQN::DrawPictures() {
    // Each picture is drawn at the size of its widget, so this has to run after setupUi has laid
    // the widgets out.
    ui->Banner->setPixmap(BannerPixmap(ui->Banner->size()));
    ui->Image2->setPixmap(DevicePixmap(TDeviceArt::LanternLine, ui->Image2->size()));
    ui->Image3->setPixmap(DevicePixmap(TDeviceArt::GraphicalPI, ui->Image3->size()));
    ui->Image4->setPixmap(DevicePixmap(TDeviceArt::HallPI, ui->Image4->size()));
    ui->Image9->setPixmap(DevicePixmap(TDeviceArt::RefugeUnit, ui->Image9->size()));
    ui->Image1->setPixmap(DevicePixmap(TDeviceArt::RetrofitController, ui->Image1->size()));
    QLabel *Steps[] = {ui->StepImage1, ui->StepImage2, ui->StepImage3};
    for (int I = 0; I < 3; ++I)
        Steps[I]->setPixmap(RemovalStepPixmap(I + 1, Steps[I]->size()));
}

void TPLVManagerTQN::SetToolOpener(const QString &ActionName, std::function<void()> Open) {
    // Registering a name again replaces its opener. A name outside ToolItems works too:
    // CurVerInfo1 is opened through the same map but is not disabled by the constructor.
    FOpeners.insert(ActionName, std::move(Open));
    if (auto *Action = findChild<QAction *>(ActionName))
        Action->setEnabled(true);
}

void TPLVManagerTQN::Open(const QString &ActionName) {
    const auto It = FOpeners.find(ActionName);
    // Needed for the pictures and for CurVerInfo1, which can be clicked although no opener was
    // registered.
    if (It == FOpeners.end())
        return;
    // Let the menu close and the window repaint before a modal window opens.
    QCoreApplication::processEvents();
    (*It)();
}

void TPLVManagerTQN::FormCreate() {
    Busy = true;
    CardDrive = QStringLiteral(".");
    LineCardOK = false;
    GPICardOK = false;
    FInit = true;
    FLoading = true;
    FCipher = std::make_unique<TASecurity>();
    SiteOpen = false;
    FForceUpdate = false;
    // A failed check is only noted here, with its text in StartErr. FormActivate shows it once the
    // window is up and then closes the program.
    FStartClose = !CheckFolders(true, StartErr);
}

void TPLVManagerTQN::changeEvent(QEvent *Event) {
    QMainWindow::changeEvent(Event);
    // The event comes when the window gains activation and when it loses it; only the gain counts.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TPLVManagerTQN::CentrePanel(QWidget *Panel) {
    // A panel 400 wide in an area 1008 wide is placed at x = 304.
    Panel->move((ui->centralwidget->width() - Panel->width()) / 2,
                (ui->centralwidget->height() - Panel->height()) / 2);
}

void TPLVManagerTQN::FormActivate() {
    // Runs at each activation, unlike the work below, which FInit limits to the first.
    Busy = false;
    if (!FInit)
        return;
    // Cleared before any message is shown: closing a message box activates this window again, and
    // the start-up work would otherwise run a second time.
    FInit = false;
    ui->FTPSPnl->hide();
    CentrePanel(ui->IP);
    CentrePanel(ui->UGPnl1);
    CentrePanel(ui->UCPanel1);
    ui->IP->hide();
    ui->UGPnl1->hide();
    // With the folders refused, the window closes before any setup is loaded, migrated or saved.
    if (FStartClose) {
        QCoreApplication::processEvents();
        ShowMsg(StartErr, taCenter, mkError, 10);
        close();
        return;
    }
    // Missing defaults are a warning and start-up goes on. The same flag later keeps the account
    // message from repeating this one.
    if (!ProgramDefaults().Loaded)
        ShowMsg(ProgramDefaults().ErrStr, taCenter, mkWarning, 10);
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    RepairSiteExtensions();

    if (NeedsLayoutMigration(SetupVersion)) {
        // The panel stays up past the migration and is hidden once the account file has been read.
        ui->IP->show();
        ui->IP->raise();
        TPanelProgress Progress(ui->GPBI, ui->PBI, ui->SBI);
        MigrateOldLayout(&Progress);
    }
    if (NeedsGraphicsRefresh()) {
        ui->UGPnl1->show();
        ui->UGPnl1->raise();
        TPanelProgress Progress(ui->UGPB2, ui->UGPB1);
        QString StockErr;
        const bool Copied = RefreshStockGraphics(&Progress, StockErr);
        // Hidden before the message, so the panel does not stand behind it as if the copy were
        // still running.
        ui->UGPnl1->hide();
        SaveSetup(Strings);
        if (!Copied && !StockErr.isEmpty())
            ShowMsg(StockErr, taCenter, mkWarning, 10);
    }
    // A refused account file leaves the defaults in use; a missing key was reported above.
    QString FTPErr;
    if (!LoadFTPSettings(FTPErr) && ProgramDefaults().Loaded)
        ShowMsg(FTPErr, taCenter, mkWarning, 10);
    ui->IP->hide();
    // Set only now, because NeedsLayoutMigration above has to judge the version from before this
    // start. The save below follows the assignment for the same reason.
    SetupVersion = ProgramVersion;
    DisplayFirmwareVer();
    SaveSetup(Strings);
    if (RunUpdateAtStart)
        Timer1.start();
}

void TPLVManagerTQN::Timer1Timer() {
    RunUpdate(false);
}

void TPLVManagerTQN::RunUpdate(bool ReloadAll) {
    // A reload chosen from the menu before the timer fires takes the place of the waiting
    // automatic check.
    Timer1.stop();
    // Drops an offer left by an earlier run; it comes back below only if this result asks for it.
    FForceUpdate = false;
    ui->Memo2->clear();
    CentrePanel(ui->UCPanel1);
    ui->UCPB1->setValue(0);
    ui->UCPanel1->show();
    ui->UCPanel1->raise();
    // The log goes to Memo2, the download to UCPB1 and the unpacking of a graphics set to UGPB1
    // on its own panel.
    class TUpdateProgress : public TPanelProgress {
    public:
        TUpdateProgress(Ui::TPLVManagerTQN *Form)
            : TPanelProgress(Form->UGPB1, Form->UCPB1), FForm(Form) {}
        void Log(const QString &Line) override {
            FForm->Memo2->appendPlainText(Line);
            Yield();
        }
        // The graphics panel shows only while work remains: position 3 of 10 shows it, 10 of 10
        // hides it, and so does 0 of 0.
        void GroupBar(int Position, int Max) override {
            FForm->UGPnl1->setVisible(Position < Max);
            FForm->UGPnl1->raise();
            TPanelProgress::GroupBar(Position, Max);
        }

    private:
        Ui::TPLVManagerTQN *FForm;
    } Progress(ui.get());
    TUpdateOptions Options = ProgramUpdateOptions();
    // The PI list is closed from inside the update, if at all, which is why it is handed over as a
    // function and not called here.
    Options.ClosePIList = FClosePIList;
    TUpdateResult Result;
    if (ReloadAll)
        ReloadFirmwares(&Progress, Result, Options);
    else
        RunUpdateCheck(&Progress, Result, Options);
    ui->UCPB1->setValue(0);
    // A reload that failed is reported while its log is still on screen; the firmware that was
    // installed stays as it was.
    if (ReloadAll && !Result.Completed)
        ShowMsg(QStringLiteral("Reload Firmwares failed; the installed firmware was kept.\r\n") +
                    Result.ErrorText,
                taCenter, mkError, 0);
    // Both panels are hidden here, since an unpacking that stopped early would have left UGPnl1
    // visible with its position below the maximum.
    ui->UCPanel1->hide();
    ui->UGPnl1->hide();
    DisplayFirmwareVer();
    // The installer is recorded before close, because closeEvent reads FForceUpdate and FNewProg.
    // The PI list is not loaded again, as the program is ending.
    if (Result.ForceUpdate) {
        SetDownloadedInstaller(Result.NewProg);
        close();
        return;
    }
    // An installer this machine cannot run is told about once per version; work goes on.
    if (!Result.NewProg.isEmpty() && !InstallerToldBefore(Result.NewProg)) {
        // Remembered by file name, so the next check that brings the same installer stays silent.
        RememberInstallerTold(Result.NewProg);
        ShowMsg(QStringLiteral("A new version of the program was downloaded to\r\n") + UpdateDir +
                    QLatin1Char('/') + Result.NewProg +
                    QStringLiteral("\r\nInstall it on a PC that can run it."),
                taCenter, mkInformation, 0);
    }
    // Loaded after a failed check as well as a good one, because the update may have closed the
    // list either way. The program does not go on without it.
    if (FLoadPIList) {
        QString ErrStr;
        if (!FLoadPIList(ErrStr)) {
            ShowMsg(ErrStr, taCenter, mkError, 10);
            close();
        }
    }
}

// Nothing is changed until the question is answered with yes. A failed reset leaves the window
// open with the error shown; a successful one closes the program.
void TPLVManagerTQN::ResetGraphics1Click() {
    if (!ShowMsg(ResetGraphicsQuestion, taCenter, mkConfirm, 0))
        return;
    QString ErrStr;
    if (!::ResetGraphics(ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return;
    }
    ShowMsg(ResetGraphicsDone, taCenter, mkInformation, 5);
    close();
}

void TPLVManagerTQN::DisplayFirmwareVer() {
    if (FDisplayFirmware)
        FDisplayFirmware();
}

void TPLVManagerTQN::ShowManual(const QString &Model) {
    // The viewer is not given the name as an argument, so it has to be stored before the viewer's
    // FormActivate runs.
    ManualFile = Model;
    if (!FManuals)
        return;
    // Centred only when it was hidden, so a viewer the user has moved stays where it is.
    if (!FManuals->isVisible())
        CentreWindow(FManuals, this);
    FManuals->show();
    FManuals->raise();
    FManuals->activateWindow();
    // Called directly, since a viewer that is already the active window gets no new activation
    // when another manual is chosen.
    FManuals->FormActivate();
}

void TPLVManagerTQN::SetDownloadedInstaller(const QString &FileName) {
    FNewProg = FileName;
    // An empty name withdraws the offer, so closeEvent asks nothing.
    FForceUpdate = !FileName.isEmpty();
}

void TPLVManagerTQN::ShowFTPSettings() {
    ui->Edit1->setText(FTPHost);
    ui->Edit2->setText(FTPUser);
    ui->Edit3->setText(FTPPassword);
    ui->Edit4->setText(FTPDir);
}

void TPLVManagerTQN::FTPSetup1Click() {
    CentrePanel(ui->FTPSPnl);
    // Filled from the settings in use at each opening, so edits left unsaved in the panel are
    // dropped.
    ShowFTPSettings();
    ui->FTPSPnl->show();
    ui->FTPSPnl->raise();
}

bool TPLVManagerTQN::SaveShownFTPSettings() {
    QString ErrStr;
    const bool Saved = SaveFTPSettings(ErrStr);
    if (!Saved) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        ShowFTPSettings(); // a refused account was replaced by the one in use
    }
    return Saved;
}

void TPLVManagerTQN::ABtn1Click() {
    // The defaults are saved at once, without a further press of the save button, and the panel
    // stays open to show them.
    SetFTPDefaults();
    ShowFTPSettings();
    SaveShownFTPSettings();
}

void TPLVManagerTQN::ABtn2Click() {
    // SaveFTPSettings takes no account, so the fields must be copied into the shared settings
    // before it is called.
    FTPHost = ui->Edit1->text();
    FTPUser = ui->Edit2->text();
    FTPPassword = ui->Edit3->text();
    FTPDir = ui->Edit4->text();
    // The panel stays open on a refusal, showing the account in use, to be corrected.
    if (SaveShownFTPSettings())
        ui->FTPSPnl->hide();
}

void TPLVManagerTQN::ExportADBlank1Click() {
    TPanelProgress Progress(ui->GPBI, ui->PBI, ui->SBI);
    int Copied = 0;
    if (!ExportTemplates(&Progress, &Copied))
        return; // the copy showed its own error
    // A run that succeeds can still have copied nothing, so the count and not the return value
    // chooses between notice and warning.
    ShowMsg(Copied > 0 ? TemplatesExportedNotice : NoTemplatesNotice, taCenter,
            Copied > 0 ? mkInformation : mkWarning, 5);
}

void TPLVManagerTQN::About1Click() {
    const QStringList Lines = {
        QStringLiteral("PLV Manager TQN prepares cards, keeps the site database and tests the "
                       "QV-64 line, graphical PI, refuge unit, hall PI and KP-77 devices."),
        QString(), QStringLiteral("Copyright (c) 2026 WQZ Orvane. All rights reserved.")};
    QCoreApplication::processEvents();
    ShowAbout(DownloadsAddress, QStringLiteral("PLV Downloads"), QStringLiteral("PLV Manager TQN"),
              QStringLiteral("WQZ Orvane"), ProgramVersion, Lines,
              QPixmap(CustomDir + QStringLiteral("/WQZ 64x64.bmp")), false, this);
}

void TPLVManagerTQN::closeEvent(QCloseEvent *Event) {
    // The viewer goes first, so that no manual stays open after the main window has closed.
    if (FManuals && FManuals->isVisible())
        FManuals->close();
    QCoreApplication::processEvents();
    FCipher.reset();
    if (FForceUpdate) {
        // A downloaded installer runs only when the user agrees and the platform can run it.
        const QString Installer = UpdateDir + QLatin1Char('/') + FNewProg;
#ifdef Q_OS_WIN
        // Yes hands the installer to Windows to start on its own; this program does not wait for
        // it.
        if (ShowMsg(QStringLiteral("A new version of the program was downloaded.\r\n"
                                   "Install it now?"),
                    taCenter, mkConfirm, 0))
            QDesktopServices::openUrl(QUrl::fromLocalFile(Installer));
#else
        ShowMsg(QStringLiteral("A new version of the program was downloaded to\r\n") + Installer +
                    QStringLiteral("\r\nInstall it on a PC that can run it."),
                taCenter, mkInformation, 0);
#endif
    }
    // Reached whatever the answer was: the offer cannot keep the window open.
    QMainWindow::closeEvent(Event);
}
