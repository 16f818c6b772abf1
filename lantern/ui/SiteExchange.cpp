/*
 * Runs each list, fetch or publish as a TSiteExchange of its own on the window's thread. An
 * operation switches the dialog to busy, gives the exchange FProgress and a callback that reads
 * FCancel, runs it, switches back and passes the outcome to Report. The progress object pumps the
 * event loop meanwhile, so SetBusy has to bracket the work to keep a second operation from
 * starting inside the first. A successful fetch or publish rebuilds the list.
 */
#include "lantern/ui/SiteExchange.h"

#include "common/Dialogs.h"
#include "ui_SiteExchange.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QPushButton>

class TSiteExchangeDialog::TProgress : public IProgress {
public:
    explicit TProgress(Ui::TSiteExchangeDialog &Form) : F(Form) {}
    void FileBar(int Position, int Max) override {
        // The maximum goes first because QProgressBar ignores a value outside its range: position
        // 40 of 50 would be lost while the maximum is still 10.
        F.Bar->setMaximum(Max);
        F.Bar->setValue(Position);
    }
    void Status(const QString &Text) override { F.StatusLbl->setText(Text); }
    // A click on Cancel is handled here, in the middle of an operation, and sets the FCancel that
    // the exchange reads through Cancelled.
    void Yield() override { QCoreApplication::processEvents(); }

private:
    Ui::TSiteExchangeDialog &F;
};

TSiteExchangeDialog::TSiteExchangeDialog(TExchangeStore Store, QWidget *Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TSiteExchangeDialog>()), FStore(std::move(Store)) {
    ui->setupUi(this);
    FProgress = std::make_unique<TProgress>(*ui);
    QString Err;
    if (!FSettings.Load(Err))
        ui->StatusLbl->setText(Err);
    connect(ui->RefreshBtn, &QPushButton::clicked, this, &TSiteExchangeDialog::RefreshList);
    connect(ui->FetchBtn, &QPushButton::clicked, this, &TSiteExchangeDialog::FetchSelected);
    connect(ui->PublishBtn, &QPushButton::clicked, this, &TSiteExchangeDialog::PublishSelected);
    connect(ui->CancelBtn, &QPushButton::clicked, this, [this] { FCancel = true; });
    connect(ui->CloseBtn, &QPushButton::clicked, this, [this] {
        if (!FBusy)
            accept();
    });
    SetBusy(false);
}

// Defined here because the header only declares the form and TProgress, and unique_ptr needs the
// complete types to delete them.
TSiteExchangeDialog::~TSiteExchangeDialog() = default;

void TSiteExchangeDialog::SetBusy(bool Busy) {
    FBusy = Busy;
    // Cleared on entry and on exit, so a Cancel meant for one operation does not stop the next.
    FCancel = false;
    ui->RefreshBtn->setEnabled(!Busy);
    ui->FetchBtn->setEnabled(!Busy);
    ui->PublishBtn->setEnabled(!Busy);
    ui->CloseBtn->setEnabled(!Busy);
    ui->CancelBtn->setEnabled(Busy);
    if (!Busy)
        ui->Bar->setValue(0);
}

QString TSiteExchangeDialog::SelectedSite() const {
    const QTreeWidgetItem *Item = ui->SiteList->currentItem();
    return Item ? Item->text(0) : QString();
}

