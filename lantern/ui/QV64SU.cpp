// The window itself: creation from the five forms, activation, close, the tabs, the model banner
// and the manual pane.
#include "lantern/ui/QV64SU.h"

#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/CardViewerLink.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/SiteImport.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUSites.h"
#include "ui_QV64SUWrite.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollArea>
#include <QThread>
#include <cmath>

namespace {

// One banner colour pair. ModelComboChange spreads Back over the Window, Button and Base roles and
// Text over their matching text roles.
struct TModelLook {
    QColor Back, Text;
};

// Banner colours per model row.
TModelLook ModelLook(int Index) {
    // Rows 0 to 4 have their own pair; any other index falls to yellow on green, so every int
    // gives a usable pair.
    switch (Index) {
    case 0:
        return {QColor(0, 128, 0), Qt::white};
    case 1:
        return {QColor(0, 0, 255), Qt::white};
    case 2:
        return {QColor(255, 0, 0), Qt::white};
    case 3:
        return {QColor(96, 0, 96), Qt::white};
    case 4:
        return {QColor(128, 128, 0), Qt::black};
    default:
        return {QColor(0, 128, 0), Qt::yellow};
    }
}

// The firmware available for a model row (the TQN always shows 1.00).
double ModelFirmware(int Index) {
    // The first three rows share one version. The caller clamps the index beforehand, so a
    // negative one does not arrive here.
    if (Index <= 2)
        return FWVerQV64;
    if (Index == 3)
        return FWVerQV64WQZ2;
    if (Index == 4)
        return FWVerQV64WQZ3;
    return 1.0;
}

} // namespace

