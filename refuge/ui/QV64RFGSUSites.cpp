// The refuge window's site panel: sites and groups on the refuge site tree, opening a group,
// the stop and its symbol, the archive import and erasing every site.
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/WorkerProgress.h"
#include "lantern/ui/SiteExchange.h"
#include "refuge/RefugeExchange.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeStops.h"
#include "refuge/ui/QV64RFGSU.h"
#include "ui_QV64RFGSU.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpressionValidator>

// The choice of signal matters here. SiteCombo and PICombo use activated, which fires only on a
// user's choice, so code that selects an entry must call the handler itself. CurStop uses
// currentIndexChanged, which also fires when code moves the index; CurStopChange then relies on
// FLoading or an empty CurPath to do nothing.
void TQV64RFGSetup::ConnectSites() {
    // Site and group names: letters, digits, blank, "#", "'", ",", "-", "_".
    const QRegularExpression Names(QStringLiteral("[A-Za-z0-9 #',_-]*"));
    ui->SiteName->setValidator(new QRegularExpressionValidator(Names, ui->SiteName));
    ui->GroupEdit->setValidator(new QRegularExpressionValidator(Names, ui->GroupEdit));
    ui->GroupEdit->setMaxLength(TSiteTree::MaxGroupName);
    connect(ui->OpenSite, &QPushButton::clicked, this, &TQV64RFGSetup::OpenSiteClick);
    connect(ui->ImportSite, &QPushButton::clicked, this, &TQV64RFGSetup::ImportSiteClick);
    connect(ui->ExchangeBtn, &QPushButton::clicked, this, &TQV64RFGSetup::ExchangeBtnClick);
    connect(ui->SiteCombo, &QComboBox::activated, this, &TQV64RFGSetup::SiteComboChange);
    connect(ui->SiteName, &QLineEdit::textChanged, this, &TQV64RFGSetup::SiteNameChange);
    connect(ui->CreateSite, &QPushButton::clicked, this, &TQV64RFGSetup::CreateSiteClick);
    connect(ui->ChangeSite, &QPushButton::clicked, this, &TQV64RFGSetup::ChangeSiteClick);
    connect(ui->RemoveSite, &QPushButton::clicked, this, &TQV64RFGSetup::RemoveSiteClick);
    connect(ui->SelGroup, &QListWidget::itemClicked, this, &TQV64RFGSetup::SelGroupClick);
    connect(ui->GroupEdit, &QLineEdit::textChanged, this, &TQV64RFGSetup::GroupEditChange);
    connect(ui->CreateGroup, &QPushButton::clicked, this, &TQV64RFGSetup::CreateGroupClick);
    connect(ui->ChangeGroup, &QPushButton::clicked, this, &TQV64RFGSetup::ChangeGroupClick);
    connect(ui->RemoveGroup, &QPushButton::clicked, this, &TQV64RFGSetup::RemoveGroupClick);
    connect(ui->SelSite, &QPushButton::clicked, this, &TQV64RFGSetup::SelSiteClick);
    connect(ui->OpenSiteCancel, &QPushButton::clicked, this, &TQV64RFGSetup::OpenSiteCancelClick);
    connect(ui->CurStop, &QComboBox::currentIndexChanged, this, &TQV64RFGSetup::CurStopChange);
    connect(ui->PICombo, &QComboBox::activated, this, &TQV64RFGSetup::PIComboChange);
}

// Selects Select after the refill; a name that is not listed gives index -1, which leaves nothing
// selected. The old FLoading value is put back because ResetSite calls this while it is loading.
void TQV64RFGSetup::FillSiteCombo(const QString &Select) {
    const bool Was = FLoading;
    FLoading = true;
    QString Err;
    ui->SiteCombo->clear();
    ui->SiteCombo->addItems(FSites.SiteNames(Err));
    ui->SiteCombo->setCurrentIndex(ui->SiteCombo->findText(Select));
    ui->SiteCombo->setEnabled(ui->SiteCombo->count() > 0);
    FLoading = Was;
}

