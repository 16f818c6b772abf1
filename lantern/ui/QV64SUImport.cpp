// The window's imports: a site archive ("Import New Site"), a unit's card into a car ("Import
// OLD PLV Car" / "Import New TQN Car", then "Open Car Setup"), "Quick Import", and the import
// panel that shows a card conversion's log and waits for the technician's "Save" where the
// conversion asks for a choice. The rules live in lantern/SiteImport.h and lantern/ConvertSite.h.
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/WorkerProgress.h"
#include "data/DataMod.h"
#include "lantern/ConvertSite.h"
#include "lantern/SiteImport.h"
#include "lantern/ui/QV64SU.h"
#include "lantern/ui/SiteExchange.h"
#include "media/CardVolume.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUSites.h"
#include "ui_QV64SUWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

namespace {

const QString EnterName = QStringLiteral("Enter Name");

} // namespace

// The conversion's choices and log on the import panel. Each choice shows its picture and waits
// for "Save" without blocking the window; a close asked for meanwhile ends the wait with what an
// unattended import takes.
class TImportPanel : public IConvertChoices, public IProgress {
public:
    explicit TImportPanel(TQV64Setup &Window) : W(Window), L(*Window.uiLibs) {}

    void Log(const QString &Line) override {
        L.ListBox3->addItem(Line);
        L.ListBox3->scrollToBottom();
    }
    void Yield() override { QCoreApplication::processEvents(); }

    bool RemoveLogoBorder(const QString &LogoBmp) override {
        ShowFitted(L.Image1, LogoBmp);
        L.CheckBox1->setChecked(false);
        L.CheckBox1->show();
        L.ABtn1->setEnabled(true);
        const bool Saved = W.WaitForSave();
        L.CheckBox1->hide();
        return Saved && L.CheckBox1->isChecked();
    }

    QString AdName(const QString &Preview, const QString &Proposed, const QString &) override {
        ShowFitted(L.Image1, Preview);
        L.AEdit1->setEnabled(true);
        L.AEdit1->setText(Proposed);
        W.AEdit1KeyUp();
        L.AEdit1->setFocus();
        const bool Saved = W.WaitForSave();
        L.AEdit1->setEnabled(false);
        const QString Name = L.AEdit1->text().trimmed();
        if (!Saved)
            return Proposed;
        return Name == EnterName ? QString() : Name;
    }

private:
    TQV64Setup &W;
    Ui::TQV64SULibs &L;
};

namespace {

// The panel's choices asked from the conversion's worker thread: each is shown, and waited for,
// on the window's thread.
class TWindowThreadChoices : public IConvertChoices {
public:
    TWindowThreadChoices(IConvertChoices &Panel, IProgress &Progress)
        : FPanel(Panel), FProgress(Progress) {}
    bool RemoveLogoBorder(const QString &LogoBmp) override {
        bool Crop = false;
        FProgress.OnOwnerThread([&] { Crop = FPanel.RemoveLogoBorder(LogoBmp); });
        return Crop;
    }
    QString AdName(const QString &Preview, const QString &Proposed,
                   const QString &CardName) override {
        QString Name;
        FProgress.OnOwnerThread([&] { Name = FPanel.AdName(Preview, Proposed, CardName); });
        return Name;
    }

private:
    IConvertChoices &FPanel;
    IProgress &FProgress;
};

} // namespace

void TQV64Setup::ConnectImport() {
    connect(uiSites->ImportSite, &QPushButton::clicked, this, &TQV64Setup::ImportSiteClick);
    connect(uiSites->ImpOldSDBtn, &QPushButton::clicked, this, &TQV64Setup::ImpOldSDBtnClick);
    connect(uiSites->QIBtn, &QPushButton::clicked, this, &TQV64Setup::QIBtnClick);
    connect(uiSites->ExchangeBtn, &QPushButton::clicked, this, &TQV64Setup::ExchangeBtnClick);
    // After the drive handler has taken the new drive.
    connect(ui->QVSD, &TADriveComboBox::OnChange, this, &TQV64Setup::ReadCardState);
    FImportPause = new QTimer(this);
    FImportPause->setSingleShot(true);
    connect(FImportPause, &QTimer::timeout, this, &TQV64Setup::ShowNextImport);
}

std::unique_ptr<TCardVolume> TQV64Setup::OpenImportCard(QString &ErrStr) {
    if (CardDrive.isEmpty() || CardDrive == QStringLiteral(".")) {
        ErrStr = QStringLiteral("No card drive is chosen!");
        return nullptr;
    }
    return TCardVolume::Open(CardDrive, ErrStr);
}