// The order matters: the forms are built first, then their pages and panels are moved into place,
// then the Connect calls wire widgets that must already exist. FormCreate comes last and leaves
// FInit set, which makes the first show run FormActivate.
TQV64Setup::TQV64Setup(TDM &Data, QWidget *Parent)
    : QDialog(Parent), FData(Data), FTree(Data), ui(std::make_unique<Ui::TQV64Setup>()),
      uiSites(std::make_unique<Ui::TQV64SUSites>()),
      uiParams(std::make_unique<Ui::TQV64SUParams>()), uiLibs(std::make_unique<Ui::TQV64SULibs>()),
      uiWrite(std::make_unique<Ui::TQV64SUWrite>()) {
    ui->setupUi(this);
    // Carriers for the four part forms. Their pages and panels are moved out below; the carriers
    // stay children of the window, which deletes them.
    FSitesRoot = new QWidget(this);
    FParamsRoot = new QWidget(this);
    FLibsRoot = new QWidget(this);
    FWriteRoot = new QWidget(this);
    uiSites->setupUi(FSitesRoot);
    uiParams->setupUi(FParamsRoot);
    uiLibs->setupUi(FLibsRoot);
    uiWrite->setupUi(FWriteRoot);
    // A child that is not hidden explicitly would appear together with the window, as an empty
    // sheet at its top left corner.
    for (QWidget *Root : {FSitesRoot, FParamsRoot, FLibsRoot, FWriteRoot})
        Root->hide();

    // Each tab takes its page from the form of its concern.
    const std::pair<QWidget *, QWidget *> Pages[] = {
        {ui->TabSheet1, uiSites->SitePage},     {ui->TabSheet2, uiLibs->LibPage},
        {ui->TabSheet3, uiParams->GeneralPage}, {ui->TabSheet4, uiWrite->WritePage},
        {ui->TabSheet5, uiParams->ParamAPage},  {ui->TabSheet6, uiParams->ParamBPage},
        {ui->TabSheet7, uiParams->ParamCPage},  {ui->TabSheet8, uiParams->ParamDPage},
    };
    // A page taller or wider than the screen leaves lets its tab scroll instead of growing the
    // window past a laptop's screen.
    for (const auto &[Tab, Page] : Pages) {
        auto *Scroll = new QScrollArea(Tab);
        Scroll->setFrameShape(QFrame::NoFrame);
        Scroll->setWidgetResizable(true);
        Scroll->viewport()->setAutoFillBackground(false); // the tab's own background shows
        // The scroll area takes ownership of the page, which thereby leaves its carrier. The tab
        // must already have a layout from the main form, since the next line uses it unchecked.
        Scroll->setWidget(Page);
        Tab->layout()->addWidget(Scroll);
    }
    // The overlay panels float over the window.
    for (QWidget *Panel :
         {static_cast<QWidget *>(uiSites->LoadSitePnl), static_cast<QWidget *>(uiLibs->Panel1),
          static_cast<QWidget *>(uiWrite->Panel2), static_cast<QWidget *>(uiWrite->ErrorPnl),
          static_cast<QWidget *>(uiWrite->FmtPnl)}) {
        // The form's size is the least the panel is shown with.
        Panel->setMinimumSize(Panel->size());
        // As a direct child of the window the panel is placed in window coordinates, which
        // CentrePanel relies on. Hiding it afterwards keeps it from appearing with the window.
        Panel->setParent(this);
        Panel->hide();
    }

    FManualView = new QPdfView(ui->ManualPnl);
    FManualView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    FManualView->setPageMode(QPdfView::PageMode::MultiPage);
    ui->ManualPnl->layout()->addWidget(FManualView);
    ui->ManualPnl->hide();
    // Created empty; ShowManual loads the file the first time it is asked for.
    FManual = new QPdfDocument(this);

    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TQV64Setup::PageControl1Change);
    // CurMC is stored before the call because ModelComboChange reads CurMC, not the combo. While
    // FLoading is set the number is still stored, but the call returns at once.
    connect(ui->ModelCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        CurMC = Index;
        ModelComboChange();
    });
    connect(ui->ASpinBtnsUp, &QToolButton::clicked, this, [this] { ShowManual(true); });
    connect(ui->ASpinBtnsDown, &QToolButton::clicked, this, [this] { ShowManual(false); });
    // The model's own notes on the banner keep their room while hidden, so the tab row does not
    // move when another model is chosen.
    for (QWidget *Note : {static_cast<QWidget *>(ui->Use10CB), static_cast<QWidget *>(ui->Use10Lbl),
                          static_cast<QWidget *>(ui->Label50)}) {
        QSizePolicy Policy = Note->sizePolicy();
        Policy.setRetainSizeWhenHidden(true);
        Note->setSizePolicy(Policy);
    }
    // Cards only, as in the other setup windows: no fixed disk's FAT partition is offered.
    ui->QVSD->SetRemovableOnly(true);
    connect(ui->QVSD, &TADriveComboBox::OnChange, this, &TQV64Setup::QVSDChange);
    ui->QVSDEject->SetDriveComboBox(ui->QVSD);
    // The double click on the label is caught in eventFilter.
    ui->SDDriveLabel->installEventFilter(this);
    ConnectSites();
    ConnectEditors();
    ConnectLibs();
    ConnectWrite();
    ConnectExports();
    ConnectLocation();
    ConnectImport();
    // Handed over as a function, so the drive is read when it is called and not fixed at
    // construction.
    ConnectViewCardButton(uiWrite->ViewCardBtn, [this] { return CardDrive; });
    FormCreate();
}

// Defined here because the unique_ptr members can delete the forms only where their types are
// complete, and the ui_ headers are included in this file.
TQV64Setup::~TQV64Setup() = default;

// Sets the state before the first show. FInit arms FormActivate, and FLoading keeps
// ModelComboChange idle until FormActivate clears it.
void TQV64Setup::FormCreate() {
    FInit = true;
    FLoading = true;
    QI = false;
    LineModelNo = 5;
    LineFirmwareVer = FWVerQV64WQZ3;
    // A version within 0.001 of zero counts as none. SetButtons reads the label back and compares
    // it with "N/A" to decide whether the firmware is known, so this wording must stay the same in
    // all three places.
    ui->QV64FWLbl->setText(std::fabs(LineFirmwareVer) < 0.001
                               ? QStringLiteral("N/A")
                               : QString::number(LineFirmwareVer, 'g', 8));
    const QString Busy = ProgDir + QStringLiteral("/Busy 8.gif");
    // Without the picture the label simply gets no movie; the window works on.
    if (QFileInfo(Busy).isFile()) {
        auto *Movie = new QMovie(Busy, QByteArray(), this);
        uiWrite->BusyImage->setMovie(Movie);
    }
}

// Pending events are handled before exec blocks until the dialog ends. The same window can be
// shown again, since FormClose arms FInit for the next activation.
void ShowQV64Setup(TQV64Setup &Window) {
    QCoreApplication::processEvents();
    Window.exec();
}

void TQV64Setup::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; they must not reset the open site. The card is looked at after activation, which
    // resets the card-related state.
    if (!Event->spontaneous()) {
        FormActivate();
        QVSDChange();
    }
}

