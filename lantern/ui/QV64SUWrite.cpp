// The WRITE FILES tab and its panels: the chosen drive, the four write buttons, the progress
// panel, the format panel and the error panel of a failed copy.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/LanternModels.h"
#include "lantern/ui/CardWorkerProgress.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUWrite.h"

#include <QMouseEvent>

namespace {

// The card writer's progress on the window's panels: the progress panel opens with the first
// title (after the confirmation), its colour follows the phase (red formatting, yellow writing,
// lime archiving); a format without the progress panel shows the format panel instead.
class TWritePanelProgress : public ICardProgress {
public:
    TWritePanelProgress(Ui::TQV64SUWrite &Form, std::function<void(QWidget *)> Centre)
        : F(Form), FCentre(std::move(Centre)) {}
    void GroupBar(int Position, int Max) override { SetBar(F.GPBI, Position, Max); }
    void FileBar(int Position, int Max) override { SetBar(F.PBI, Position, Max); }
    void Status(const QString &Text) override { F.SBI->setText(Text); }
    void Log(const QString &Line) override {
        F.ListBox1->addItem(Line);
        F.ListBox1->scrollToBottom();
    }
    void Title(const QString &Text) override {
        if (!F.Panel2->isVisible()) {
            F.ListBox1->clear();
            F.FmtPnl->hide();
            FCentre(F.Panel2);
        }
        F.Label2->setText(Text);
    }
    void Phase(TCardPhase Phase) override {
        if (!F.Panel2->isVisible()) {
            // A single-file export: the format panel is up while the drive is formatted.
            if (Phase == TCardPhase::Formatting)
                FCentre(F.FmtPnl);
            else
                F.FmtPnl->hide();
        }
        const char *Colour = Phase == TCardPhase::Formatting  ? "red"
                             : Phase == TCardPhase::Archiving ? "lime"
                                                              : "yellow";
        F.Panel2->setStyleSheet(
            QStringLiteral("#Panel2 { background-color: %1; }").arg(QLatin1String(Colour)));
    }
    bool Notice(const QString &Text, int Kind, int Seconds) override {
        return ShowMsg(Text, taCenter, static_cast<unsigned char>(Kind), Seconds);
    }

private:
    static void SetBar(QProgressBar *Bar, int Position, int Max) {
        Bar->setMaximum(Max > 0 ? Max : 100);
        Bar->setValue(Position);
    }
    Ui::TQV64SUWrite &F;
    std::function<void(QWidget *)> FCentre;
};

// A double-click on the tab's note shows the hidden "Write USB Drivers also".
class TShowOnDoubleClick : public QObject {
public:
    TShowOnDoubleClick(QObject *Parent, QWidget *Target) : QObject(Parent), FTarget(Target) {}
    bool eventFilter(QObject *Watched, QEvent *Event) override {
        if (Event->type() == QEvent::MouseButtonDblClick)
            FTarget->show();
        return QObject::eventFilter(Watched, Event);
    }

private:
    QWidget *FTarget;
};

} // namespace

