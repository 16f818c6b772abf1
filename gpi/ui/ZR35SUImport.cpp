// The import panel: a custom background's import and the symbol refresh, with per-image
// progress and an "Abort" that keeps no half-made background.
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/BackgroundImages.h"
#include "gpi/ui/ZR35SU.h"
#include "ui_ZR35Panels.h"
#include "ui_ZR35SU.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpressionValidator>

namespace {

// Leads the user from a chosen pair of pictures to a finished background, and lends the same panel
// to the symbol refresh. ImpCustBackBtnClick resets the panel, Button7Click fills HBack and VBack,
// AEdit1Change decides when Button2 may be pressed, and Button2Click runs the import. Both long
// jobs run inside their handler on the GUI thread and let clicks through by processing events.
// FWorking tells Button1Click that a job is running, and FAbort carries its answer back to the
// image engine.
const QString NoPath = QStringLiteral("-----");

// The import panel's bar and status line as the image engines' progress.
class TImportProgress : public IProgress {
public:
    explicit TImportProgress(Ui::TZR35Panels *Panels) : P(Panels) {}
    // The maximum is set before the value, because a value outside the current range is ignored. A
    // Max of 0 becomes 1, since a Qt bar from 0 to 0 shows a busy indicator. Position 7 with Max 5
    // gives 5.
    void GroupBar(int Position, int Max) override {
        P->ImportBar->setMaximum(qMax(1, Max));
        P->ImportBar->setValue(qBound(0, Position, qMax(1, Max)));
    }
    void Status(const QString &Text) override { P->ImportStatus->setText(Text); }
    // Lets a click on Button1 arrive while the engine holds this thread. Other clicks arrive too,
    // which is why Button2Click disables its inputs before it starts.
    void Yield() override { QCoreApplication::processEvents(); }

private:
    // Borrowed, not owned: the progress object lives on the stack of one handler call.
    Ui::TZR35Panels *P;
};

// A chosen picture's path in its label: the middle left out when the path is wider than the
// label, the whole path in the label's tooltip.
void ShowPath(QLabel *Label, const QString &Path) {
    // The label's text may be shortened, so the import takes its files from HBack and VBack and
    // never from the labels.
    Label->setToolTip(Path);
    Label->setText(
        Label->fontMetrics().elidedText(Path, Qt::ElideMiddle, Label->contentsRect().width()));
}

} // namespace

void TZR35Setup::ConnectImport() {
    connect(ui->ImpCustBackBtn, &QPushButton::clicked, this, &TZR35Setup::ImpCustBackBtnClick);
    connect(uiPanels->Button7, &QPushButton::clicked, this, &TZR35Setup::Button7Click);
    connect(uiPanels->Button2, &QPushButton::clicked, this, &TZR35Setup::Button2Click);
    connect(uiPanels->Button1, &QPushButton::clicked, this, &TZR35Setup::Button1Click);
    // Up to eight characters pass, and so does an empty name, so AEdit1Change has to test for
    // empty itself.
    uiPanels->AEdit1->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9 _]{0,8}")), uiPanels->AEdit1));
    connect(uiPanels->AEdit1, &QLineEdit::textChanged, this, &TZR35Setup::AEdit1Change);
}

void TZR35Setup::ImpCustBackBtnClick() {
    if (!ShowMsg(GPIImages::ImportQuestion, taCenter, mkConfirm, 0))
        return;
    Ui::TZR35Panels *P = uiPanels.get();
    // RefreshSymbols hides most of these on the same panel, so they are shown again here.
    for (QWidget *W : std::initializer_list<QWidget *>{
             P->HPathCaption, P->HPathLbl, P->VPathCaption, P->VPathLbl, P->AEdit1Lbl, P->AEdit1,
             P->Button7, P->Button2, P->Button1, P->ImportBar, P->ImportStatus, P->ImportPreview})
        W->show();
    P->UpdatingLbl->hide();
    // NoPath is the mark AEdit1Change looks for. Putting it back keeps Button2 off until a new
    // pair is chosen.
    for (QLabel *Label : {P->HPathLbl, P->VPathLbl}) {
        Label->setText(NoPath);
        Label->setToolTip(QString());
    }
    P->ImportPreview->clear();
    P->ImportStatus->clear();
    P->Button7->setEnabled(true);
    P->Button1->setEnabled(true);
    // Disabled here directly, because clearing a name that is already empty sends no textChanged.
    P->Button2->setEnabled(false);
    P->AEdit1->setEnabled(true);
    P->AEdit1->clear();
    P->ImportBar->setValue(0);
    HBack.clear();
    VBack.clear();
    ShowPanel(P->ImportPanel, true);
}

