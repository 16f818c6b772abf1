// The refuge setup window: its lifecycle, the profile of the open group, the card drive and the
// manual. Sites are in QV64RFGSUSites.cpp, parameters in QV64RFGSUParams.cpp and the card
// write in QV64RFGSUCard.cpp.
#include "refuge/ui/QV64RFGSU.h"

#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/CardViewerLink.h"
#include "common/ui/ManualWindow.h"
#include "lantern/SiteImport.h"
#include "refuge/RefugeParams.h"
#include "refuge/RefugeStops.h"
#include "ui_QV64RFGSU.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#ifdef PLV_HAVE_PDF
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>
#endif

TQV64RFGSetup::TQV64RFGSetup(TDM &Data, QWidget *Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TQV64RFGSetup>()), FData(Data), FSites(Data) {
    ui->setupUi(this);
    ui->QVSD->SetRemovableOnly(true);
    ConnectViewCardButton(ui->ViewCardBtn, [this] { return CardDrive; });
    ui->QVSDEject->SetDriveComboBox(ui->QVSD);
    ui->SDDriveLabel->installEventFilter(this);
    connect(ui->QVSD, &TADriveComboBox::OnChange, this, &TQV64RFGSetup::QVSDChange);
    connect(ui->ManualUpBtn, &QToolButton::clicked, this, &TQV64RFGSetup::ShowManual);
    connect(ui->ManualDownBtn, &QToolButton::clicked, ui->ManualPnl, &QWidget::hide);
    connect(ui->SiteReportBtn, &QPushButton::clicked, this, &TQV64RFGSetup::SiteReportClick);
    ConnectSites();
    ConnectParams();
    ConnectCard();
    FloatPanel(ui->ProgressPnl);
    FloatPanel(ui->ErrorPnl);
    // FormCreate: the refuge model and its firmware version.
    FInit = true;
    // Drive changes are ignored while this is set; FormActivate clears it once the first show has
    // filled the window.
    FLoading = true;
    QVClosing = false;
    ShowFirmware();
}

TQV64RFGSetup::~TQV64RFGSetup() = default;

void TQV64RFGSetup::ShowFirmware() {
    ui->FirmwareLbl->setText(
        QStringLiteral("Firmware: ") +
        (FWVerRFG < 0.001 ? QStringLiteral("N/A") : QString::number(FWVerRFG, 'f', 2)));
}

void TQV64RFGSetup::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and must not reset the open site.
    if (Event->spontaneous())
        return;
    if (FInit) {
        FormActivate();
        // Room for the site and setup panels from the start, so the window does not jump when
        // they open, yet within the screen.
        QSize Size = size().expandedTo(QSize(1000, 640));
        // resize sets the size without the frame, so the frame is taken off the screen's room:
        // 1024 by 768 with a frame of 16 by 39 leaves at most 1008 by 729.
        if (const QScreen *Screen = screen())
            Size = Size.boundedTo(Screen->availableGeometry().size() -
                                  (frameGeometry().size() - size()));
        resize(Size);
    }
    // FormActivate has cleared FLoading by now if it succeeded, so this call takes over the drive
    // that is selected.
    QVSDChange();
}

void TQV64RFGSetup::FormActivate() {
    for (QWidget *W :
         QList<QWidget *>{ui->SitePnl, ui->GroupPnl, ui->SetupPnl, ui->LocationPnl, ui->ProgressPnl,
                          ui->ErrorPnl, ui->ShowErrorsBtn, ui->ManualPnl})
        W->hide();
    SiteOpen = false;
    FLoadDef = false;
    BState = true;
    ui->WriteProfileBtn->setEnabled(false);
    CurSite.clear();
    CurPath.clear();
    CurGroup = 1;
    CurGroupName.clear();
    ui->CurStop->setCurrentIndex(0);
    QString Err;
    FSites.SiteList().Close();
    if (!FSites.LoadSiteList(Err)) {
        ShowError(QStringLiteral("Error loading SITE list!\r\n") + Err, 10);
        // Queued because this runs inside the show event: the window closes only after the show
        // has finished. FInit stays true, so the next show tries to load the list again.
        QMetaObject::invokeMethod(
            this, [this] { reject(); }, Qt::QueuedConnection);
        return;
    }
    ui->CityEdit->clear();
    ui->DealerEdit->clear();
    ui->StateIDEdit->clear();
    ui->DefaultsLbl->setText(RefugeDefaultValueLines().join(QLatin1Char('\n')));
    SetButtons(true);
    ui->QVSD->SetPolling(true);
    ui->QVSD->UpdateList();
    ui->PICombo->clear();
    ShowFirmware();
    FLoading = false;
    FInit = false;
}