void TQV64Setup::FormActivate() {
    // Lets the reset run once per opening: FInit is cleared below and set again by FormClose.
    if (!FInit)
        return;
    // Allows FormClose to do its work once for this opening.
    FClosed = false;
    ui->PageControl1->setCurrentIndex(0);
    HidePanels();
    uiWrite->ShowErrorsBtn->hide();
    // The hidden option is asked for again each time: never carried over to the next car.
    uiWrite->WriteUSBwithProf->setChecked(false);
    uiWrite->WriteUSBwithProf->hide();
    ui->Label50->hide();
    ui->Use10CB->hide();
    ui->Use10Lbl->hide();
    uiSites->ProceedLbl->hide();
    uiSites->LocationPnl->hide();
    SiteOpen = false;
    FFormat = false;
    ReadCardState(); // ImpNew and the import buttons follow the card in the drive
    QVClosing = false;
    BState = true;
    Profile.Close();
    CurSite.clear();
    CurGroupName.clear();
    CurGroup = 1;
    CurCar = 0;
    QString Err;
    // Without the site list the window cannot be used. The close runs through closeEvent to
    // FormClose, which sets FInit again, so the next opening tries the list anew.
    if (!FData.LoadSites(Err)) {
        ShowMsg(QStringLiteral("Error loading SITE list!\r\n") + Err, taCenter, mkError, 10);
        FInit = false;
        FLoading = false;
        close();
        return;
    }
    uiSites->CityEdit->clear();
    uiSites->DealerEdit->clear();
    uiSites->StateIDEdit->clear();
    uiSites->ControllerCombo->setCurrentIndex(0);
    uiParams->BGColor->setCurrentIndex(0);
    BColor = Qt::black;
    SetButtons(true);
    ui->QVSD->SetPolling(true);
    // Must be cleared before the model is chosen below, because ModelComboChange returns at once
    // while FLoading is set.
    FInit = false;
    FLoading = false;
    ui->ManualPnl->hide();
    ui->ASpinBtnsUp->setEnabled(true);
    ui->ASpinBtnsDown->setEnabled(false);
    // The combo signals only a real change. CurMC and the call follow by hand so that the banner,
    // record and buttons are also set when this row was already selected.
    ui->ModelCombo->setCurrentIndex(lmWQZ3);
    CurMC = lmWQZ3;
    ModelComboChange();
    FillADCombo();
    UnbindLists();
    SetTabsEnabled(false);
}

// Returns true when the window has to stay open. If both flags were set, the message about the
// card write would win.
bool TQV64Setup::RefuseCloseWhileWriting() {
    if (!FWriting && !FImportingSite)
        return false;
    ShowMsg(FWriting ? CardText::StillWriting : ImportText::StillImporting, taCenter, mkWarning, 5);
    return true;
}

void TQV64Setup::closeEvent(QCloseEvent *Event) {
    // DeferCloseForImport is reached only when nothing is being written or imported. An ignored
    // event leaves the window open.
    if (RefuseCloseWhileWriting() || DeferCloseForImport())
        return Event->ignore();
    FormClose();
    QDialog::closeEvent(Event);
}

// Escape ends a QDialog through reject without a close event, so the same checks and the same
// clean-up are needed here.
void TQV64Setup::reject() {
    if (RefuseCloseWhileWriting() || DeferCloseForImport())
        return;
    FormClose();
    QDialog::reject();
}

void TQV64Setup::FormClose() {
    // QDialog's own closeEvent calls reject on a visible dialog, so closing by the frame button
    // gets here twice; the second pass must find nothing to do.
    if (FClosed)
        return;
    FClosed = true;
    ui->QVSD->SetPolling(false);
    // The recorder object may not exist.
    if (FLocMsg)
        FLocMsg->WindowClosing(); // a recording is dropped, playback stops
    QVClosing = true;
    // The open car's records go back to its own folder; a removed car has none any more.
    QString Err;
    // A failed write is reported but does not stop the closing; the profile is closed next in
    // either case.
    if (Profile.IsOpen() && !Profile.WriteSUs(Err))
        ShowMsg(Err, taCenter, mkError, 10);
    Profile.Close();
    // FInit arms FormActivate for the next show and stays set. FLoading marks the clearing below
    // as not the user's doing and is dropped again near the end.
    FInit = true;
    FLoading = true;
    uiSites->SiteName->clear();
    CurSite.clear();
    CurGroup = 1;
    CurCar = 0;
    ClearGroupPart();
    // The table is closed before the connection it belongs to.
    FData.Site1.Close();
    FData.SiteDB1.Disconnect();
    HidePanels();
    SiteOpen = false;
    // With signals on, going back to tab 0 would run PageControl1Change, which writes the records
    // again although the profile is already closed. FLastTab is therefore set by hand.
    ui->PageControl1->blockSignals(true);
    ui->PageControl1->setCurrentIndex(0);
    ui->PageControl1->blockSignals(false);
    FLastTab = 0;
    UnbindLists();
    FLoading = false;
    QI = false;
}