// Closes the open group: its records go to its folder first, and nothing is written there
// afterwards.
void TQV64RFGSetup::CloseGroup() {
    if (SiteOpen && !CurPath.isEmpty())
        WriteSUs(CurPath);
    CloseStopTable(FData);
    // An empty CurPath makes CurStopChange and PIComboChange return at once and keeps
    // TextEditChange from writing, so it may be cleared only after WriteSUs has used it.
    CurPath.clear();
    SiteOpen = false;
    FLoadDef = false;
    ui->LocationPnl->hide();
    ui->SetupPnl->hide();
    ui->PICombo->clear();
    ui->WriteProfileBtn->setEnabled(false);
}

// Returns the panel to the state with no site chosen. CloseGroup runs first, while the open
// group's path and records are still in place. With KeepSiteList false the combo box is left as it
// was, and the caller refills it when needed.
void TQV64RFGSetup::ResetSite(bool KeepSiteList) {
    CloseGroup();
    const bool Was = FLoading;
    // Clearing the two name fields emits textChanged; without the guard SiteNameChange and
    // GroupEditChange would set the buttons again from half-cleared state.
    FLoading = true;
    CurSite.clear();
    CurGroup = 1;
    CurGroupName.clear();
    ui->CurStop->setCurrentIndex(0);
    ui->SiteName->clear();
    ui->SelGroup->clear();
    ui->GroupEdit->clear();
    for (QWidget *W : {ui->CreateSite, ui->ChangeSite, ui->RemoveSite, ui->CreateGroup,
                       ui->ChangeGroup, ui->RemoveGroup, ui->SelSite})
        W->setEnabled(false);
    ui->GroupPnl->hide();
    if (KeepSiteList)
        FillSiteCombo(QString());
    FSites.CloseSite();
    FLoading = Was;
}

void TQV64RFGSetup::OpenSiteClick() {
    ResetSite(true);
    QVSDChange();
    ui->SitePnl->show();
}

void TQV64RFGSetup::FillGroups() {
    ui->SelGroup->clear();
    QString Err;
    for (const TGroupInfo &G : FSites.Groups(CurSite, Err))
        ui->SelGroup->addItem(G.Name);
}

// Makes the combo box's current entry the chosen site. Besides the user's choice, creating,
// renaming and importing a site end here, and so does SelGroupClick when its list is out of date.
void TQV64RFGSetup::SiteComboChange() {
    if (FLoading || ui->SiteCombo->currentIndex() < 0)
        return;
    CloseGroup();
    ui->SelGroup->clear();
    ui->GroupEdit->clear();
    for (QWidget *W : {ui->CreateGroup, ui->ChangeGroup, ui->RemoveGroup, ui->SelSite})
        W->setEnabled(false);
    ui->RemoveSite->setEnabled(true);
    CurGroup = 1;
    ui->CurStop->setCurrentIndex(0);
    const QString Site = ui->SiteCombo->currentText();
    // SiteNameChange must not run for this text, which names an existing site and is no edit by
    // the user. Setting false afterwards is correct because the method returns at entry when
    // FLoading is already set.
    FLoading = true;
    ui->SiteName->setText(Site);
    FLoading = false;
    ui->CreateSite->setEnabled(false);
    ui->ChangeSite->setEnabled(false);
    CurSite = Site;
    QString Err;
    // A site that cannot be chosen may have gone from the tree, so the list is read again and left
    // with nothing selected, and the group panel is hidden.
    if (!FSites.ChooseSite(Site, Err)) {
        ShowError(Err, 5);
        ui->SiteName->clear();
        CurSite.clear();
        FillSiteCombo(QString());
        ui->GroupPnl->hide();
        return;
    }
    ui->GroupPnl->show();
    FillGroups();
}

// The site names are read afresh at each change. The comparison ignores case, so with "Tower" in
// the list neither creating "tower" nor renaming to it is offered.
void TQV64RFGSetup::SiteNameChange() {
    if (FLoading)
        return;
    SiteOpen = false;
    const QString Name = ui->SiteName->text();
    QString Err;
    // Both only for a new valid name: a rename never lands on an existing site.
    const bool Known = FSites.SiteNames(Err).contains(Name, Qt::CaseInsensitive);
    const bool Valid = IsValidSiteName(Name);
    ui->ChangeSite->setEnabled(Valid && !Known && !CurSite.isEmpty());
    ui->CreateSite->setEnabled(Valid && !Known);
}

