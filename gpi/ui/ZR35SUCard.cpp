// Card work of the graphical PI window: the drive selector, reading and writing a card through
// the card engines with the progress panel, the default profile and the file panel.
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/WorkerProgress.h"
#include "data/DataMod.h"
#include "gpi/GPICard.h"
#include "gpi/ui/ZR35SU.h"
#include "media/CardVolume.h"
#include "ui_ZR35Panels.h"
#include "ui_ZR35SU.h"

#include <QCoreApplication>
#include <QDirIterator>

namespace {

// The progress panel as the engines' progress: two bars, a status line, the log list, and the
// notices through the message dialog.
class TPanelProgress : public IProgress {
public:
    explicit TPanelProgress(Ui::TZR35Panels *Panels) : P(Panels) {}
    void GroupBar(int Position, int Max) override {
        P->ProgressBar1->setMaximum(qMax(1, Max));
        P->ProgressBar1->setValue(qBound(0, Position, qMax(1, Max)));
    }
    void FileBar(int Position, int Max) override {
        P->ProgressBar2->setMaximum(qMax(1, Max));
        P->ProgressBar2->setValue(qBound(0, Position, qMax(1, Max)));
    }
    void Status(const QString &Text) override { P->ProgressStatus->setText(Text); }
    void Log(const QString &Line) override {
        P->ProgressLog->addItem(Line);
        P->ProgressLog->scrollToBottom();
        Shown << Line;
    }
    bool Notice(const QString &Text, int Kind, int Seconds) override {
        return ShowMsg(Text, taCenter, static_cast<unsigned char>(Kind), Seconds);
    }
    void Yield() override { QCoreApplication::processEvents(); }

    // The lines shown so far, live or afterwards.
    QStringList Shown;

private:
    Ui::TZR35Panels *P;
};

void PanelColour(QFrame *Panel, const char *Colour) {
    Panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; }")
                             .arg(Panel->objectName(), QLatin1String(Colour)));
}

} // namespace

void TZR35Setup::ConnectCard() {
    connect(ui->GPISD, &TADriveComboBox::OnChange, this, &TZR35Setup::GPISDChange);
    connect(ui->ReadSDBtn, &QPushButton::clicked, this, &TZR35Setup::ReadSDBtnClick);
    connect(ui->WriteSDBtn, &QPushButton::clicked, this, &TZR35Setup::WriteSDBtnClick);
    connect(ui->LoadDefsBtn, &QPushButton::clicked, this, &TZR35Setup::LoadDefsBtnClick);
    connect(ui->ShowErrorsBtn, &QPushButton::clicked, this, &TZR35Setup::ShowErrorsBtnClick);
    connect(uiPanels->ErrorDoneBtn, &QPushButton::clicked, this, &TZR35Setup::ErrorDoneBtnClick);
}

void TZR35Setup::GPISDChange() {
    CardDrive = QStringLiteral(".");
    CardLabel.clear();
    ui->ReadSDBtn->setEnabled(false);
    ui->WriteSDBtn->setEnabled(false);
    const QString Drive = ui->GPISD->Drive();
    if (Drive.isEmpty() || Drive == QStringLiteral("."))
        return;
    CardDrive = Drive;
    CardLabel = ui->GPISD->DriveLabel();
    GPICardOK = GPICard::IsGPILabel(CardLabel);
    ui->ReadSDBtn->setEnabled(true);
    ui->WriteSDBtn->setEnabled(true);
}

void TZR35Setup::ReopenStops() {
    QString ErrStr;
    if (!FData.LoadStops(GPICurrentDir, ErrStr)) {
        // Without its stop table the window cannot go on; the program does.
        ShowMsg(ErrStr, taCenter, mkError, 5);
        FWorking = false;
        reject();
        return;
    }
    BindStops();
    DisplayBackground();
    DisplayPI();
}

void TZR35Setup::LoadDefaultAfterBadProfile() {
    QString ErrStr;
    Profile.LoadDefaultProfile(true, ErrStr);
    LoadProfile(GPICurrentDir, false);
    ShowMsg(GPIText::BadProfile, taCenter, mkError, 5);
}

void TZR35Setup::LoadDefsBtnClick() {
    if (!ShowMsg(QStringLiteral("Are you sure that you want\r\nto ERASE the current data?"),
                 taCenter, mkConfirm, 0))
        return;
    const bool Horizontal =
        ShowMsg(QStringLiteral("Click Yes for a Horizontal PI,\r\nor No for a Vertical PI."),
                taCenter, mkConfirm, 0);
    Records().FLoadDef = true;
    Records().FChangeOrient = true;
    Records().FNewOrient = Horizontal;
    LoadProfile(GPICurrentDir, false);
}

