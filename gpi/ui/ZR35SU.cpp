// The graphical PI window: creation, activation and close, loading a profile into the controls.
#include "gpi/ui/ZR35SU.h"

#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/CardViewerLink.h"
#include "data/DataMod.h"
#include "ui_ZR35Options.h"
#include "ui_ZR35Panels.h"
#include "ui_ZR35SU.h"
#include "ui_ZR35Stops.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

TZR35Setup::TZR35Setup(TDM &Data, QWidget *Parent)
    : QDialog(Parent), Profile(Data), ui(std::make_unique<Ui::TZR35Setup>()),
      uiStops(std::make_unique<Ui::TZR35Stops>()), uiOptions(std::make_unique<Ui::TZR35Options>()),
      uiPanels(std::make_unique<Ui::TZR35Panels>()), FData(Data) {
    ui->setupUi(this);
    uiStops->setupUi(ui->TabStops);
    uiOptions->setupUi(ui->TabOptions);
    // The three panels float over the window; their holder only carries the form.
    auto *Holder = new QWidget(this);
    uiPanels->setupUi(Holder);
    for (QFrame *Panel : {uiPanels->ProgressPanel, uiPanels->FilePanel, uiPanels->ImportPanel}) {
        Panel->setParent(this);
        Panel->hide();
    }
    Holder->hide();
    ui->ManualPanel->hide();
    ui->ShowErrorsBtn->hide();
    ui->GPISD->SetRemovableOnly(true);
    ui->GPISDEject->SetDriveComboBox(ui->GPISD);
    ConnectViewCardButton(ui->ViewCardBtn, [this] { return ui->GPISD->Drive(); });
    for (int I = 0; I <= 40; ++I)
        ui->InstalledCombo->addItem(GPIRules::InstalledLocationText(I));
    ConnectStops();
    ConnectOptions();
    ConnectCard();
    ConnectImport();
    // FormCreate.
    FInit = true;
    Records().FLoadDef = false;
    FEXClosing = false;
    Records().FChangeOrient = false;
    Records().FNewOrient = true;
}

TZR35Setup::~TZR35Setup() {
    ui->GPISD->SetPolling(false);
    uiStops->StopGrid->setModel(nullptr);
}

void TZR35Setup::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    if (!Event->spontaneous() && FInit)
        FormActivate();
}

void TZR35Setup::FormActivate() {
    if (!FInit)
        return;
    FEXClosing = false;
    ui->PageControl1->setCurrentIndex(0);
    ui->ShowErrorsBtn->hide();
    ShowPanel(uiPanels->FilePanel, false);
    FSymbols = GPIRules::PISymbols(FData);
    {
        const bool Was = FLoading;
        FLoading = true;
        uiStops->StopCombo->clear();
        for (const GPIRules::TPISymbol &S : FSymbols)
            uiStops->StopCombo->addItem(S.Name);
        FLoading = Was;
    }
    LoadProfile(GPICurrentDir, false);
    ui->GPISD->SetPolling(true);
    ui->GPISD->UpdateList();
    SetModelLabels();
    ASpinBtns1DownClick();
    Records().FLoadDef = false;
    FLoading = false;
    FInit = false;
    GPISDChange();
    if (NewGraphics)
        RefreshSymbols();
}

void TZR35Setup::done(int Result) {
    if (FWorking) {
        // A card, import or refresh is running; its panel has the Abort.
        ShowMsg(QStringLiteral("The window cannot close while the work in progress runs.\r\n"
                               "Wait for it to end, or press \"Abort\" on its panel."),
                taCenter, mkWarning, 5);
        return;
    }
    FormClose();
    QDialog::done(Result);
}

void TZR35Setup::FormClose() {
    ui->GPISD->SetPolling(false);
    FEXClosing = true;
    HideStopCombo();
    ui->ManualPanel->hide(); // the manual's own window goes with this one
    Profile.CloseStops();
    Records().SaveSUs();
    FInit = true;
}

TLoadResult TZR35Setup::LoadProfile(const QString &SourcePath, bool CopyProfile) {
    ui->PageControl1->setEnabled(false);
    HideStopCombo();
    QString ErrStr;
    const TLoadResult Result = Profile.LoadProfile(SourcePath, CopyProfile, ErrStr);
    switch (Result) {
    case TLoadResult::Refused:
        // Damaged record files: the profile shown stays as it was.
        ShowMsg(ErrStr, taCenter, mkError, 10);
        ui->PageControl1->setEnabled(true);
        return Result;
    case TLoadResult::CopyFailed:
        ShowMsg(ErrStr, taCenter, mkError, 5);
        LoadDefsBtnClick();
        return Result;
    case TLoadResult::TableFailed:
        // The working stop table cannot be opened even after it was set aside: the window
        // cannot work, but the program goes on.
        ShowMsg(ErrStr, taCenter, mkError, 5);
        QTimer::singleShot(0, this, [this] { reject(); });
        return Result;
    case TLoadResult::Read:
    case TLoadResult::Default:
        break;
    }
    if (!Profile.LoadNotice.isEmpty())
        ShowMsg(Profile.LoadNotice, taCenter, mkWarning, 10);
    BindStops();
    ui->ShowErrorsBtn->hide();
    ShowPanel(uiPanels->FilePanel, false);
    FillControls();
    Records().FLoadDef = false;
    ui->PageControl1->setEnabled(true);
    return Result;
}

