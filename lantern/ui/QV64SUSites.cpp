// The SITE tab and the site panel: sites, groups and cars on the site tree, the identity edits
// and "Open Car Setup".
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUSites.h"

#include <QSignalBlocker>
#include <limits>

namespace {

// Keeps an edit to the name rules whether the text was typed or pasted.
void KeepToRules(QLineEdit *Edit, int MaxLength) {
    // setText puts the cursor at the end, so its place is saved first and limited to the filtered
    // length: cursor 5 in a text cut to 4 characters goes to 4. setText raises no textEdited, so
    // this does not call itself, but textChanged still reaches the name handlers.
    const QString Filtered = FilterSiteName(Edit->text(), MaxLength);
    if (Filtered != Edit->text()) {
        const int Pos = std::min(Edit->cursorPosition(), int(Filtered.size()));
        Edit->setText(Filtered);
        Edit->setCursorPosition(Pos);
    }
}

} // namespace

// Several signals used here come only from the user: activated and itemClicked do not follow a
// selection made in code. That is why FillGroups and FillCars call the click handlers themselves,
// and why CreateSiteClick and ChangeSiteClick call SiteComboChange after filling the list.
void TQV64Setup::ConnectSites() {
    auto *S = uiSites.get();
    connect(S->OpenSite, &QPushButton::clicked, this, &TQV64Setup::OpenSiteClick);
    connect(S->SiteReportBtn, &QPushButton::clicked, this, &TQV64Setup::SiteReportClick);
    connect(S->SiteCombo, &QComboBox::activated, this, &TQV64Setup::SiteComboChange);
    connect(S->SiteName, &QLineEdit::textEdited, this,
            [S] { KeepToRules(S->SiteName, MaxSiteNameLength); });
    connect(S->SiteName, &QLineEdit::textChanged, this, &TQV64Setup::SiteNameChange);
    connect(S->CreateSite, &QPushButton::clicked, this, &TQV64Setup::CreateSiteClick);
    connect(S->ChangeSite, &QPushButton::clicked, this, &TQV64Setup::ChangeSiteClick);
    connect(S->RemoveSite, &QPushButton::clicked, this, &TQV64Setup::RemoveSiteClick);
    connect(S->SelGroup, &QListWidget::itemClicked, this, &TQV64Setup::SelGroupClick);
    connect(S->GroupEdit, &QLineEdit::textEdited, this,
            [S] { KeepToRules(S->GroupEdit, std::numeric_limits<int>::max()); });
    // A name too long is refused with a message when it is used (GroupNameFits), not cut while
    // it is typed or pasted.
    S->GroupEdit->setMaxLength(255);
    connect(S->GroupEdit, &QLineEdit::textChanged, this, &TQV64Setup::GroupEditChange);
    connect(S->CreateGroup, &QPushButton::clicked, this, &TQV64Setup::CreateGroupClick);
    connect(S->ChangeGroup, &QPushButton::clicked, this, &TQV64Setup::ChangeGroupClick);
    connect(S->RemoveGroup, &QPushButton::clicked, this, &TQV64Setup::RemoveGroupClick);
    connect(S->SelCar, &QListWidget::itemClicked, this, &TQV64Setup::SelCarClick);
    connect(S->CreateCar, &QPushButton::clicked, this, &TQV64Setup::CreateCarClick);
    connect(S->RemoveCar, &QPushButton::clicked, this, &TQV64Setup::RemoveCarClick);
    connect(S->LoadDefSiteBtn, &QPushButton::clicked, this, &TQV64Setup::LoadDefSiteBtnClick);
    connect(S->SelSite, &QPushButton::clicked, this, &TQV64Setup::SelSiteClick);
    connect(S->OpenSiteCancel, &QPushButton::clicked, this, &TQV64Setup::OpenSiteCancelClick);
    for (QLineEdit *Edit : {S->CityEdit, S->DealerEdit, S->StateIDEdit})
        connect(Edit, &QLineEdit::textChanged, this, &TQV64Setup::IdentityChanged);
    connect(S->ControllerCombo, &QComboBox::currentIndexChanged, this,
            &TQV64Setup::ControllerComboChange);
}