void TQV64Setup::ReadCardState() {
    // What the card in the drive holds decides whether a unit's card can be imported from it,
    // and which kind of card the import button names.
    // The names are read where they are: a card image is not copied out for this.
    ImpNew = FCardNewTables = FCardOldTables = false;
    QString Err;
    QStringList Names;
    std::unique_ptr<TCardVolume> Card;
    if (!CardDrive.isEmpty() && CardDrive != QStringLiteral("."))
        Card = TCardVolume::Open(CardDrive, Err);
    if (Card && Card->RootFileNames(Names, Err)) {
        auto Has = [&Names](const char *Name) {
            return Names.contains(QLatin1String(Name), Qt::CaseInsensitive);
        };
        ImpNew = CardKindOfNames(Names) == TCardKind::NewFormat;
        FCardNewTables = Has("ads1.abs") && Has("pis1.abs");
        FCardOldTables = Has("AD_Table.adt") && Has("Floor_Pos.adt");
    }
    uiSites->ImpOldSDBtn->setText(ImpNew ? QStringLiteral("Import New TQN Car")
                                         : QStringLiteral("Import OLD PLV Car"));
    SetButtons(BState);
}

void TQV64Setup::ImportSiteClick() {
    ResetSiteSelection();
    QString Err;
    std::unique_ptr<TCardVolume> Card;
    const bool CardChosen = !CardDrive.isEmpty() && CardDrive != QStringLiteral(".");
    if (CardChosen)
        Card = TCardVolume::Open(CardDrive, Err);
    const QString Folder =
        SiteArchiveDialogFolder(Card.get(), {QStringLiteral("*.ZIP"), QStringLiteral("*.zip")},
                                FProfileFolder, GetSpecialFolder(CardChosen ? 2 : 0));
    const QString Archive =
        Dialogs().OpenFileName(QStringLiteral("Load a Profile"), Folder,
                               QStringLiteral("QV-64 Profiles (PROFILE_*.ZIP PROFILE_*.zip)"));
    if (!Archive.isEmpty()) {
        FProfileFolder = QFileInfo(Archive).absolutePath();
        SetButtons(false);
        // The archive is checked and unpacked on a worker thread while this window keeps
        // answering; the site list is changed on this thread.
        ui->QVSD->SetPolling(false);
        IProgress Window;
        TWorkerProgress<> Progress(Window);
        TSiteImportResult Result;
        FImportingSite = true;
        const bool Imported = Progress.Run([&] {
            return ImportLanternSite(FData, Archive, TReplaceMode::Ask, &Progress, Result, Err);
        });
        FImportingSite = false;
        ui->QVSD->SetPolling(true);
        if (Imported) {
            for (const QString &Name : Result.ExtraFiles)
                if (uiLibs->ADCombo->findText(Name, Qt::MatchFixedString) < 0)
                    uiLibs->ADCombo->addItem(Name);
            ShowMsg(QStringLiteral("The site \"%1\" has been imported!").arg(Result.Site), taCenter,
                    mkInformation, 5);
        } else if (!Err.isEmpty()) { // empty: the user kept the existing site
            ShowMsg(Err, taCenter, mkError, 10);
        }
        FillSiteCombo(QString());
        SetButtons(true);
    }
    SetTabsEnabled(SiteOpen);
}

void TQV64Setup::ImpOldSDBtnClick() {
    if (!ShowMsg(QStringLiteral("NOTE: Importing an older site will\r\nupscale the ADs to a larger "
                                "image.\r\nThis process will create fuzzy images\r\nfor TQN units "
                                "in the future.\r\n\r\nAre you sure you want to do this?"),
                 taCenter, mkConfirm, 0))
        return;
    OpenSiteClick();
    uiSites->QIBtn->show();
    FImportPending = true;
}

// The team's shared sites; a fetched site shows in the site list afterwards.
void TQV64Setup::ExchangeBtnClick() {
    ResetSiteSelection();
    TSiteExchangeDialog Dialog(LanternExchangeStore(FData), this);
    Dialog.RefreshList();
    Dialog.exec();
    if (Dialog.SitesChanged())
        FillSiteCombo(QString());
}

