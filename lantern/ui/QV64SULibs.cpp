// The ADs/PIs tab: the advertisement name list, the car's PI and advertisement grids with their
// in-grid selectors, the screen preview, the picture imports and "Play PI".
#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/Libraries.h"
#include "lantern/Preview.h"
#include "lantern/SetupParams.h"
#include "lantern/ui/QV64SU.h"
#include "media/CardVolume.h"
#include "media/MediaPlayer.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// "Play PI" gives up and restores the buttons when a prompt has not ended after this long.
constexpr int PlayPIGuardMs = 60000;
// How long an imported advertisement stays in view before the next file of the selection.
constexpr int ImportPauseMs = 2000;

QString RowName(TTable &Table, int Idx) {
    for (int Row = 0; Row < Table.RecordCount(); ++Row)
        if (Table.RowValue(Row, 0).toInt() == Idx)
            return Table.RowValue(Row, 1).toString();
    return {};
}

// Writes NAME of the row with IDX Idx.
bool SetRowName(TTable &Table, int Idx, const QString &Name) {
    for (int Row = 0; Row < Table.RecordCount(); ++Row)
        if (Table.RowValue(Row, 0).toInt() == Idx) {
            QString Err;
            Table.MoveTo(Row);
            return Table.Edit() && Table.SetFieldValue(QStringLiteral("NAME"), Name, Err) &&
                   Table.Post(Err);
        }
    return false;
}

void BindGrid(QTableView *Grid, TTableModel *Model) {
    Grid->setModel(Model);
    Grid->setColumnWidth(0, 30);
    Grid->setColumnWidth(1, 160);
    Grid->verticalHeader()->hide();
}

} // namespace

void TQV64Setup::FillADCombo() {
    // The base names of the advertisement library, sorted without regard to case.
    QStringList Names;
    for (const QFileInfo &File : QDir(AdsSrcDir).entryInfoList({QStringLiteral("*.PNG")},
                                                               QDir::Files | QDir::CaseSensitive))
        Names << File.completeBaseName();
    for (const QFileInfo &File : QDir(AdsSrcDir).entryInfoList({QStringLiteral("*.png")},
                                                               QDir::Files | QDir::CaseSensitive))
        if (!Names.contains(File.completeBaseName()))
            Names << File.completeBaseName();
    Names.sort(Qt::CaseInsensitive);
    const QSignalBlocker Block(uiLibs->ADCombo);
    uiLibs->ADCombo->clear();
    uiLibs->ADCombo->addItems(Names);
    const QSignalBlocker BlockPI(uiLibs->PICombo);
    uiLibs->PICombo->clear();
    uiLibs->PICombo->addItems(FData.PINames());
}