// The reset comes first, so the panel opens with no car open and nothing selected, even if it is
// then cancelled.
void TQV64Setup::OpenSiteClick() {
    ResetSiteSelection();
    CentrePanel(uiSites->LoadSitePnl);
}

// Brings the window back to the state with no site. If the write fails, the message is shown and
// the car is closed all the same.
void TQV64Setup::ResetSiteSelection() {
    // The open car is written back and let go before any site, group or car can change.
    QString Err;
    if (!Profile.WriteSUs(Err))
        ShowMsg(Err, taCenter, mkError, 10);
    Profile.Close();
    // Keeps SiteNameChange and the other guarded handlers quiet while the edits are cleared; it is
    // released at the very end.
    FLoading = true;
    QVSDChange();
    QI = false;
    FImportPending = false;
    uiSites->SiteName->clear();
    CurSite.clear();
    CurGroupName.clear();
    // Group 1 and car 0 are the resting values used wherever nothing is chosen.
    CurGroup = 1;
    CurCar = 0;
    ClearGroupPart();
    for (QPushButton *B :
         {uiSites->CreateSite, uiSites->ChangeSite, uiSites->RemoveSite, uiSites->SelSite})
        B->setEnabled(false);
    FillSiteCombo(QString());
    // The table is closed before its database is disconnected.
    FData.Site1.Close();
    FData.SiteDB1.Disconnect();
    uiSites->LocationPnl->hide();
    uiSites->ProceedLbl->hide();
    SiteOpen = false;
    SetTabsEnabled(false);
    UnbindLists();
    uiSites->QIBtn->hide();
    FLoading = false;
}

// Refills the list and selects Current. A name that is not found, including the empty one, gives
// index -1 and leaves nothing selected. Only the list changes: CurSite and the panels are set by
// SiteComboChange.
void TQV64Setup::FillSiteCombo(const QString &Current) {
    QString Err;
    const QSignalBlocker Block(uiSites->SiteCombo);
    uiSites->SiteCombo->clear();
    QStringList Names = FTree.SiteNames(Err);
    Names.sort(Qt::CaseInsensitive);
    uiSites->SiteCombo->addItems(Names);
    uiSites->SiteCombo->setCurrentIndex(int(Names.indexOf(Current)));
    uiSites->SiteCombo->setEnabled(!Names.isEmpty());
}

// Clears everything below the site level, cars included. The blocker stops the cleared edit from
// running GroupEditChange; the group buttons are disabled here instead.
void TQV64Setup::ClearGroupPart() {
    const QSignalBlocker Block(uiSites->GroupEdit);
    uiSites->SelGroup->clear();
    uiSites->GroupEdit->clear();
    uiSites->GroupPnl->hide();
    for (QPushButton *B : {uiSites->CreateGroup, uiSites->ChangeGroup, uiSites->RemoveGroup})
        B->setEnabled(false);
    ClearCarPart();
}

// Clears only the car level, so SelGroupClick can use it and keep the group list. SelSite is
// disabled too, as no car is left to open.
void TQV64Setup::ClearCarPart() {
    uiSites->SelCar->clear();
    uiSites->CarPnl->hide();
    uiSites->ALabel10->setText(QStringLiteral("-----"));
    for (QPushButton *B :
         {uiSites->CreateCar, uiSites->RemoveCar, uiSites->LoadDefSiteBtn, uiSites->SelSite})
        B->setEnabled(false);
}

