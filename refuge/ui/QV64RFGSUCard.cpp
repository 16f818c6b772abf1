// The refuge window's card write: the progress panel as the writer's progress, and the error
// panel with what was copied.
#include "common/PCommon.h"
#include "lantern/ui/CardWorkerProgress.h"
#include "media/CardVolume.h"
#include "refuge/RefugeStops.h"
#include "refuge/ui/QV64RFGSU.h"
#include "ui_QV64RFGSU.h"

#include <QCoreApplication>
#include <QLayout>
#include <functional>

namespace {

// The progress panel: heading, two bars, status line and log, coloured by the phase.
class TRefugePanelProgress : public ICardProgress {
public:
    TRefugePanelProgress(Ui::TQV64RFGSetup *Ui, std::function<void(QFrame *)> Show)
        : ui(Ui), ShowPanel(std::move(Show)) {}
    void GroupBar(int Position, int Max) override {
        ui->GroupBar->setMaximum(Max);
        ui->GroupBar->setValue(Position);
    }
    void FileBar(int Position, int Max) override {
        ui->FileBar->setMaximum(Max);
        ui->FileBar->setValue(Position);
    }
    void Status(const QString &Text) override { ui->ProgressStatus->setText(Text); }
    void Log(const QString &Line) override {
        ui->ProgressLog->addItem(Line);
        ui->ProgressLog->scrollToBottom();
    }
    void Title(const QString &Text) override {
        // The panel comes with the first heading, after the format question; a status line
        // belongs to its heading and goes with it.
        if (!ui->ProgressPnl->isVisible())
            ShowPanel(ui->ProgressPnl);
        ui->ProgressHeading->setText(Text);
        ui->ProgressStatus->clear();
    }
    void Phase(TCardPhase Phase) override {
        const char *Colour = Phase == TCardPhase::Formatting ? "#ff8080"
                             : Phase == TCardPhase::Writing  ? "#ffff80"
                                                             : "#80ff80";
        ui->ProgressPnl->setStyleSheet(
            QStringLiteral("QFrame#ProgressPnl { background: %1; }").arg(QLatin1String(Colour)));
    }

private:
    Ui::TQV64RFGSetup *ui;
    std::function<void(QFrame *)> ShowPanel;
};

} // namespace

void TQV64RFGSetup::ConnectCard() {
    connect(ui->WriteProfileBtn, &QPushButton::clicked, this, &TQV64RFGSetup::WriteProfileBtnClick);
    connect(ui->ShowErrorsBtn, &QPushButton::clicked, this, &TQV64RFGSetup::ShowErrorsBtnClick);
    connect(ui->ErrorDoneBtn, &QPushButton::clicked, this, &TQV64RFGSetup::ErrorDoneBtnClick);
}

void TQV64RFGSetup::WriteProfileBtnClick() {
    if (CurPath.isEmpty() || CardDrive == QStringLiteral("."))
        return;
    SetButtons(false);
    ui->ProgressPnl->hide();
    ui->ShowErrorsBtn->hide();
    QString Err;
    auto Card = TCardVolume::Open(CardDrive, Err);
    if (!Card) {
        ShowError(Err, 10);
        SetButtons(true);
        return;
    }
    ui->SetupPnl->setEnabled(false);
    ui->SitePnl->setEnabled(false);
    ui->LocationPnl->setEnabled(false);
    ui->ProgressLog->clear();
    ui->ProgressHeading->clear();
    ui->ProgressStatus->clear();
    TRefugePanelProgress Panel(ui.get(), [this](QFrame *Shown) { ShowFloating(Shown); });
    const int Stop = CurStopNo();
    R.SetStop(Stop);
    TRefugeJob Job{CurSite, CurGroup, CurGroupName, Stop, &R};
    // The writer asks its format question first; the panel shows what follows. It runs on a
    // worker thread while this window keeps answering (closing is refused meanwhile); the
    // group's tables are opened and closed back here.
    {
        TCardWorkerProgress Progress(Panel);
        FWriting = true;
        Progress.Run([&] { return Writer.WriteProfile(*Card, Job, FData, &Progress, Err); });
        FWriting = false;
    }
    ui->ShowErrorsBtn->setVisible(Writer.ShowErrors || !Writer.Missing.isEmpty());
    ui->SourceList->clear();
    ui->DestList->clear();
    ui->CopiedList->clear();
    ui->SourceList->addItems(Writer.Errors.Sources);
    ui->DestList->addItems(Writer.Errors.Destinations);
    ui->CopiedList->addItems(Writer.Errors.Copied + Writer.Missing);
    // The stop table stays the open group's.
    QString Ignored;
    OpenStopTable(FData, CurPath, Ignored);
    SetButtons(true);
    ui->GroupBar->setValue(0);
    if (!ui->ShowErrorsBtn->isVisible())
        ui->ProgressPnl->hide();
    ui->SetupPnl->setEnabled(true);
    ui->SitePnl->setEnabled(true);
    ui->LocationPnl->setEnabled(true);
}

void TQV64RFGSetup::ShowErrorsBtnClick() {
    ShowFloating(ui->ErrorPnl);
}

void TQV64RFGSetup::FloatPanel(QFrame *Panel) {
    // Out of the window's layout: the panel lies over the window and never makes it grow.
    for (QLayout *Layout : findChildren<QLayout *>())
        if (Layout->indexOf(Panel) >= 0)
            Layout->removeWidget(Panel);
    Panel->setAutoFillBackground(true);
    Panel->hide();
}

void TQV64RFGSetup::ShowFloating(QFrame *Panel) {
    const QSize Size = Panel->sizeHint()
                           .expandedTo(QSize(qMin(width() - 40, 640), 0))
                           .boundedTo(size() - QSize(40, 40));
    Panel->setGeometry(
        QRect(QPoint((width() - Size.width()) / 2, (height() - Size.height()) / 2), Size));
    Panel->show();
    Panel->raise();
    QCoreApplication::processEvents();
}

void TQV64RFGSetup::ErrorDoneBtnClick() {
    ui->ErrorPnl->hide();
    ui->ShowErrorsBtn->hide();
    ui->ProgressPnl->hide();
}