void TZR35Setup::FillControls() {
    FLoading = true;
    const TGPISetup4 &S = Records().GPISU;
    ui->ModelCombo->setCurrentIndex(GPI::IsKP73(S) ? 1 : 0);
    SetModelLabels();
    ui->InstalledCombo->setCurrentIndex(qBound(0, int(S.StopFloor), 40));
    ui->AddrEdit->setText(GPI::AddressText(S));
    ui->SaveAddrBtn->setEnabled(!ui->AddrEdit->text().isEmpty());
    uiOptions->DoorPos->SetItemIndex(S.SU_Flags1 & GPI::DoorBack ? 1 : 0);
    for (const GPIRules::TOptionBit &Bit : GPIRules::OptionBits()) {
        auto *Box = findChild<QCheckBox *>(QLatin1String(Bit.Control));
        Box->setChecked((Bit.InFlags2 ? S.Flags2 : S.SU_Flags1) & Bit.Mask);
    }
    uiOptions->CB_FS->setChecked(S.SU_Flags1 & GPI::IgnoreSystemScreens);
    uiOptions->CB_DisFS->setChecked(S.SU_Flags1 & GPI::KeepDisplayOnFire);
    FillSleepControls();
    FLoading = false;
    CB_FSClick();
    DisplayBackground();
    DisplayPI();
}

void TZR35Setup::SetModelLabels() {
    const bool KP73 = ui->ModelCombo->currentIndex() == 1;
    // An unknown firmware version (none found) shows "N/A", as in the refuge window.
    const double Version = KP73 ? FWVerKP73 : FWVerZR35;
    ui->FirmwareLbl->setText(Version < 0.001 ? QStringLiteral("N/A")
                                             : QString::number(Version, 'f', 2));
    ui->Card2GLbl->setVisible(KP73);
}

void TZR35Setup::SetButtons(bool State) {
    ui->PageControl1->setEnabled(State);
    ui->CardPanel->setEnabled(State);
    ui->ModelPanel->setEnabled(State);
    ui->AddressPanel->setEnabled(State);
}

void TZR35Setup::ShowPanel(QFrame *Panel, bool Show) {
    if (!Show) {
        Panel->hide();
        return;
    }
    // Centred over the window; the import panel covers all of it.
    if (Panel == uiPanels->ImportPanel) {
        Panel->setGeometry(rect());
    } else {
        const QSize Size(qMin(width() - 40, 640), qMin(height() - 40, 420));
        Panel->setGeometry(
            QRect(QPoint((width() - Size.width()) / 2, (height() - Size.height()) / 2), Size));
    }
    Panel->show();
    Panel->raise();
    QCoreApplication::processEvents();
}

bool TZR35Setup::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == uiStops->StopGrid && Event->type() == QEvent::KeyPress && !FPassingKey) {
        // A key typed on a stop's name goes to the symbol list, once: a key the list ignores
        // comes back to the grid through its parents and must not be passed on again. Escape,
        // Enter and Tab keep their window meaning (Escape closes the window).
        auto *Key = static_cast<QKeyEvent *>(Event);
        const QModelIndex Index = uiStops->StopGrid->currentIndex();
        const bool WindowKey = Key->key() == Qt::Key_Tab || Key->key() == Qt::Key_Backtab ||
                               Key->key() == Qt::Key_Escape || Key->key() == Qt::Key_Return ||
                               Key->key() == Qt::Key_Enter;
        const bool OnName = Index.isValid() && Index.column() == 1 && CurStop > 0;
        if (OnName && (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)) {
            StopGridDblClick(Index); // Enter opens the symbol list, as a double click does
            uiStops->StopCombo->setFocus();
            return true;
        }
        if (!WindowKey && OnName && !Key->text().isEmpty()) {
            StopGridDblClick(Index);
            uiStops->StopCombo->setFocus();
            FPassingKey = true;
            QCoreApplication::sendEvent(uiStops->StopCombo, Event);
            FPassingKey = false;
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