void TQV64RFGSetup::CreateSiteClick() {
    const QString Site = ui->SiteName->text();
    QString Err;
    if (!FSites.CreateSite(Site, Err)) {
        ShowError(Err, 5);
        return;
    }
    // Selecting the new entry by code does not emit activated, hence the direct call that follows.
    FillSiteCombo(Site);
    SiteComboChange();
}

void TQV64RFGSetup::ChangeSiteClick() {
    const QString NewName = ui->SiteName->text();
    // An open group is saved and closed while its folder still has the old name; CurPath would
    // otherwise point to a path that the rename has removed.
    CloseGroup();
    QString Err;
    if (!FSites.RenameSite(CurSite, NewName, Err)) {
        ShowError(Err, 5);
        return;
    }
    FillSiteCombo(NewName);
    SiteComboChange();
}

void TQV64RFGSetup::RemoveSiteClick() {
    if (CurSite.isEmpty())
        return;
    // Closing before the removal empties CurPath, so the CloseGroup inside ResetSite has nothing
    // left to write into the removed folder.
    CloseGroup();
    QString Err;
    if (!FSites.RemoveSite(CurSite, Err)) {
        // A cancelled removal is recognised by this exact text, so the wording must stay the same
        // as the one FSites returns; otherwise a cancel is shown as an error.
        if (Err != QStringLiteral("Cancelled."))
            ShowError(Err, 5);
        return;
    }
    ResetSite(true);
}

// Chooses a group without loading it: the number and name are kept in CurGroup and CurGroupName,
// and SelSiteClick opens the group from them.
void TQV64RFGSetup::SelGroupClick() {
    ui->SelSite->setEnabled(false);
    const QListWidgetItem *Item = ui->SelGroup->currentItem();
    if (!Item)
        return;
    CloseGroup();
    QString Err;
    const int Group = FSites.GroupNumber(CurSite, Item->text(), Err);
    // Number 0 means that the listed name was not found, so the whole site is chosen again to
    // refresh the list. That clears SelGroup and deletes Item, which must not be used afterwards.
    if (Group == 0) {
        SiteComboChange();
        return;
    }
    CurGroupName = Item->text();
    CurGroup = Group;
    ui->CurStop->setCurrentIndex(0);
    ui->RemoveGroup->setEnabled(true);
    FLoading = true;
    ui->GroupEdit->setText(CurGroupName);
    FLoading = false;
    ui->CreateGroup->setEnabled(false);
    ui->ChangeGroup->setEnabled(false);
    ui->SelSite->setEnabled(true);
}

// A new name must be valid and differ from every listed group, ignoring case. As the selected
// group is in the list too, a change of case alone does not enable ChangeGroup.
void TQV64RFGSetup::GroupEditChange() {
    if (FLoading)
        return;
    const QString Text = ui->GroupEdit->text();
    bool Listed = false;
    for (int I = 0; I < ui->SelGroup->count(); ++I)
        Listed = Listed || ui->SelGroup->item(I)->text().compare(Text, Qt::CaseInsensitive) == 0;
    const bool Valid = IsValidSiteName(Text, TSiteTree::MaxGroupName);
    ui->CreateGroup->setEnabled(Valid && !Listed && !CurSite.isEmpty());
    ui->ChangeGroup->setEnabled(Valid && !Listed && ui->SelGroup->currentItem() != nullptr &&
                                Text != CurGroupName);
}

void TQV64RFGSetup::CreateGroupClick() {
    const QString Name = ui->GroupEdit->text();
    QString Err;
    // Closing first saves the group that was open, before SelGroupClick moves CurGroup and
    // CurGroupName to the new one.
    CloseGroup();
    const int Group = FSites.CreateGroup(CurSite, Name, Err);
    if (Group == 0) {
        ShowError(Err, 5);
        ui->GroupEdit->clear();
        ui->CreateGroup->setEnabled(false);
        return;
    }
    // The new group's defaults are written now; nothing is pending for a later open.
    FLoadDef = false;
    FillGroups();
    // The new group is selected as if clicked: setCurrentItem does not emit itemClicked, so
    // SelGroupClick is called directly and picks up the current item.
    const QList<QListWidgetItem *> Items = ui->SelGroup->findItems(Name, Qt::MatchExactly);
    if (!Items.isEmpty())
        ui->SelGroup->setCurrentItem(Items.first());
    SelGroupClick();
}