// A failure with an empty Err shows nothing, which PublishSelected uses when a conflict is
// declined. Line breaks become spaces for the status line only; the message box keeps them.
void TSiteExchangeDialog::Report(bool Ok, const QString &Done, const QString &Err) {
    if (Ok)
        ui->StatusLbl->setText(Done);
    else if (!Err.isEmpty()) {
        ui->StatusLbl->setText(QString(Err).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        ShowMsg(Err, taCenter, mkError, 0);
    }
}

void TSiteExchangeDialog::RefreshList() {
    SetBusy(true);
    TSiteExchange Exchange(FStore, FSettings);
    Exchange.Progress = FProgress.get();
    Exchange.Cancelled = [this] { return FCancel; };
    QList<TRemoteSite> Sites;
    TExchangeResult Result;
    QString Err;
    const bool Ok = Exchange.List(Sites, Result, Err);
    // The list is rebuilt even when List failed: whatever Sites holds is shown, and the local
    // sites are still added below.
    ui->SiteList->clear();
    QStringList Shown;
    for (const TRemoteSite &S : Sites) {
        QStringList Marks;
        // A site can carry both marks, as in "newer on the server, changed here".
        if (S.Newer)
            Marks << (S.Local ? QStringLiteral("newer on the server") : QStringLiteral("not here"));
        if (S.LocalChanged)
            Marks << QStringLiteral("changed here");
        new QTreeWidgetItem(
            ui->SiteList,
            {S.Site, QString::number(S.Latest.Revision), S.Latest.Publisher,
             S.Latest.Published.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             Marks.join(QStringLiteral(", "))});
        Shown << S.Site;
    }
    // Local sites that are not shared yet can be published too.
    QString NamesErr;
    for (const QString &Name : FStore.SiteNames(NamesErr))
        if (!Shown.contains(Name))
            new QTreeWidgetItem(
                ui->SiteList, {Name, QString(), QString(), QString(), QStringLiteral("only here")});
    for (int Column = 0; Column < ui->SiteList->columnCount(); ++Column)
        ui->SiteList->resizeColumnToContents(Column);
    SetBusy(false);
    Report(Ok, QStringLiteral("%1 shared site(s).").arg(Sites.size()), Err);
}

// Asks only while the settings hold no name. The trimmed text is what counts, so a name of nothing
// but spaces is refused like an empty one, and PublishSelected then stops before any transfer.
bool TSiteExchangeDialog::AskTechnician() {
    if (!FSettings.Technician.isEmpty())
        return true;
    bool Ok = false;
    const QString Name = QInputDialog::getText(this, windowTitle(),
                                               QStringLiteral("Your name, as your colleagues "
                                                              "will see it:"),
                                               QLineEdit::Normal, QString(), &Ok)
                             .trimmed();
    if (!Ok || Name.isEmpty() || Name.size() > ExchangeText::MaxPublisherLength)
        return false;
    FSettings.Technician = Name;
    QString Err;
    return FSettings.Save(Err);
}

void TSiteExchangeDialog::FetchSelected() {
    const QString Site = SelectedSite();
    if (Site.isEmpty())
        return;
    SetBusy(true);
    TSiteExchange Exchange(FStore, FSettings);
    Exchange.Progress = FProgress.get();
    Exchange.Cancelled = [this] { return FCancel; };
    Exchange.ConfirmReplaceChanged = [](const QString &Name) {
        return ShowMsg(QStringLiteral("The local site \"%1\" was changed since its last fetch or "
                                      "publish.\r\nReplace it? Its present state is kept as an "
                                      "archive in the backup folder.")
                           .arg(Name),
                       taCenter, mkConfirm, 0);
    };
    QString Err;
    TReplaceMode Mode = TReplaceMode::Never;
    if (FStore.Exists(Site, Err)) {
        // A no has to leave the busy state before returning, or the buttons would stay disabled.
        if (!ShowMsg(ImportText::ReplaceQuestion, taCenter, mkConfirm, 0)) {
            SetBusy(false);
            return;
        }
        Mode = TReplaceMode::Ask; // asks once more when the local copy changed
    }
    TExchangeResult Result;
    const bool Ok = Exchange.Fetch(Site, QString(), Mode, Result, Err);
    // Stays true once set: a failed fetch after a successful one must not hide that the local
    // store changed.
    FSitesChanged = FSitesChanged || Ok;
    SetBusy(false);
    Report(Ok, QStringLiteral("Fetched \"%1\" revision %2.").arg(Site).arg(Result.Revision), Err);
    if (Ok)
        RefreshList();
}

void TSiteExchangeDialog::PublishSelected() {
    const QString Site = SelectedSite();
    if (Site.isEmpty() || !AskTechnician())
        return;
    SetBusy(true);
    TSiteExchange Exchange(FStore, FSettings);
    Exchange.Progress = FProgress.get();
    Exchange.Cancelled = [this] { return FCancel; };
    TExchangeResult Result;
    QString Err;
    bool Ok = Exchange.Publish(Site, false, Result, Err);
    // Only a conflict gets a second try: Err becomes the question, and a yes repeats the call with
    // the flag set to true. Other failures go straight to Report.
    if (!Ok && Result.Conflict &&
        ShowMsg(Err + QStringLiteral("\r\n\r\nPublish anyway?"), taCenter, mkConfirm, 0)) {
        Ok = Exchange.Publish(Site, true, Result, Err);
    } else if (!Ok && Result.Conflict) {
        Err.clear(); // the technician chose to fetch first
    }
    SetBusy(false);
    Report(Ok, QStringLiteral("Published \"%1\" as revision %2.").arg(Site).arg(Result.Revision),
           Err);
    if (Ok)
        RefreshList();
}