void TQV64Setup::ConnectWrite() {
    connect(uiWrite->ShowErrorsBtn, &QPushButton::clicked, this, &TQV64Setup::ShowErrorPanel);
    connect(uiWrite->ErrorDoneBtn, &QPushButton::clicked, this, [this] {
        uiWrite->ErrorPnl->hide();
        uiWrite->ShowErrorsBtn->hide();
    });
    connect(uiWrite->WriteProfileBtn, &QPushButton::clicked, this,
            &TQV64Setup::WriteProfileBtnClick);
    connect(uiWrite->WriteSetup, &QPushButton::clicked, this, &TQV64Setup::WriteSetupClick);
    connect(uiWrite->ExportFWBtn, &QPushButton::clicked, this, &TQV64Setup::ExportFWBtnClick);
    connect(uiWrite->WriteUSBDriver, &QPushButton::clicked, this, &TQV64Setup::WriteUSBDriverClick);
    // Long paths show their file name end; the whole path is the item's tool tip.
    for (QListWidget *List : {uiWrite->SF1, uiWrite->DF1, uiWrite->CF1}) {
        List->setTextElideMode(Qt::ElideLeft);
        List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    uiWrite->WriteUSBwithProf->hide();
    uiWrite->ALabel4->installEventFilter(
        new TShowOnDoubleClick(uiWrite->ALabel4, uiWrite->WriteUSBwithProf));
}

void TQV64Setup::QVSDChange() {
    // A newly chosen drive is formatted again by the next single-file export; the same drive
    // listed again (after its format) keeps its state.
    if (ui->QVSD->Drive() != CardDrive)
        FWriter.DriveChanged();
    CardDrive = ui->QVSD->Drive();
    CardLabel = ui->QVSD->DriveLabel();
    LineCardOK = IsLanternCardLabel(CardLabel);
    FFormat = FWriter.FFormat;
    SetButtons(BState);
}

void TQV64Setup::ShowErrorPanel() {
    uiWrite->SF1->clear();
    uiWrite->DF1->clear();
    uiWrite->CF1->clear();
    uiWrite->SF1->addItems(Profile.CopySources);
    uiWrite->DF1->addItems(Profile.CopyDestinations);
    uiWrite->CF1->addItems(Profile.CopiedFiles);
    for (QListWidget *List : {uiWrite->SF1, uiWrite->DF1, uiWrite->CF1})
        for (int Row = 0; Row < List->count(); ++Row)
            List->item(Row)->setToolTip(List->item(Row)->text());
    uiWrite->ShowErrorsBtn->show();
    CentrePanel(uiWrite->ErrorPnl);
}

bool TQV64Setup::RunCardWrite(
    const std::function<bool(TCardVolume &, IProgress *, QString &)> &Write) {
    QString Err;
    auto Card = TCardVolume::Open(CardDrive, Err);
    if (!Card) {
        ShowMsg(Err, taCenter, mkError, 10);
        return false;
    }
    uiWrite->Panel2->hide();
    uiWrite->FmtPnl->hide();
    // No drive change while the card is formatted and written.
    ui->QVSD->SetPolling(false);
    SetButtons(false);
    // The write runs on a worker thread while this window keeps answering; its progress and
    // questions come back to the panel here.
    TWritePanelProgress Panel(*uiWrite, [this](QWidget *Shown) { CentrePanel(Shown); });
    TCardWorkerProgress Progress(Panel);
    FWriting = true;
    const bool Ok = Progress.Run([&] { return Write(*Card, &Progress, Err); });
    FWriting = false;
    uiWrite->Panel2->hide();
    uiWrite->FmtPnl->hide();
    uiWrite->GPBI->setValue(0);
    Profile.CopySources = FWriter.Errors.Sources;
    Profile.CopyDestinations = FWriter.Errors.Destinations;
    Profile.CopiedFiles = FWriter.Errors.Copied;
    uiWrite->ShowErrorsBtn->setVisible(FWriter.ShowErrors);
    FFormat = FWriter.FFormat;
    SetButtons(true);
    ui->QVSD->SetPolling(true);
    // What the card now holds decides the import button (a written card is a new-format one).
    ReadCardState();
    return Ok;
}

void TQV64Setup::WriteProfileBtnClick() {
    TProfileJob Job{CurSite, CurGroup,   CurGroupName,
                    CurCar,  &Records(), uiWrite->WriteUSBwithProf->isChecked()};
    const int PI = CurPI, Ad = CurAd;
    UnbindLists();
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.WriteProfile(Card, Job, P, Err);
    });
    // The writer closed the car's lists to put them on the card: they are opened again and the
    // rows that were current become current again.
    QString Err;
    if (Profile.IsOpen() &&
        (!FData.LoadPIs(Profile.CurPath, Err) || !FData.LoadADs(Profile.CurPath, Err)))
        ShowMsg(Err, taCenter, mkError, 10);
    BindLists();
    if (FData.PIs1.Active() && FData.PIs1.Locate(QStringLiteral("IDX"), PI, false))
        CurPI = PI;
    if (FData.ADs1.Active() && FData.ADs1.Locate(QStringLiteral("IDX"), Ad, false))
        CurAd = Ad;
    RefreshPreview();
}

void TQV64Setup::WriteSetupClick() {
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.WriteSetup(Card, Records(), Profile.CurPath, P, Err);
    });
}

void TQV64Setup::ExportFWBtnClick() {
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.WriteFirmware(Card, Records().SU4, P, Err);
    });
}

void TQV64Setup::WriteUSBDriverClick() {
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.WriteUSBDrivers(Card, Records().SU4, P, Err);
    });
}