// The same five panels the constructor lifts out of their forms; a further overlay has to be added
// to both lists.
void TQV64Setup::HidePanels() {
    for (QWidget *Panel :
         {static_cast<QWidget *>(uiSites->LoadSitePnl), static_cast<QWidget *>(uiLibs->Panel1),
          static_cast<QWidget *>(uiWrite->Panel2), static_cast<QWidget *>(uiWrite->ErrorPnl),
          static_cast<QWidget *>(uiWrite->FmtPnl)})
        Panel->hide();
}

// Sizes the panel to its content, never below the minimum taken from the form, and centres it. In
// a window 700 high a panel of 300 starts at 200; one of 800 would start at -50 and is held at 0,
// so its top stays in view. Raising it puts it above the tabs.
void TQV64Setup::CentrePanel(QWidget *Panel) {
    Panel->adjustSize();
    Panel->resize(Panel->sizeHint().expandedTo(Panel->size()));
    Panel->move((width() - Panel->width()) / 2, std::max(0, (height() - Panel->height()) / 2));
    Panel->show();
    Panel->raise();
}

// Starts at 1: the SITE tab stays usable, as a car can only be chosen there.
void TQV64Setup::SetTabsEnabled(bool Enabled) {
    for (int I = 1; I < ui->PageControl1->count(); ++I)
        ui->PageControl1->setTabEnabled(I, Enabled);
}

void TQV64Setup::PageControl1Change(int Index) {
    // Only the SITE tab is open while no car is.
    if (!SiteOpen && Index != 0) {
        // Signals are blocked so that stepping back to the last tab does not enter this method
        // again.
        ui->PageControl1->blockSignals(true);
        ui->PageControl1->setCurrentIndex(FLastTab);
        ui->PageControl1->blockSignals(false);
        return;
    }
    FLastTab = Index;
    // Entering a tab ends a leftover loading state, except while the window is being set up or
    // closed.
    if (!FInit)
        FLoading = false;
    QString Err;
    switch (Index) {
    case 0:
        // Going back to the SITE tab stores the edits made on the other tabs. A failure is
        // reported and the tab change stands.
        if (!Profile.WriteSUs(Err))
            ShowMsg(Err, taCenter, mkError, 10);
        QVSDChange();
        break;
    case 2:
        FLoading = true;
        // The mask keeps the index within 0 to 15, so a stored 18 selects 2. FLoading is up while
        // the combo is set, and BGColorClick is then called once by hand.
        uiParams->BGColor->setCurrentIndex(Records().SU4.BackColorIdx & 15);
        FLoading = false;
        BGColorClick();
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        DisplayParameters();
        break;
    default:
        break;
    }
}