// Makes the selected site current and lists its groups, with no group chosen yet. It also serves
// as the general refresh after a site is created or renamed, and when a group turns out to be
// gone.
void TQV64Setup::SiteComboChange() {
    if (FLoading)
        return;
    ClearGroupPart();
    uiSites->RemoveSite->setEnabled(true);
    uiSites->ChangeSite->setEnabled(false);
    uiSites->CreateSite->setEnabled(false);
    CurGroup = 1;
    CurCar = 0;
    const QString Site = uiSites->SiteCombo->currentText();
    {
        // Blocked because the name is that of an existing site; the buttons have just been set for
        // that case.
        const QSignalBlocker Block(uiSites->SiteName);
        uiSites->SiteName->setText(Site);
    }
    CurSite = Site;
    QString Err;
    if (!FTree.ChooseSite(Site, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        // A site that cannot be chosen leaves no selection and an empty CurSite, and the group
        // panel stays hidden.
        FillSiteCombo(QString());
        uiSites->SiteName->clear();
        CurSite.clear();
        return;
    }
    uiSites->GroupPnl->show();
    FillGroups(QString());
}

// Sets the buttons as the name is typed: a new name can be created, and can replace the current
// site's name only if a site is chosen. A name that exists allows neither.
void TQV64Setup::SiteNameChange() {
    if (FLoading)
        return;
    // From here on, closing the panel leaves the tabs disabled, since OpenSiteCancelClick follows
    // SiteOpen.
    SiteOpen = false;
    const QString Name = uiSites->SiteName->text();
    if (Name.trimmed().isEmpty()) {
        uiSites->ChangeSite->setEnabled(false);
        uiSites->CreateSite->setEnabled(false);
        return;
    }
    QString Err;
    const bool Found = FTree.SiteExists(Name, Err);
    uiSites->CreateSite->setEnabled(!Found);
    uiSites->ChangeSite->setEnabled(!Found && !CurSite.isEmpty());
}

void TQV64Setup::CreateSiteClick() {
    QString Err;
    const QString Name = uiSites->SiteName->text().trimmed();
    if (!FTree.CreateSite(Name, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // The new site is selected and then handled as if the user had picked it, which sets CurSite
    // and shows the group panel.
    FillSiteCombo(Name);
    SiteComboChange();
}

void TQV64Setup::ChangeSiteClick() {
    QString Err;
    const QString Name = uiSites->SiteName->text().trimmed();
    if (CurSite.isEmpty() || !FTree.RenameSite(CurSite, Name, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // SiteComboChange takes CurSite from the list, so the list must hold the new name first.
    FillSiteCombo(Name);
    SiteComboChange();
}

void TQV64Setup::RemoveSiteClick() {
    if (CurSite.isEmpty())
        return;
    // Closed and unbound before the folders go. This stands even if the user then cancels: the car
    // is no longer open.
    Profile.Close();
    UnbindLists();
    QString Err;
    if (!FTree.RemoveSite(CurSite, Err)) {
        // Cancelling is reported through the same Err text as a failure; it needs no message.
        if (Err != QStringLiteral("Cancelled."))
            ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    SiteOpen = false;
    uiSites->LocationPnl->hide();
    ClearGroupPart();
    {
        const QSignalBlocker Block(uiSites->SiteName);
        uiSites->SiteName->clear();
    }
    FillSiteCombo(QString());
    uiSites->RemoveSite->setEnabled(false);
    CurSite.clear();
    CurGroup = 1;
    CurCar = 0;
}

// Lists the groups of CurSite in sorted order and, if Current is among them, chooses it as a click
// would. An empty Current leaves the choice to the user.
void TQV64Setup::FillGroups(const QString &Current) {
    QString Err;
    uiSites->SelGroup->clear();
    for (const TGroupInfo &G : FTree.Groups(CurSite, Err))
        uiSites->SelGroup->addItem(G.Name);
    uiSites->SelGroup->sortItems();
    const auto Found = uiSites->SelGroup->findItems(Current, Qt::MatchExactly);
    if (!Found.isEmpty()) {
        uiSites->SelGroup->setCurrentItem(Found.first());
        SelGroupClick();
    }
}

// Makes the clicked group current and goes on to its first car. SelSite stays disabled until
// SelCarClick has accepted a car.
void TQV64Setup::SelGroupClick() {
    uiSites->SelSite->setEnabled(false);
    const QListWidgetItem *Item = uiSites->SelGroup->currentItem();
    if (!Item)
        return;
    QString Err;
    const int Group = FTree.GroupNumber(CurSite, Item->text(), Err);
    // Number 0 means the group was not found, so the whole site is read again.
    if (Group == 0) {
        SiteComboChange();
        return;
    }
    CurGroupName = Item->text();
    CurGroup = Group;
    CurCar = 0;
    SiteOpen = false;
    ClearCarPart();
    uiSites->CarPnl->show();
    uiSites->RemoveGroup->setEnabled(true);
    uiSites->LoadDefSiteBtn->setEnabled(true);
    {
        // The edit now holds a listed name, so GroupEditChange is kept out and both buttons are
        // disabled below.
        const QSignalBlocker Block(uiSites->GroupEdit);
        uiSites->GroupEdit->setText(CurGroupName);
    }
    uiSites->CreateGroup->setEnabled(false);
    uiSites->ChangeGroup->setEnabled(false);
    FillCars(-1);
}

// Lists the cars of CurGroup and selects the one numbered Current, or the first if there is no
// such car; -1 is passed to ask for the first. With cars 0, 1 and 2 listed, Current 2 selects row
// 2. A group without cars returns early, with SelSite still disabled.
void TQV64Setup::FillCars(int Current) {
    QString Err;
    uiSites->SelCar->clear();
    for (const TGroupInfo &G : FTree.Groups(CurSite, Err))
        if (G.Group == CurGroup)
            for (int Car : G.Cars)
                uiSites->SelCar->addItem(QString::number(Car));
    if (uiSites->SelCar->count() == 0)
        return;
    int Row = 0;
    for (int I = 0; I < uiSites->SelCar->count(); ++I)
        if (uiSites->SelCar->item(I)->text().toInt() == Current)
            Row = I;
    uiSites->SelCar->setCurrentRow(Row);
    SelCarClick();
}

// MatchFixedString ignores case, so with "Lobby" listed, typing "lobby" enables neither button.
// Renaming also needs a selected group.
void TQV64Setup::GroupEditChange() {
    const QString Text = uiSites->GroupEdit->text().trimmed();
    const bool Listed = !uiSites->SelGroup->findItems(Text, Qt::MatchFixedString).isEmpty();
    uiSites->CreateGroup->setEnabled(!Text.isEmpty() && !Listed && !CurSite.isEmpty());
    uiSites->ChangeGroup->setEnabled(!Text.isEmpty() && uiSites->SelGroup->currentItem() &&
                                     Text != CurGroupName && !Listed);
}

namespace {

// A group name too long for the car table is refused as typed, never cut to another name.
bool GroupNameFits(const QString &Name) {
    // A name of exactly the maximum length passes. Otherwise the message is shown here, so the
    // callers only return, and the edit keeps the text for correction.
    if (Name.size() <= MaxGroupNameLength)
        return true;
    ShowMsg(QStringLiteral("The group name is too long!\r\nIt may have at most %1 characters; "
                           "\"%2\" has %3.")
                .arg(MaxGroupNameLength)
                .arg(Name)
                .arg(Name.size()),
            taCenter, mkError, 10);
    return false;
}

} // namespace

void TQV64Setup::CreateGroupClick() {
    QString Err;
    const QString Name = uiSites->GroupEdit->text().trimmed();
    if (!GroupNameFits(Name))
        return;
    const int Group = FTree.CreateGroup(CurSite, Name, Err);
    // Group numbers start above 0, so 0 reports the failure. The edit is cleared with its signal
    // blocked, and the button is therefore disabled by hand.
    if (Group == 0) {
        ShowMsg(Err, taCenter, mkError, 10);
        const QSignalBlocker Block(uiSites->GroupEdit);
        uiSites->GroupEdit->clear();
        uiSites->CreateGroup->setEnabled(false);
        return;
    }
    // Selects the new group and, through SelGroupClick, its first car.
    FillGroups(Name);
}

void TQV64Setup::ChangeGroupClick() {
    QString Err;
    const QString Name = uiSites->GroupEdit->text().trimmed();
    if (!GroupNameFits(Name))
        return;
    // The group is addressed by number and only its name is given; FillGroups then selects it
    // under the new name, which also updates CurGroupName.
    if (!FTree.RenameGroup(CurSite, CurGroup, Name, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    uiSites->ChangeGroup->setEnabled(false);
    FillGroups(Name);
}

void TQV64Setup::RemoveGroupClick() {
    if (!uiSites->SelGroup->currentItem())
        return;
    // As with a site, the car is closed before the removal is tried and stays closed if it is
    // cancelled.
    Profile.Close();
    UnbindLists();
    QString Err;
    if (!FTree.RemoveGroup(CurSite, CurGroup, Err)) {
        if (Err != QStringLiteral("Cancelled."))
            ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    uiSites->LocationPnl->hide();
    SiteOpen = false;
    ClearGroupPart();
    // ClearGroupPart hid the panel, but the site is still chosen and its remaining groups are
    // listed again.
    uiSites->GroupPnl->show();
    FillGroups(QString());
    CurGroup = 1;
    CurCar = 0;
}

// Makes the selected car current and sets the car buttons. It does not load the car: that waits
// for SelSiteClick.
void TQV64Setup::SelCarClick() {
    const QListWidgetItem *Item = uiSites->SelCar->currentItem();
    if (!Item || FLoading)
        return;
    uiSites->LocationPnl->hide();
    // The tabs stay closed until the chosen car has been opened.
    SiteOpen = false;
    CurCar = Item->text().toInt();
    QString Err;
    if (!FTree.ChooseCar(CurSite, CurGroup, CurCar, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    uiSites->ALabel10->setText(CarDescription(CurCar));
    ShowCarLabels();
    // The count decides both buttons: no car is added at MaxCars, and the last car of a group
    // cannot be removed.
    uiSites->CreateCar->setEnabled(uiSites->SelCar->count() < MaxCars);
    uiSites->SelSite->setEnabled(true);
    uiSites->LoadDefSiteBtn->setEnabled(true);
    uiSites->RemoveCar->setEnabled(uiSites->SelCar->count() > 1);
}

// Also called by LoadProfile, so the labels follow the car that is really open. A group "Lobby"
// with number 2 reads "Lobby - 2".
void TQV64Setup::ShowCarLabels() {
    uiSites->SiteSN->setText(CarSerial(CurGroup, CurCar).left(6));
    uiSites->SiteG->setText(CurGroupName + QStringLiteral(" - ") + QString::number(CurGroup));
    // Car 0 stands alone, car 1 is the controller and higher numbers are extensions: car 3 reads
    // "Extension unit - 3".
    const QString Kind = CurCar == 0   ? QStringLiteral("Stand-alone unit - ")
                         : CurCar == 1 ? QStringLiteral("Controller unit - ")
                                       : QStringLiteral("Extension unit - ");
    uiSites->SiteC->setText(Kind + QString::number(CurCar));
}

void TQV64Setup::CreateCarClick() {
    if (uiSites->SelCar->count() >= MaxCars) {
        uiSites->CreateCar->setEnabled(false);
        return;
    }
    QString Err;
    const int Car = FTree.CreateCar(CurSite, CurGroup, Err);
    // Car 0 is a valid number, so failure is a negative one, unlike the 0 used for groups.
    if (Car < 0) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    FillCars(Car);
}

void TQV64Setup::RemoveCarClick() {
    const QListWidgetItem *Item = uiSites->SelCar->currentItem();
    if (!Item || uiSites->SelCar->count() <= 1) {
        uiSites->RemoveCar->setEnabled(false);
        return;
    }
    // Folders are renumbered: whatever was open must not be written anywhere afterwards.
    Profile.Close();
    UnbindLists();
    SiteOpen = false;
    QString Err;
    if (!FTree.RemoveCar(CurSite, CurGroup, Item->text().toInt(), Err)) {
        if (Err != QStringLiteral("Cancelled."))
            ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // The numbers may have changed, so the first car is selected and not one remembered by number.
    FillCars(-1);
}

// With ByPassBol set the question is skipped.
void TQV64Setup::LoadDefSiteBtnClick() {
    if (!ByPassBol &&
        !ShowMsg(QStringLiteral("Are sure you want to default\r\nthe values of the current car?"),
                 taCenter, mkConfirm, 0))
        return;
    // Only this car is defaulted, when its setup is opened next.
    Profile.RequestDefaults(CarFolder(CurSite, CurGroup, CurCar));
}

// Closes the panel and opens the chosen car. The panel goes first, and the tabs follow SiteOpen.
void TQV64Setup::SelSiteClick() {
    QVSDChange();
    QI = CurSite == QuickImportSite;
    OpenSiteCancelClick();
    if (!OpenCurrentCar())
        return;
    // After "Import OLD PLV Car" the chosen car takes over the card's configuration.
    if (std::exchange(FImportPending, false))
        ConvertCardIntoCar();
}

// Serves both cancelling and opening: SiteOpen alone decides whether the tabs come back.
void TQV64Setup::OpenSiteCancelClick() {
    uiSites->LoadSitePnl->hide();
    SetTabsEnabled(SiteOpen);
}

// Erases all sites, and only while no car is open and the site panel is hidden.
void TQV64Setup::SDDriveLabelDblClick() {
    if (Profile.IsOpen() || uiSites->LoadSitePnl->isVisible())
        return;
    // Keeps SiteNameChange quiet while the name is cleared below.
    FLoading = true;
    uiSites->LocationPnl->hide();
    SiteOpen = false;
    UnbindLists();
    QString Err;
    const bool Erased = FTree.EraseAllSites(Err);
    if (!Erased && Err != QStringLiteral("Cancelled."))
        ShowMsg(Err, taCenter, mkError, 10);
    // After a cancel or a failure the lists and the current site stay as they were.
    if (Erased) {
        ClearGroupPart();
        uiSites->SiteName->clear();
        FillSiteCombo(QString());
        CurSite.clear();
        CurGroup = 1;
        CurCar = 0;
    }
    FLoading = false;
}

// All three fields are stored at each change, cut to 40, 30 and 30 characters. They are written to
// disk at once only while the location panel is visible; otherwise they wait in the records.
void TQV64Setup::IdentityChanged() {
    if (FLoading)
        return;
    TIDRec &IDR = Records().IDR;
    IDR.SetCity(uiSites->CityEdit->text().left(40));
    IDR.SetDealer(uiSites->DealerEdit->text().left(30));
    IDR.SetID(uiSites->StateIDEdit->text().left(30));
    QString Err;
    if (uiSites->LocationPnl->isVisible() && !Profile.WriteSUs(Err))
        ShowMsg(Err, taCenter, mkError, 10);
}

// Choosing a controller is the step that completes opening a site: SiteOpen needs an open car, a
// current site and a selected entry, so index -1 closes it again.
void TQV64Setup::ControllerComboChange() {
    if (FLoading)
        return;
    const int Index = uiSites->ControllerCombo->currentIndex();
    ApplyEditor(Records().SU4, QStringLiteral("ControllerCombo"), Index);
    SiteOpen = Profile.IsOpen() && !CurSite.isEmpty() && Index >= 0;
    // Called with the unchanged state so that the buttons are set again after SiteOpen has
    // changed.
    SetButtons(BState);
    uiSites->ProceedLbl->setVisible(SiteOpen);
    QString Err;
    if (uiSites->LocationPnl->isVisible() && !Profile.WriteSUs(Err))
        ShowMsg(Err, taCenter, mkError, 10);
}