// Accepting, rejecting and closing the dialog all end here, so this one check covers them.
// Returning without the base call keeps the window open.
void TQV64RFGSetup::done(int Result) {
    // The write uses the group's records and tables until it ends.
    if (FWriting || FImportingSite) {
        ShowMsg(FWriting ? CardText::StillWriting : ImportText::StillImporting, taCenter, mkWarning,
                5);
        return;
    }
    FormClose();
    QDialog::done(Result);
}

void TQV64RFGSetup::FormClose() {
    ui->QVSD->SetPolling(false);
    ui->ManualPnl->hide(); // the manual's own window goes with this one
    QVClosing = true;
    // Saved before the reset, while CurPath still names the group's folder. A group that failed to
    // load has an empty CurPath and is not written.
    if (SiteOpen && !CurPath.isEmpty())
        WriteSUs(CurPath);
    QThread::msleep(20);
    ResetSite(false);
    CloseStopTable(FData);
    FSites.CloseSite();
    SiteOpen = false;
    // The window object is kept between calls, so this makes the next show run FormActivate again.
    FInit = true;
    QVClosing = false;
}

bool TQV64RFGSetup::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == ui->SDDriveLabel && Event->type() == QEvent::MouseButtonDblClick) {
        SDDriveLabelDblClick();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TQV64RFGSetup::ShowError(const QString &Text, int Seconds) {
    ShowMsg(Text, taCenter, mkError, Seconds);
}

int TQV64RFGSetup::CurStopNo() const {
    // The list counts from 0 and stops from 1: index 6 is stop 7, and no selection (-1) gives 0,
    // which is not a stop.
    return ui->CurStop->currentIndex() + 1;
}

// Leaves the stop table closed and, unlike LoadProfile, does not clear FLoadDef after using it.
void TQV64RFGSetup::ReadSUs(const QString &SourcePath) {
    CloseStopTable(FData);
    QString Err;
    if (!R.ReadSUs(SourcePath, FLoadDef, Err))
        ShowError(Err, 10);
}

// A failed write is shown but not returned, so FormClose carries on after it.
void TQV64RFGSetup::WriteSUs(const QString &DestPath) {
    QString Err;
    if (!R.WriteSUs(DestPath, Err))
        ShowError(Err, 10);
}

// Makes a group the open one: CurPath becomes the site folder plus the group number, such as
// "Grand Hotel/3". Folders are created as needed, and a folder that had to be created means
// default values. On failure no group is open and CurPath is empty.
bool TQV64RFGSetup::LoadProfile(const QString &SourcePath, int Group, int Car) {
    CurPath = ExcludeTrailingSeparator(SourcePath);
    if (!QFileInfo(CurPath).isDir()) {
        QDir().mkpath(CurPath);
        FLoadDef = true;
    }
    CurPath += QLatin1Char('/') + QString::number(Group);
    if (!QFileInfo(CurPath).isDir()) {
        QDir().mkpath(CurPath);
        FLoadDef = true;
    }
    CloseStopTable(FData);
    SetButtons(false);
    // One missing record file is enough to load defaults for the whole group, which also empties
    // its stop table below.
    if (!QFileInfo::exists(CurPath + QStringLiteral("/ID.DAT")) ||
        !QFileInfo::exists(CurPath + QStringLiteral("/SETUP.CFG")))
        FLoadDef = true;
    R.CurGroup = Group;
    R.CurStop = Car;
    QString Err;
    const bool Defaults = FLoadDef;
    // A load-defaults request applies to this one group only.
    FLoadDef = false;
    // The stop table is opened only after the records were read. Defaults reset it to 50 unnamed
    // rows; otherwise it is completed and its names are kept.
    if (!R.ReadSUs(CurPath, Defaults, Err) ||
        (Defaults ? !ResetStopTable(FData, CurPath, Err) : !OpenStopTable(FData, CurPath, Err))) {
        // A damaged profile is shown, never overwritten: the group stays closed.
        ShowError(Err, 10);
        // The empty path is what stops FormClose from writing the records in R over the damaged
        // files.
        CurPath.clear();
        SetButtons(true);
        return false;
    }
    R.SetStop(Car);
    FLoading = true;
    R.IDR.SetCar(ui->SiteName->text().left(40));
    ui->CityEdit->setText(R.IDR.GetCity());
    ui->DealerEdit->setText(R.IDR.GetDealer());
    ui->StateIDEdit->setText(R.IDR.GetID());
    ShowParams();
    FLoading = false;
    DisplayPhoneNo();
    SetButtons(true);
    return true;
}

void TQV64RFGSetup::SetButtons(bool ButtonState) {
    BState = ButtonState;
    // Writing needs three things: enabled buttons, a chosen drive ("." means none) and an open
    // site. BState keeps the first for QVSDChange, which applies the same rule when the drive
    // changes.
    ui->WriteProfileBtn->setEnabled(ButtonState && CardDrive != QStringLiteral(".") && SiteOpen);
    ui->ViewCardBtn->setEnabled(ButtonState && CardDrive != QStringLiteral("."));
    for (QWidget *W : {ui->PN1Edit, ui->SiteName, ui->CityEdit, ui->DealerEdit, ui->StateIDEdit})
        W->setEnabled(ButtonState);
    // Shows the new state before the caller goes on with longer work. Other handlers can run
    // inside this call, so members they use must be consistent before it.
    QCoreApplication::processEvents();
}

void TQV64RFGSetup::QVSDChange() {
    if (FLoading)
        return;
    // Blocks a nested call if reading the drive signals another change.
    FLoading = true;
    CardDrive = QStringLiteral(".");
    CardLabel.clear();
    ui->WriteProfileBtn->setEnabled(false);
    if (ui->QVSD->Drive() != QStringLiteral(".")) {
        CardDrive = ui->QVSD->Drive();
        CardLabel = ui->QVSD->DriveLabel();
        LineCardOK = CardLabel == RefugeVolumeLabel;
        // Worked out afresh from the chosen site, the group folder and the visible setup panel.
        // FormClose relies on it to decide whether the records are saved; with no drive it keeps
        // its value.
        SiteOpen = !CurSite.isEmpty() && !CurPath.isEmpty() && ui->SetupPnl->isVisible();
        ui->WriteProfileBtn->setEnabled(BState && SiteOpen);
    }
    FLoading = false;
}

void TQV64RFGSetup::ShowManual() {
    const QString FileName = QStringLiteral("QV64RFGSU.pdf");
    if (!ShowPdf(FManualDoc, ManualsDir + QLatin1Char('/') + FileName))
        // The window stays: a missing manual is only reported.
        ui->StatusLbl->setText(QStringLiteral("The manual ") + FileName +
                               QStringLiteral(" could not be opened."));
}

bool TQV64RFGSetup::ShowPdf(QPdfDocument *&Document, const QString &Path) {
#ifdef PLV_HAVE_PDF
    // The manual is loaded once and then reused, while another document is loaded on each call.
    // Two null pointers compare equal here, but FManualOpen is still false then, so a first call
    // loads all the same.
    if (Document != FManualDoc || !FManualOpen) {
        if (!Document)
            Document = new QPdfDocument(ui->ManualPnl);
        Document->close();
        if (!QFileInfo::exists(Path) || Document->load(Path) != QPdfDocument::Error::None)
            return false;
    }
    // The view is made once, after a first successful load, and is shared by the documents shown
    // later.
    if (!FManualView) {
        FManualView = new QPdfView(ui->ManualPnl);
        FManualView->setPageMode(QPdfView::PageMode::MultiPage);
        FManualView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        ui->ManualPnl->layout()->addWidget(FManualView);
        // A pane inside the window would grow it beyond the screen: it is a window of its own.
        MakeManualWindow(ui->ManualPnl, this, QStringLiteral("QV64RFGSU"));
    }
    ui->ManualPnl->setWindowTitle(QStringLiteral("Manual Viewer - ") +
                                  QFileInfo(Path).completeBaseName());
    FManualView->setDocument(Document);
    FManualOpen = FManualOpen || Document == FManualDoc;
    ui->ManualPnl->show();
    return true;
#else
    (void)Document;
    (void)Path;
    return false;
#endif
}

void ShowQV64RFGSetup(QWidget *Parent, TDM &Data) {
    // The pointer turns null if the window is destroyed, for instance with its parent, and the
    // next call makes a new one. Otherwise the first window is reused and the Parent and Data of
    // later calls have no effect.
    static QPointer<TQV64RFGSetup> Window;
    if (!Window)
        Window = new TQV64RFGSetup(Data, Parent);
    QCoreApplication::processEvents();
    Window->exec();
}