void TZR35Setup::ReadSDBtnClick() {
    QString ErrStr, Root;
    auto Card = TCardVolume::Open(CardDrive, ErrStr);
    // The card is checked before any question is asked. Opening a card image's files takes a
    // moment: it is done on a worker thread while the window answers, its controls disabled.
    bool Valid = GPICardOK && Card;
    if (Valid) {
        SetButtons(false);
        FWorking = true;
        IProgress Unshown;
        TWorkerProgress<> Checking(Unshown);
        Valid = Checking.Run([&] {
            return Card->ReadableRoot(Root, ErrStr) &&
                   !FindEntryNoCase(Root, GPI::SetupFile).isEmpty();
        });
        FWorking = false;
        SetButtons(true);
    }
    if (!Valid) {
        ShowMsg(GPICard::NotValidCard, taCenter, mkError, 5);
        return;
    }
    if (!ShowMsg(QStringLiteral("Are you sure you want To\r\nERASE the current data?"), taCenter,
                 mkConfirm, 0))
        return;
    SetButtons(false);
    FWorking = true;
    HideStopCombo();
    TPanelProgress Panel(uiPanels.get());
    uiPanels->ProgressHead->setText(QStringLiteral("Reading SD card, please wait"));
    uiPanels->ProgressLog->clear();
    PanelColour(uiPanels->ProgressPanel, "#ffff80");
    ShowPanel(uiPanels->ProgressPanel, true);
    // The card is read on a worker thread while this window keeps answering; the profile read
    // from it is loaded on this thread.
    ui->GPISD->SetPolling(false);
    QStringList Log;
    TLoadResult Outcome = TLoadResult::Read;
    TWorkerProgress<> Progress(Panel);
    const bool Read =
        Progress.Run([&] { return Profile.ReadFromCard(*Card, &Progress, Log, ErrStr, &Outcome); });
    ui->GPISD->SetPolling(true);
    ShowPanel(uiPanels->ProgressPanel, false);
    FWorking = false;
    SetButtons(true);
    if (!Read) {
        // Refused or damaged: the current profile was not touched.
        ShowMsg(ErrStr, taCenter, mkError, 10);
        if (!FData.Stops2.Active())
            ReopenStops();
        return;
    }
    LoadProfile(GPICurrentDir, false);
    RefreshSymbols();
}

void TZR35Setup::WriteSDBtnClick() {
    ShowPanel(uiPanels->ProgressPanel, false);
    ui->PageControl1->setEnabled(true);
    if (!ShowMsg(QStringLiteral("This will format the SD Card.\r\nDo you still wish To proceed?"),
                 taCenter, mkConfirm, 0))
        return;
    QString ErrStr;
    auto Card = TCardVolume::Open(CardDrive, ErrStr);
    if (!Card) {
        ShowMsg(ErrStr, taCenter, mkError, 5);
        return;
    }
    SetButtons(false);
    FWorking = true;
    HideStopCombo();
    Records().SaveSUs();
    const QString Background = Profile.FixBackground(ErrStr);
    Profile.CloseStops();

    TPanelProgress Panel(uiPanels.get());
    Panel.GroupBar(0, 7);
    Panel.FileBar(0, 100);
    uiPanels->ProgressHead->setText(QStringLiteral("Preparing SD card, please wait"));
    uiPanels->ProgressStatus->setText(QStringLiteral("Erasing old files."));
    uiPanels->ProgressLog->clear();
    PanelColour(uiPanels->ProgressPanel, "#ff8080");
    ShowPanel(uiPanels->ProgressPanel, true);
    // The selector does not poll while the card is formatted and written.
    ui->GPISD->SetPolling(false);
    FLogLines.clear();
    // The card is written on a worker thread while this window keeps answering; the writer
    // gets its own copy of the records and log, and its progress comes back to the panel here.
    QString Warning;
    QStringList Log;
    const auto Setup = Records().GPISU;
    TWorkerProgress<> Progress(Panel);
    const bool Written = Progress.Run([&] {
        return WriteGPICard(*Card, Setup, Background, &Progress, Log, ErrStr, -1, &Warning);
    });
    // The writer's log, less the lines it already showed while it worked.
    FLogLines = Log;
    QStringList ShownLive = Panel.Shown;
    for (const QString &Line : FLogLines)
        if (!ShownLive.removeOne(Line))
            Panel.Log(Line);
    FCardFiles.clear();
    QDirIterator It(GPIXportDir, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext())
        FCardFiles.append(It.next().mid(GPIXportDir.size() + 1));
    FCardFiles.sort();
    // The card's new label comes with a fresh list.
    const QString Drive = CardDrive;
    ui->GPISD->SetPolling(true);
    ui->GPISD->UpdateList();
    ui->GPISD->SetDrive(Drive);
    PanelColour(uiPanels->ProgressPanel, "#ffff80");
    if (Written)
        ShowMsg(Warning.isEmpty() ? GPICard::WriteDone
                                  : GPICard::WriteDone + QStringLiteral("\r\n\r\n") + Warning,
                taCenter, mkInformation, 5);
    else
        ShowMsg(ErrStr, taCenter, mkError, ErrStr.startsWith(QStringLiteral("Format")) ? 10 : 5);
    ui->ShowErrorsBtn->setVisible(!Written);
    FWorking = false;
    ShowPanel(uiPanels->ProgressPanel, false);
    SetButtons(true);
    ReopenStops();
}

void TZR35Setup::ShowErrorsBtnClick() {
    uiPanels->SourceList->clear();
    uiPanels->SourceList->addItems(FLogLines);
    uiPanels->DestList->clear();
    uiPanels->DestList->addItem(CardDrive);
    uiPanels->CopiedList->clear();
    uiPanels->CopiedList->addItems(FCardFiles);
    ShowPanel(uiPanels->FilePanel, true);
}

void TZR35Setup::ErrorDoneBtnClick() {
    ShowPanel(uiPanels->FilePanel, false);
    ui->ShowErrorsBtn->hide();
}