// Contrast as WCAG defines it: each sRGB channel is made linear, weighted into a luminance, and
// the lighter is divided by the darker. The order of the arguments does not matter. The result
// runs from 1 for equal colours to 21 for black on white; white on the green (0, 128, 0) gives
// about 5.1.
double ContrastRatio(const QColor &A, const QColor &B) {
    const auto Luminance = [](const QColor &C) {
        const auto Linear = [](double V) {
            return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * Linear(C.redF()) + 0.7152 * Linear(C.greenF()) + 0.0722 * Linear(C.blueF());
    };
    const double La = Luminance(A), Lb = Luminance(B);
    return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

QColor DisabledCaption(const QColor &Back, const QColor &Text) {
    // Faded towards the background as far as a contrast of 3:1 allows.
    QColor Caption = Text;
    // Begins with 60% background and takes off 5 points until the contrast suffices. White on
    // green (0, 128, 0) gives about 2.0 at 60% and 2.8 at 40%, and is accepted at 35% with about
    // 3.04. If no mix reaches 3, the unfaded text colour is returned.
    for (double BackShare = 0.6; BackShare > 0.0; BackShare -= 0.05) {
        const auto Mix = [&](double B, double T) { return BackShare * B + (1.0 - BackShare) * T; };
        Caption = QColor::fromRgbF(float(Mix(Back.redF(), Text.redF())),
                                   float(Mix(Back.greenF(), Text.greenF())),
                                   float(Mix(Back.blueF(), Text.blueF())));
        if (ContrastRatio(Caption, Back) >= 3.0)
            return Caption;
    }
    return Text;
}

// Applies the model in CurMC to the record, the firmware label, the banner colours and the
// buttons.
void TQV64Setup::ModelComboChange() {
    if (FLoading)
        return;
    // Setting the combo below can signal a change, which leads back here; FLoading makes that
    // inner call return.
    FLoading = true;
    // An empty selection arrives as -1 and becomes row 0.
    const int Index = std::clamp(CurMC, 0, LanternModelCount - 1);
    ui->ModelCombo->setCurrentIndex(Index);
    // The record counts models from 1: row 3 is stored as 4.
    Records().SU4.HardwareVer = uint16_t(Index + 1);
    const double Version = ModelFirmware(Index);
    ui->QV64FWLbl->setText(QString::number(Version, 'f', 2));
    LineModelNo = LanternModelInfo(Index).LineModelNo;
    LineFirmwareVer = Version;
    const TModelLook Look = ModelLook(Index);
    for (QWidget *W :
         {static_cast<QWidget *>(ui->Banner), static_cast<QWidget *>(ui->ModelCombo)}) {
        QPalette P = W->palette();
        P.setColor(QPalette::Window, Look.Back);
        P.setColor(QPalette::Button, Look.Back);
        P.setColor(QPalette::Base, Look.Back);
        P.setColor(QPalette::WindowText, Look.Text);
        P.setColor(QPalette::ButtonText, Look.Text);
        P.setColor(QPalette::Text, Look.Text);
        // A disabled button on the banner (Eject without a card) still has to look disabled,
        // and its caption stay readable on every model's colour.
        P.setColor(QPalette::Disabled, QPalette::ButtonText, DisabledCaption(Look.Back, Look.Text));
        W->setPalette(P);
    }
    ui->Label50->setVisible(Index <= 2);
    FLoading = false;
    if (std::fabs(LineFirmwareVer) < 0.001)
        ui->QV64FWLbl->setText(QStringLiteral("N/A"));
    const bool TQN = Index == lmTQN;
    ui->Use10CB->setVisible(TQN);
    ui->Use10Lbl->setVisible(TQN);
    if (!TQN) {
        // The tick belongs to the TQN only and is dropped for other models, with FLoading up to
        // mark it as a change by the program.
        FLoading = true;
        ui->Use10CB->setChecked(false);
        FLoading = false;
    }
    // Called for every model, whether or not the tick has changed.
    Use10CBClick();
    if (TQN && isVisible())
        ui->Use10CB->setFocus();
    // Comes last because SetButtons reads the firmware label and HardwareVer set above. BState
    // repeats the state last asked for.
    SetButtons(BState);
}

void TQV64Setup::ShowManual(bool Show) {
    if (!Show) {
        ui->ManualPnl->hide();
        ui->ASpinBtnsDown->setEnabled(false);
        ui->ASpinBtnsUp->setEnabled(true);
        return;
    }
    // Once loaded, the document is kept and reused. A failed load returns before the two buttons
    // change, so the manual can be asked for again.
    if (FManual->status() != QPdfDocument::Status::Ready) {
        const QString File = ManualsDir + QStringLiteral("/QV64SU.pdf");
        if (FManual->load(File) != QPdfDocument::Error::None) {
            // A missing manual is reported; the window stays open.
            ShowMsg(QStringLiteral("The setup manual could not be opened:\r\n") + File, taCenter,
                    mkError, 10);
            return;
        }
    }
    ShowManualPanel(FManual);
}

void TQV64Setup::ShowManualPanel(QPdfDocument *Document) {
    FManualView->setDocument(Document);
    // The manual covers the tabs, under the banner.
    const QRect Area = ui->PageControl1->geometry();
    ui->ManualPnl->setGeometry(Area);
    ui->ManualPnl->show();
    ui->ManualPnl->raise();
    ui->ASpinBtnsUp->setEnabled(false);
    ui->ASpinBtnsDown->setEnabled(true);
}

bool TQV64Setup::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == ui->SDDriveLabel && Event->type() == QEvent::MouseButtonDblClick) {
        SDDriveLabelDblClick();
        // The double click counts as handled and does not reach the label.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// Gathers the window's state, lets the free function of the same name decide, and applies the
// answer to the widgets. Call it again after changing the card, site, model or access code.
void TQV64Setup::SetButtons(bool ButtonState) {
    BState = ButtonState;
    TButtonInputs In;
    In.ButtonState = ButtonState;
    // A lone "." means no card, just as an empty drive does.
    In.CardChosen = !CardDrive.isEmpty() && CardDrive != QStringLiteral(".");
    In.SiteOpen = SiteOpen;
    In.FirmwareKnown = ui->QV64FWLbl->text() != QStringLiteral("N/A");
    In.HardwareVer = Records().SU4.HardwareVer;
    In.ProgressShown = uiWrite->Panel2->isVisible();
    In.ImpNew = ImpNew;
    In.CardHasNewTables = FCardNewTables;
    In.CardHasOldTables = FCardOldTables;
    In.AccessCode = USBAccessCode(Records().SU4);
    // The leading colons are needed: inside the class the plain name means this method.
    const TButtonStates S = ::SetButtons(In);

    QWidget *Working[] = {uiLibs->ImportAdBtn,      uiParams->ImportLogoBtn,
                          uiParams->PlayLocBtn,     uiParams->RecLocBtn,
                          uiParams->ExportAKCBtn,   uiParams->AKCEdit,
                          uiSites->LoadDefSiteBtn,  uiParams->RestoreLocBtn,
                          uiParams->UseDefLogo,     uiLibs->PlayPIBtn,
                          uiSites->ControllerCombo, uiParams->ParamALbl,
                          uiParams->ParamBLbl,      uiParams->ParamCLbl,
                          uiParams->PN1Edit,        uiParams->PN2Edit,
                          uiParams->PN3Edit,        uiParams->PN4Edit,
                          uiLibs->SecPerAdSE,       uiLibs->ADs,
                          uiLibs->Direction,        uiSites->SiteName,
                          uiSites->CityEdit,        uiSites->DealerEdit,
                          uiSites->StateIDEdit,     uiLibs->AdControl,
                          uiParams->ShowClockCheck, uiParams->DoorsOpenCheck,
                          uiParams->ELUOnBellCheck, uiLibs->PIDBGrid,
                          uiLibs->ADDBGrid};
    // ExportAKCBtn is in this list too, so its own rule further down has to run after the loop to
    // have the last word.
    for (QWidget *W : Working)
        W->setEnabled(S.Working);
    uiLibs->ExportAdBtn->setEnabled(S.ExportAdPI);
    uiLibs->ExportPIBtn->setEnabled(S.ExportAdPI);
    uiParams->ExportLogoBtn->setEnabled(S.ExportLogoLoc);
    uiParams->ExportLocBtn->setEnabled(S.ExportLogoLoc);
    // The access-code export also needs a code to write.
    uiParams->ExportAKCBtn->setEnabled(S.ExportAKC);
    uiWrite->WriteUSBDriver->setEnabled(S.USBDrivers);
    uiWrite->ExportFWBtn->setEnabled(S.Firmware);
    uiWrite->WriteSetup->setEnabled(S.WriteSetup);
    // Looking at the card waits until a write is over.
    uiWrite->ViewCardBtn->setEnabled(ButtonState && In.CardChosen && !In.ProgressShown);
    uiWrite->WriteProfileBtn->setEnabled(S.WriteProfile);
    uiSites->ImpOldSDBtn->setEnabled(S.Import);
    // Shows the new states at once, but may also run waiting events and their handlers, so callers
    // should have their own state in order before calling.
    QCoreApplication::processEvents();
}

// The labels hold text made from the record at this moment and do not follow later changes; call
// this again after each. Only part C also depends on the car number.
void TQV64Setup::DisplayParameters() {
    const TSetUp4 &SU4 = Records().SU4;
    uiParams->ParamALbl->setText(DisplayParameterA(SU4));
    uiParams->ParamBLbl->setText(DisplayParameterB(SU4));
    uiParams->ParamCLbl->setText(DisplayParameterC(SU4, CurCar));
    uiParams->ParamDLbl->setText(DisplayParameterD(SU4));
}