void ShowFitted(QLabel *Label, const QString &File) {
    const QPixmap Picture(File);
    const QSize Room = Label->contentsRect().size().expandedTo(Label->minimumSize());
    Label->setPixmap(Picture.isNull() ||
                             (Picture.width() <= Room.width() && Picture.height() <= Room.height())
                         ? Picture
                         : Picture.scaled(Room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TQV64Setup::BindLists() {
    BindGrid(uiLibs->PIDBGrid, &FData.DSPIs1);
    BindGrid(uiLibs->ADDBGrid, &FData.DSADs1);
    const QSignalBlocker BlockStops(uiLibs->Stops);
    uiLibs->Stops->setValue(FData.PIs1.RecordCount());
    const QSignalBlocker BlockADs(uiLibs->ADs);
    uiLibs->ADs->setValue(FData.ADs1.RecordCount());
    CurPI = FData.PIs1.IsEmpty() ? 0 : FData.PIs1.RowValue(0, 0).toInt();
    CurAd = FData.ADs1.IsEmpty() ? 0 : FData.ADs1.RowValue(0, 0).toInt();
    RefreshPreview();
}

void TQV64Setup::UnbindLists() {
    uiLibs->PIDBGrid->setModel(nullptr);
    uiLibs->ADDBGrid->setModel(nullptr);
    uiLibs->PICombo->hide();
    uiLibs->ADCombo->hide();
    FData.PIs1.Close();
    FData.PIsDB1.Disconnect();
    FData.ADs1.Close();
    FData.ADsDB1.Disconnect();
    CurPI = CurAd = 0;
    uiLibs->PreviewImg->clear();
}

void TQV64Setup::ConnectLibs() {
    Ui::TQV64SULibs *L = uiLibs.get();
    // A count applies when its editing is finished (Enter, focus out, the arrows), not with
    // every digit typed: "50" typed over "10" never means 5 rows.
    L->Stops->setKeyboardTracking(false);
    L->ADs->setKeyboardTracking(false);
    connect(L->Stops, &QSpinBox::valueChanged, this, [this](int V) { SlotCountChange(false, V); });
    connect(L->ADs, &QSpinBox::valueChanged, this, [this](int V) { SlotCountChange(true, V); });
    connect(L->PIDBGrid, &QTableView::clicked, this,
            [this](const QModelIndex &I) { GridClick(false, I); });
    connect(L->ADDBGrid, &QTableView::clicked, this,
            [this](const QModelIndex &I) { GridClick(true, I); });
    connect(L->PIDBGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &I) { GridDblClick(false, I); });
    connect(L->ADDBGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &I) { GridDblClick(true, I); });
    connect(L->PICombo, &QComboBox::activated, this, [this] { SelectorChange(false); });
    connect(L->ADCombo, &QComboBox::activated, this, [this] { SelectorChange(true); });
    connect(L->Direction, &QComboBox::currentIndexChanged, this, &TQV64Setup::RefreshPreview);
    // The preview follows every setting that changes the card's pictures; these run after the
    // settings' own handlers.
    connect(uiParams->BGColor, &QComboBox::currentIndexChanged, this, &TQV64Setup::RefreshPreview);
    connect(uiParams->ShowClockCheck, &QCheckBox::toggled, this, &TQV64Setup::RefreshPreview);
    connect(ui->ModelCombo, &QComboBox::currentIndexChanged, this, &TQV64Setup::RefreshPreview);
    connect(ui->Use10CB, &QCheckBox::toggled, this, &TQV64Setup::RefreshPreview);
    connect(L->ImportAdBtn, &QPushButton::clicked, this, &TQV64Setup::ImportAdBtnClick);
    connect(L->AEdit1, &QLineEdit::textEdited, this, &TQV64Setup::AEdit1KeyUp);
    connect(L->AEdit1, &QLineEdit::returnPressed, this, [this] {
        if (uiLibs->ABtn1->isEnabled())
            ABtn1Click();
    });
    connect(L->ABtn1, &QPushButton::clicked, this, &TQV64Setup::ABtn1Click);
    connect(L->ABtn2, &QPushButton::clicked, this, &TQV64Setup::ABtn2Click);
    connect(uiParams->ImportLogoBtn, &QPushButton::clicked, this, &TQV64Setup::ImportLogoBtnClick);
    connect(uiParams->UseDefLogo, &QPushButton::clicked, this, &TQV64Setup::UseDefLogoClick);
    connect(uiParams->AKCEdit, &QLineEdit::textChanged, this, &TQV64Setup::AKCEditChange);
    connect(L->PlayPIBtn, &QPushButton::clicked, this, &TQV64Setup::PlayPIBtnClick);
    FPIGuard = new QTimer(this);
    FPIGuard->setSingleShot(true);
    connect(FPIGuard, &QTimer::timeout, this, [this] {
        FPromptQueue.clear();
        FinishPlayPI();
    });
}

void TQV64Setup::SlotCountChange(bool Ads, int Value) {
    if (FLoading || !(Ads ? FData.ADs1 : FData.PIs1).Active())
        return;
    TTable &Table = Ads ? FData.ADs1 : FData.PIs1;
    const QList<int> Lost = AssignedRowsLost(Table, Value);
    if (!Lost.isEmpty() &&
        !ShowMsg(
            QStringLiteral("%1 %2 with a chosen %3 will be removed (%4 %5).\r\n"
                           "Do you want to continue?")
                .arg(Lost.size())
                .arg(Ads ? (Lost.size() == 1 ? QStringLiteral("ad row") : QStringLiteral("ad rows"))
                         : (Lost.size() == 1 ? QStringLiteral("stop") : QStringLiteral("stops")))
                .arg(Ads ? QStringLiteral("ad") : QStringLiteral("PI"))
                .arg(Ads ? QStringLiteral("Ads") : QStringLiteral("Stops"), RowRanges(Lost)),
            taCenter, mkConfirm, 0)) {
        QSpinBox *Box = Ads ? uiLibs->ADs : uiLibs->Stops;
        const QSignalBlocker Block(Box);
        Box->setValue(Table.RecordCount());
        return;
    }
    QTableView *Grid = Ads ? uiLibs->ADDBGrid : uiLibs->PIDBGrid;
    Grid->setModel(nullptr);
    QString Err;
    const bool Ok = Ads ? SetAdCount(FData.ADs1, Records().SU4, Value, Err)
                        : SetStopCount(FData.PIs1, Value, Err);
    BindGrid(Grid, Ads ? &FData.DSADs1 : &FData.DSPIs1);
    (Ads ? CurAd : CurPI) = 1;
    if (!Ok)
        ShowMsg(Err, taCenter, mkError, 0);
    RefreshPreview();
}

void TQV64Setup::GridClick(bool Ads, const QModelIndex &Index) {
    (Ads ? uiLibs->PICombo : uiLibs->ADCombo)->hide();
    QComboBox *Own = Ads ? uiLibs->ADCombo : uiLibs->PICombo;
    TTable &Table = Ads ? FData.ADs1 : FData.PIs1;
    const int Idx = Table.RowValue(Index.row(), 0).toInt();
    int &Cur = Ads ? CurAd : CurPI;
    if (Idx != Cur)
        Own->hide();
    Cur = Idx;
    RefreshPreview();
}

void TQV64Setup::GridDblClick(bool Ads, const QModelIndex &Index) {
    GridClick(Ads, Index);
    QTableView *Grid = Ads ? uiLibs->ADDBGrid : uiLibs->PIDBGrid;
    QComboBox *Own = Ads ? uiLibs->ADCombo : uiLibs->PICombo;
    const int Cur = Ads ? CurAd : CurPI;
    const QString Name = RowName(Ads ? FData.ADs1 : FData.PIs1, Cur);
    // The selector lies exactly over the row's NAME cell.
    const QRect Cell = Grid->visualRect(Grid->model()->index(Index.row(), 1));
    Own->setGeometry(QRect(
        Grid->viewport()->mapTo(Own->parentWidget(), Cell.topLeft()) + QPoint(2, 2), Cell.size()));
    FLoading = true;
    QString Wanted = Name;
    if (Wanted.isEmpty() && !Ads) {
        // A stop without NAME: the list entry whose code is the stop's own number.
        const TPINames Names = PINamesFromDataModule();
        for (const QString &Entry : FData.PINames()) {
            QString Code;
            if (Names.Find(Entry, Code) && Code == TwoDigits(Cur))
                Wanted = Entry;
        }
    } else if (Wanted.isEmpty())
        Wanted = TwoDigits(Cur);
    Own->setCurrentIndex(Own->findText(Wanted, Qt::MatchFixedString));
    FLoading = false;
    Own->show();
    Own->raise();
    Own->setFocus();
}

void TQV64Setup::SelectorChange(bool Ads) {
    if (FLoading)
        return;
    QComboBox *Own = Ads ? uiLibs->ADCombo : uiLibs->PICombo;
    const QString Chosen = Own->currentText();
    const int Cur = Ads ? CurAd : CurPI;
    QString Name = Chosen;
    if (Ads) {
        if (Own->currentIndex() == 0)
            Name = QStringLiteral("00");
        else if (Chosen == TwoDigits(Cur))
            Name.clear();
    } else {
        bool Number = false;
        if (Chosen.toInt(&Number) == Cur && Number)
            Name.clear(); // the stop's own picture
    }
    TTable &Table = Ads ? FData.ADs1 : FData.PIs1;
    SetRowName(Table, Cur, Name);
    QTableView *Grid = Ads ? uiLibs->ADDBGrid : uiLibs->PIDBGrid;
    // The focus goes back to the grid, on the row just chosen: hidden, the selector would hand
    // it to the next box of the tab, the count editor, where the next digit typed removes rows.
    Grid->setFocus();
    Own->hide();
    BindGrid(Grid, Ads ? &FData.DSADs1 : &FData.DSPIs1);
    for (int Row = 0; Row < Table.RecordCount(); ++Row)
        if (Table.RowValue(Row, 0).toInt() == Cur && Grid->model())
            Grid->setCurrentIndex(Grid->model()->index(Row, 1));
    RefreshPreview();
    SetButtons(true);
}

void TQV64Setup::RefreshPreview() {
    // While a car is being loaded the editors still show the previous one: LoadProfile draws
    // the preview when they are filled.
    if (FLoading)
        return;
    if (Profile.CurPath.isEmpty() || !FData.PIs1.Active()) {
        uiLibs->PreviewImg->clear();
        return;
    }
    TCardContext C = CardContextOf(Records().SU4, Profile.CurPath);
    // The window's selectors may be ahead of the record while it is being filled.
    C.ModelIndex =
        ui->ModelCombo->currentIndex() < 0 ? C.ModelIndex : ui->ModelCombo->currentIndex();
    C.Use10 = C.TQN() && ui->Use10CB->isChecked();
    C.Clock = uiParams->ShowClockCheck->isChecked();
    TPreviewParts Parts;
    Parts.GlowIndex = std::clamp(uiParams->BGColor->currentIndex(), 0, 15);
    Parts.Logo = LogoPictureSource(Profile.CurPath);
    if (CurPI > 0) {
        bool Cleared = false;
        const QString Name = RowName(FData.PIs1, CurPI);
        Parts.PI = PIPictureSource(CurPI, Name, PINamesFromDataModule(),
                                   uiLibs->Direction->currentIndex(), Cleared);
        if (Cleared)
            SetRowName(FData.PIs1, CurPI, QString());
    }
    // An ad row without a picture gets none on the card: the preview shows its area empty,
    // without a notice each time the row is chosen (the card write asks about it once).
    if (const QString Ad =
            CurAd > 0 ? AdPictureSource(RowName(FData.ADs1, CurAd), CurAd) : QString();
        QFileInfo(Ad).isFile())
        Parts.Ad = Ad;
    const TPreview P = ComposePreview(C, Parts);
    uiLibs->PreviewImg->setPixmap(QPixmap::fromImage(P.Screen));
    // The General Settings tab, where the glow and the logo are chosen, shows the same screen.
    uiParams->BGImage->setPixmap(QPixmap::fromImage(P.Screen).scaled(
        uiParams->BGImage->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    for (const QString &Error : P.Errors)
        ShowMsg(Error, taCenter, mkConfirm, 5);
}

void TQV64Setup::ImportAdBtnClick() {
    if (!ShowMsg(QStringLiteral("The ad should be 960x800 pixels\r\nor it will be distorted and\r\n"
                                "the name can only be 8 characters.\r\nDo you still want to "
                                "continue?"),
                 taCenter, mkConfirm, 0))
        return;
    SetButtons(false);
    const QStringList Files =
        Dialogs().OpenFileNames(QStringLiteral("Import AD"), QString(),
                                QStringLiteral("png Files (*.PNG *.png);;bmp Files (*.BMP *.bmp)"));
    if (Files.isEmpty()) {
        SetButtons(true);
        return;
    }
    FImportQueue = Files;
    CentrePanel(uiLibs->Panel1);
    uiLibs->CheckBox1->hide();
    uiLibs->CheckBox1->setChecked(false);
    uiLibs->AEdit1->show();
    uiLibs->ABtn1->show();
    uiLibs->ABtn2->show();
    uiLibs->ListBox3->clear();
    uiLibs->ListBox3->addItem(QStringLiteral("Converting AD image/s."));
    uiLibs->Panel1->show();
    uiLibs->Panel1->raise();
    ShowNextImport();
}

void TQV64Setup::ShowNextImport() {
    if (FImportQueue.isEmpty()) {
        FinishImport();
        return;
    }
    const QString File = FImportQueue.first();
    uiLibs->AEdit1->setText(QFileInfo(File).completeBaseName().left(8));
    ShowFitted(uiLibs->Image1, File);
    uiLibs->ABtn2->setEnabled(true);
    AEdit1KeyUp();
}

void TQV64Setup::AEdit1KeyUp() {
    QLineEdit *Edit = uiLibs->AEdit1;
    if (Edit->text().isEmpty())
        Edit->setText(QStringLiteral("Enter Name"));
    if (Edit->text().size() > 20)
        Edit->setText(Edit->text().left(20));
    uiLibs->ABtn1->setEnabled(AdNameSavable(Edit->text()));
}

void TQV64Setup::ABtn1Click() {
    if (FSaveWait) {
        // A card conversion waits for this choice (the logo check box, or an ad name).
        uiLibs->ABtn1->setEnabled(false);
        FSaveWait->quit();
        return;
    }
    if (FImportQueue.isEmpty() || FImportPause->isActive())
        return;
    const QString Name = uiLibs->AEdit1->text();
    if (QFileInfo::exists(AdsSrcDir + QLatin1Char('/') + Name + QStringLiteral(".PNG")) &&
        !ShowMsg(QStringLiteral("This file name already exists!\r\nDo you want to replace the "
                                "file?"),
                 taCenter, mkConfirm, 0))
        return;
    uiLibs->ABtn1->setEnabled(false);
    QString Err;
    if (!ImportAdPicture(FImportQueue.first(), Name, Err)) {
        ShowMsg(QStringLiteral("Ad file Error:\r\n") + Err, taCenter, mkError, 0);
        FinishImport();
        return;
    }
    ShowFitted(uiLibs->Image1, AdsSrcDir + QLatin1Char('/') + Name + QStringLiteral(".PNG"));
    if (uiLibs->ADCombo->findText(Name, Qt::MatchFixedString) < 0)
        uiLibs->ADCombo->addItem(Name);
    FImportQueue.removeFirst();
    RefreshPreview();
    if (FImportQueue.isEmpty()) {
        FinishImport();
        return;
    }
    // The result stays in view a moment before the next file; the window keeps working.
    uiLibs->ABtn2->setEnabled(false);
    FImportPause->start(ImportPauseMs);
}

void TQV64Setup::ABtn2Click() {
    // "Use Default PI": this file is skipped and the import goes on with the next one.
    uiLibs->AEdit1->clear();
    uiLibs->ABtn1->setEnabled(false);
    if (FImportPause->isActive())
        return;
    if (!FImportQueue.isEmpty())
        FImportQueue.removeFirst();
    ShowNextImport();
}

void TQV64Setup::FinishImport() {
    FImportPause->stop();
    FImportQueue.clear();
    uiLibs->ABtn2->setEnabled(true);
    uiLibs->ListBox3->clear();
    uiLibs->Image1->clear();
    uiLibs->Panel1->hide();
    SetButtons(true);
}

void TQV64Setup::ImportLogoBtnClick() {
    if (Profile.CurPath.isEmpty() ||
        !ShowMsg(QStringLiteral("The logo should be a png\r\nfile of 320 x 232, otherwise\r\nit "
                                "will be distorted.\r\n\r\nDo you want to continue?"),
                 taCenter, mkConfirm, 0))
        return;
    QString Err;
    if (CardHoldsUnit()) {
        // A unit's card in the drive: its own logo, the border cut from a new-format card's.
        // Only that picture is read from the card, where it is.
        const std::unique_ptr<TCardVolume> Card = OpenImportCard(Err);
        const std::unique_ptr<TCardReader> Files = Card ? Card->Reader(Err) : nullptr;
        const QString Szz =
            Files ? Files->FindFile(QStringLiteral("VIDEO.SYS/I001.SZZ")) : QString();
        if (!Szz.isEmpty()) {
            const QTemporaryDir Scratch;
            const QString Copy = Scratch.filePath(QStringLiteral("I001.SZZ"));
            QByteArray Bytes;
            if (!Scratch.isValid())
                Err = QStringLiteral("No scratch folder could be made for the card's logo.");
            if (!Scratch.isValid() || !Files->ReadFile(Szz, Bytes, Err) ||
                !WriteFileAtomic(Copy, Bytes, Err) ||
                !ImportLogoSZZ(Copy, Profile.CurPath, ImpNew, Err))
                ShowMsg(QStringLiteral("Logo file Error\r\n") + Err, taCenter, mkConfirm, 5);
            RefreshPreview();
            return;
        }
    }
    const QString File = Dialogs().OpenFileName(QStringLiteral("Import Logo"), GetSpecialFolder(2),
                                                QStringLiteral("png Files (*.PNG *.png)"));
    if (File.isEmpty())
        return;
    if (!ImportLogoPNG(File, Profile.CurPath, Err))
        ShowMsg(QStringLiteral("Logo file Error\r\n") + Err, taCenter, mkConfirm, 5);
    RefreshPreview();
}

void TQV64Setup::UseDefLogoClick() {
    if (Profile.CurPath.isEmpty() ||
        !ShowMsg(QStringLiteral("Are you sure you want to\r\nRESTORE the DEFAULT Logo?"), taCenter,
                 mkConfirm, 0))
        return;
    QString Err;
    if (!RestoreDefaultLogo(Profile.CurPath, Err))
        ShowMsg(QStringLiteral("Logo file Error\r\n") + Err, taCenter, mkError, 0);
    RefreshPreview();
}

void TQV64Setup::AKCEditChange() {
    // The access-code export has nothing to write while the code is 0 (the rule of SetButtons;
    // the editor's own handler has stored the code by now).
    if (!FLoading)
        SetButtons(BState);
}

void TQV64Setup::PlayPIBtnClick() {
    if (CurPI <= 0)
        return;
    bool Cleared = false;
    const QString Prompt =
        PIPromptFile(CurPI, RowName(FData.PIs1, CurPI), PINamesFromDataModule(), Cleared);
    if (Cleared)
        SetRowName(FData.PIs1, CurPI, QString());
    FPromptQueue = {Prompt};
    const int Direction = uiLibs->Direction->currentIndex();
    if (Direction == pdDown || Direction == pdUp)
        FPromptQueue << FloorPromptsDir + (Direction == pdDown ? QStringLiteral("/F100.WAV")
                                                               : QStringLiteral("/F101.WAV"));
    if (!FPIPlayer) {
        FPIPlayer = new TAMediaPlayer(nullptr, nullptr, this);
        FPIPlayer->OnNotify = [this](TMPNotifyValues Value) {
            if (Value == nvSuccessful)
                PlayNextPrompt();
            else if (Value != nvSuperseded) {
                FPromptQueue.clear();
                FinishPlayPI();
            }
        };
    }
    SetButtons(false);
    PlayNextPrompt();
}

void TQV64Setup::PlayNextPrompt() {
    while (!FPromptQueue.isEmpty()) {
        const QString File = FPromptQueue.takeFirst();
        if (!QFileInfo(File).isFile())
            continue; // a missing announcement plays as nothing
        FPIPlayer->FileName = File;
        QString Err;
        if (!FPIPlayer->Open(Err))
            break;
        FPIGuard->start(PlayPIGuardMs);
        FPIPlayer->Play(); // ends with one notification, also when it cannot start
        return;
    }
    FPromptQueue.clear();
    FinishPlayPI();
}

void TQV64Setup::FinishPlayPI() {
    if (FPIGuard)
        FPIGuard->stop();
    if (FPIPlayer && FPIPlayer->IsOpen()) {
        FPIPlayer->Notify = false;
        FPIPlayer->Close();
        FPIPlayer->Notify = true;
    }
    SetButtons(true);
}