// The group is addressed by its number, which stays the same, so an open group need not be closed.
// The list item is renamed in place, and the selection is kept.
void TQV64RFGSetup::ChangeGroupClick() {
    const QString Name = ui->GroupEdit->text();
    QString Err;
    if (!FSites.RenameGroup(CurSite, CurGroup, Name, Err)) {
        ShowError(Err, 5);
        return;
    }
    if (QListWidgetItem *Item = ui->SelGroup->currentItem())
        Item->setText(Name);
    CurGroupName = Name;
    ui->ChangeGroup->setEnabled(false);
}

void TQV64RFGSetup::RemoveGroupClick() {
    if (!ui->SelGroup->currentItem())
        return;
    CloseGroup();
    QString Err;
    if (!FSites.RemoveGroup(CurSite, CurGroup, Err)) {
        if (Err != QStringLiteral("Cancelled."))
            ShowError(Err, 5);
        return;
    }
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ui->SelGroup->takeItem(ui->SelGroup->currentRow());
    // Clearing the field runs GroupEditChange, which sets two of the buttons; they are therefore
    // disabled after it.
    ui->GroupEdit->clear();
    for (QWidget *W : {ui->CreateGroup, ui->ChangeGroup, ui->RemoveGroup, ui->SelSite})
        W->setEnabled(false);
    CurGroup = 1;
    CurGroupName.clear();
    ui->CurStop->setCurrentIndex(0);
}

// Opens the group chosen by SelGroupClick. SiteOpen is set only after LoadProfile succeeds, since
// it allows CloseGroup to write the records back; on failure the site panel returns for another
// choice.
void TQV64RFGSetup::SelSiteClick() {
    if (FLoading || CurSite.isEmpty() || CurGroupName.isEmpty())
        return;
    QVSDChange();
    ui->SitePnl->hide();
    if (!LoadProfile(FSites.SiteFolder(CurSite), CurGroup, CurStopNo())) {
        ui->SitePnl->show();
        return;
    }
    SiteOpen = true;
    R.SU.HardwareVer = RefugeHardwareVer;
    R.SU.FirmwareVer = uint16_t(RefugeFirmwareWord());
    ShowFirmware();
    // A CardDrive of "." is treated as no card, here and in ImportSiteClick.
    ui->WriteProfileBtn->setEnabled(CardDrive != QStringLiteral("."));
    DisplayPhoneNo();
    // The record takes at most 40 characters: a site name of 45 loses its last five.
    R.IDR.SetCar(ui->SiteName->text().left(40));
    SetButtons(true);
    ui->LocationPnl->show();
    ui->SetupPnl->show();
    FLoading = true;
    ui->PICombo->clear();
    ui->PICombo->addItems(FData.PINames());
    FLoading = false;
    // Called directly because the stop index may not have changed since SelGroupClick set it to 0,
    // and no signal would then fill the serial number and symbol.
    CurStopChange();
}

void TQV64RFGSetup::OpenSiteCancelClick() {
    ui->SitePnl->hide();
    ui->SetupPnl->hide();
}

void TQV64RFGSetup::CurStopChange() {
    if (FLoading || CurPath.isEmpty())
        return;
    const int Stop = CurStopNo();
    R.SetStop(Stop);
    ui->SiteG->setText(CurGroupName + QStringLiteral(" - ") + QString::number(CurGroup));
    ui->SiteSN->setText(RefugeSerial(CurGroup, Stop));
    FLoading = true;
    // A symbol that is not in the list gives index -1 and an empty box.
    ui->PICombo->setCurrentIndex(
        ui->PICombo->findText(ShownSymbol(FData, StopSymbol(FData, Stop), Stop)));
    FLoading = false;
}