// Nothing is stored until both dialogs have returned a file, so cancelling the second one leaves
// the former pair, its labels and the preview as they were.
void TZR35Setup::Button7Click() {
    const QString Folder = GetSpecialFolder(2);
    const QString H = Dialogs().OpenFileName(QStringLiteral("Load Horizontal Background Image"),
                                             Folder, QStringLiteral("PNG Files (*.PNG)"));
    if (H.isEmpty())
        return;
    const QString V = Dialogs().OpenFileName(QStringLiteral("Load Vertical Background Image"),
                                             Folder, QStringLiteral("PNG Files (*.PNG)"));
    if (V.isEmpty())
        return;
    HBack = H;
    VBack = V;
    ShowPath(uiPanels->HPathLbl, H);
    ShowPath(uiPanels->VPathLbl, V);
    uiPanels->ImportPreview->setPixmap(
        QPixmap(H).scaled(uiPanels->ImportPreview->size(), Qt::KeepAspectRatio));
    // Called directly because no text changed: the name may have been typed before the pictures
    // were chosen.
    AEdit1Change();
}

// Called back by the engine during Button2Click with a picture and its file; the picture is fitted
// into the label with its proportions kept.
void TZR35Setup::ShowImportPreview(const QImage &Picture, const QString &File) {
    QLabel *Preview = uiPanels->ImportPreview;
    Preview->setPixmap(QPixmap::fromImage(
        Picture.scaled(Preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ++FPreviewsShown;
    FPreviewFile = File;
}

// Testing the vertical label alone is enough, since Button7Click sets both paths together or
// neither.
void TZR35Setup::AEdit1Change() {
    uiPanels->Button2->setEnabled(!uiPanels->AEdit1->text().isEmpty() &&
                                  uiPanels->VPathLbl->text() != NoPath);
}

void TZR35Setup::Button2Click() {
    Ui::TZR35Panels *P = uiPanels.get();
    const QString Name = P->AEdit1->text();
    ShowMsg(GPIImages::TakesTime, taCenter, mkInformation, 5);
    P->Button7->setEnabled(false);
    P->Button2->setEnabled(false);
    P->AEdit1->setEnabled(false);
    // "Abort" stays live while the images are made.
    P->Button1->setEnabled(true);
    // Cleared before the start, or an "Abort" from an earlier run would still be standing when the
    // engine looks at it.
    FAbort = false;
    FWorking = true;
    ADPath = Name;
    // The number of symbols beyond the standard rows: three more than PIListStandardRows gives 3,
    // and a shorter list gives 0, not a negative count.
    const int Extra = qMax(0, int(FSymbols.size()) - PIListStandardRows);
    TImportProgress Progress(P);
    QString ErrStr;
    int Images = 0;
    FPreviewsShown = 0;
    FPreviewFile.clear();
    // The engine gets the address of FAbort, not its value, so a click handled during Yield is
    // visible to it in mid-run.
    const bool Ok = GPIImages::ImportBackground(
        Name, HBack, VBack, Extra, &Progress, ErrStr, &Images, &FAbort,
        [this](const QImage &Picture, const QString &File) { ShowImportPreview(Picture, File); });
    FWorking = false;
    if (!Ok)
        ShowMsg(ErrStr, taCenter, mkError, 5);
    // The panel stays open only when the import failed without an abort and before any image was
    // made. In the other cases it closes and the background is shown anew.
    if (!Ok && !FAbort && ErrStr != GPIImages::Aborted && Images == 0) {
        // A refused name or source: the technician may correct it in the open panel.
        P->Button7->setEnabled(true);
        P->AEdit1->setEnabled(true);
        AEdit1Change();
        return;
    }
    ShowPanel(P->ImportPanel, false);
    DisplayBackground();
}

// Has two roles. During a job it only raises the flag, and the handler that started the job closes
// the panel once the engine returns; otherwise it closes the panel at once.
void TZR35Setup::Button1Click() {
    if (FWorking) {
        FAbort = true;
        return;
    }
    ShowPanel(uiPanels->ImportPanel, false);
}

void TZR35Setup::RefreshSymbols() {
    Ui::TZR35Panels *P = uiPanels.get();
    // This search only decides whether the panel is shown. The refresh below is called in either
    // case.
    const QList<int> Found = GPIImages::NewExtraSymbols(PIListExtra);
    const bool Work = !Found.isEmpty() && !GPIImages::CustomBackgrounds().isEmpty();
    if (Work) {
        for (QWidget *W : std::initializer_list<QWidget *>{
                 P->HPathCaption, P->HPathLbl, P->VPathCaption, P->VPathLbl, P->AEdit1Lbl,
                 P->AEdit1, P->Button7, P->Button2, P->ImportPreview})
            W->hide();
        P->UpdatingLbl->show();
        P->Button1->show();
        P->Button1->setEnabled(true);
        P->ImportBar->setValue(0);
        ShowPanel(P->ImportPanel, true);
    }
    FAbort = false;
    // Without visible work the panel is not opened, so Button1 keeps its plain closing role.
    FWorking = Work;
    TImportProgress Progress(P);
    int NewSymbols = 0;
    QString ErrStr;
    const bool Ok = GPIImages::RefreshSymbols(&Progress, NewSymbols, ErrStr, &FAbort);
    FWorking = false;
    ShowPanel(P->ImportPanel, false);
    if (!Ok)
        ShowMsg(ErrStr, taCenter, mkError, 5);
    // The list is read again only after a complete refresh that added symbols; after a failure or
    // an abort the present list stays.
    if (NewSymbols > 0 && Ok) {
        // The PI list may have grown with the graphics: the symbol list follows it.
        FSymbols = GPIRules::PISymbols(FData);
    }
}