void TQV64Setup::QIBtnClick() {
    QString Err;
    if (!PrepareQuickImport(FData, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // The scratch site's only car is chosen as the technician would, then opened.
    FillSiteCombo(QuickImportSite);
    SiteComboChange();
    FillGroups(QStringLiteral("Generic"));
    if (CurSite != QuickImportSite || !uiSites->SelSite->isEnabled())
        return;
    SelSiteClick();
}

bool TQV64Setup::OpenCurrentCar() {
    if (!LoadProfile(SitesDir + QLatin1Char('/') + CurSite, CurGroup, CurCar)) {
        SetTabsEnabled(false);
        return false;
    }
    SiteOpen = !CurSite.isEmpty() && uiSites->ControllerCombo->currentIndex() >= 0;
    uiSites->ProceedLbl->setVisible(SiteOpen);
    SetButtons(true);
    uiSites->LocationPnl->show();
    SetTabsEnabled(SiteOpen);
    return true;
}

void TQV64Setup::ConvertCardIntoCar() {
    // The card is read where it is: a card image is not copied out for the import.
    QString Err;
    std::unique_ptr<TCardVolume> Card = OpenImportCard(Err);
    std::unique_ptr<TCardReader> Files = Card ? Card->Reader(Err) : nullptr;
    if (Files && CardKindOf(*Files) == TCardKind::None) {
        Err = QStringLiteral("The card holds no unit's setup\r\n(no ID.DAT or ID.TXT)!");
        Files.reset();
    }
    if (!Files) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // The conversion writes the car's files itself: the window lets go of the open car, and
    // nothing but the import panel takes input until it is done.
    if (!Profile.WriteSUs(Err))
        ShowMsg(Err, taCenter, mkError, 10);
    Profile.Close();
    UnbindLists();
    SetButtons(false);
    // No drive change while the card is read.
    ui->QVSD->SetPolling(false);
    FConverting = true;
    // The car shown on the SITE tab is not the one the card goes into until it is done.
    uiSites->LocationPnl->hide();
    uiSites->ProceedLbl->hide();
    ui->Banner->setEnabled(false);
    ui->PageControl1->setEnabled(false);
    Ui::TQV64SULibs *L = uiLibs.get();
    L->ListBox3->clear();
    L->Image1->clear();
    L->CheckBox1->hide();
    L->AEdit1->show();
    L->AEdit1->clear();
    L->AEdit1->setEnabled(false);
    L->ABtn1->show();
    L->ABtn1->setEnabled(false);
    L->ABtn2->hide();
    CentrePanel(L->Panel1);

    // The conversion runs on a worker thread while this window keeps answering; its log, its
    // choices and the data module's steps come back to this thread.
    TImportPanel Panel(*this);
    TWorkerProgress<> Progress(Panel);
    TWindowThreadChoices Choices(Panel, Progress);
    TLanternRecords Converted;
    TConvertResult Result;
    TSiteConverter Converter(FData);
    const TConvertJob Job{QString(), CurSite, CurGroup, CurCar, &Choices, Files.get()};
    const bool Ok =
        Progress.Run([&] { return Converter.ConvertSite(Job, Converted, &Progress, Result, Err); });
    Files.reset();
    Card.reset();
    FConverting = false;
    ui->QVSD->SetPolling(true);
    ui->Banner->setEnabled(true);
    ui->PageControl1->setEnabled(true);
    L->ListBox3->clear();
    L->Image1->clear();
    L->AEdit1->setEnabled(true);
    L->ABtn2->show();
    L->Panel1->hide();
    SetButtons(true);
    for (const QString &Name : Result.NewAds)
        if (L->ADCombo->findText(Name, Qt::MatchFixedString) < 0)
            L->ADCombo->addItem(Name);
    if (std::exchange(FCloseAfterImport, false)) {
        close();
        return;
    }
    if (!Ok && !Err.isEmpty()) {
        // The conversion has shown its message; the car stays closed until it is opened again.
        SiteOpen = false;
        uiSites->ProceedLbl->hide();
        uiSites->LocationPnl->hide();
        SetTabsEnabled(false);
        SetButtons(true);
        return;
    }
    // Cars may have been added or removed for the card's car number.
    FillCars(Ok ? Result.Car : CurCar);
    if (OpenCurrentCar() && Ok)
        ShowMsg(QStringLiteral("The profile has been imported.\r\nYou can now modify the Car\r\n"
                               "setup for this site."),
                taCenter, mkInformation, 0);
}

bool TQV64Setup::WaitForSave() {
    if (FCloseAfterImport)
        return false;
    QEventLoop Loop;
    FSaveWait = &Loop;
    Loop.exec();
    FSaveWait = nullptr;
    return !FCloseAfterImport;
}

bool TQV64Setup::DeferCloseForImport() {
    if (!FConverting)
        return false;
    FCloseAfterImport = true;
    if (FSaveWait)
        FSaveWait->quit();
    return true;
}