void TQV64RFGSetup::PIComboChange() {
    if (FLoading || CurPath.isEmpty() || ui->PICombo->currentIndex() < 0)
        return;
    QString Err;
    const int Stop = CurStopNo();
    if (!SetStopSymbol(
            FData, Stop,
            SymbolNameForChoice(ui->PICombo->currentIndex(), ui->PICombo->currentText(), Stop),
            Err))
        ShowError(Err, 5);
}

void TQV64RFGSetup::ImportSiteClick() {
    ui->ImportSite->setEnabled(false);
    // The open group is saved and closed before the import can replace a site on disk.
    ResetSite(true);
    ui->SitePnl->hide();
    QString Start;
    // The card stays open until the import is done: a card image's files are read from a
    // private folder that goes with it.
    std::unique_ptr<TCardVolume> Card;
    if (CardDrive != QStringLiteral(".")) {
        Card = TCardVolume::Open(CardDrive, Start);
        // Start also serves as the text argument of Open and ReadableRoot. Both branches below
        // assign it again, so no such text reaches the file dialog as a folder.
        Start.clear();
        QString Root;
        if (Card && Card->ReadableRoot(Root, Start) &&
            !QDir(Root).entryList({QStringLiteral("PROFILE_RFG_*.ZIP")}, QDir::Files).isEmpty())
            Start = Root;
        else
            Start = GetSpecialFolder(2);
    } else {
        Start = GetSpecialFolder(0);
    }
    const QString Path =
        Dialogs().OpenFileName(QStringLiteral("Load a Refuge Profile"), Start,
                               QStringLiteral("Refuge Profiles (PROFILE_RFG_*.ZIP)"));
    if (Path.isEmpty()) {
        ui->ImportSite->setEnabled(true);
        return;
    }
    TRefugeImport Import(FSites, FData);
    Import.ReplaceExisting = [](const QString &) {
        return ShowMsg(RefugeImportText::ReplaceQuestion, taCenter, mkConfirm, 0);
    };
    TRefugeImportResult Result;
    QString Err;
    // The archive is checked and unpacked on a worker thread while this window keeps
    // answering; the site list is changed on this thread.
    ui->QVSD->SetPolling(false);
    IProgress Window;
    TWorkerProgress<> Progress(Window);
    // Set just for the time of Run, during which this window still handles events.
    FImportingSite = true;
    const bool Imported =
        Progress.Run([&] { return Import.ImportSite(Path, Result, Err, &Progress); });
    FImportingSite = false;
    ui->QVSD->SetPolling(true);
    // A failure without a text ends quietly.
    if (!Imported) {
        if (!Err.isEmpty())
            ShowError(Err, 10);
    } else {
        // A unit card's records are read into the window, as its last profile.
        if (Result.CardRecords) {
            // These records belong to no open group: ResetSite emptied CurPath above, so the
            // CloseGroup in SiteComboChange does not write them to a folder.
            R.IDR = Result.CardIDR;
            R.SU = Result.CardSU;
        }
        if (!Result.Warning.isEmpty())
            ShowError(Result.Warning, 5);
        FillSiteCombo(Result.Site);
        ui->SitePnl->show();
        SiteComboChange();
    }
    ui->ImportSite->setEnabled(true);
}

// The team's shared refuge sites; a fetched site shows in the site list afterwards.
void TQV64RFGSetup::ExchangeBtnClick() {
    // No group may be open while the dialog can replace site folders, as its later save would go
    // into a fetched site.
    ResetSite(true);
    TSiteExchangeDialog Dialog(RefugeExchangeStore(FSites, FData), this);
    Dialog.RefreshList();
    Dialog.exec();
    if (Dialog.SitesChanged())
        FillSiteCombo(QString());
}

// Works only with no group open and the site panel hidden. The combo box is not refilled by
// ResetSite(false), because the list is read again after the erase.
void TQV64RFGSetup::SDDriveLabelDblClick() {
    if (SiteOpen || ui->SitePnl->isVisible())
        return;
    ResetSite(false);
    QString Err;
    FSites.Confirm = true;
    if (!FSites.EraseAllSites(Err)) {
        if (Err != QStringLiteral("Cancelled."))
            ShowError(Err, 10);
        return;
    }
    FillSiteCombo(QString());
}
