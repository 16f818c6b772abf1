// The stop grid, the stop-symbol list, "Direction", the background choice and the preview.
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/ui/ZR35SU.h"
#include "ui_ZR35Stops.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPixmap>

namespace {
// Keeps the stop grid, the symbol list laid over it and the preview in step with the current row
// of FData.Stops2. A click moves the table first, and the preview is then drawn from that row. The
// row whose STOP is 0 holds the background's name, while stops 1 to 50 carry symbols. CurStop
// remembers the stop last clicked, which is the one the symbol list writes to. Code that edits the
// table notes the row beforehand and selects it again afterwards.
constexpr int PreviewLong = 592, PreviewShort = 355;
} // namespace

void TZR35Setup::ConnectStops() {
    uiStops->Direction->SetItems(
        {QStringLiteral("DOWN"), QStringLiteral("UP"), QStringLiteral("End of Call")});
    uiStops->Direction->SetItemIndex(0);
    uiStops->StopCombo->hide();
    // As a child of the viewport, the list can take the rectangle from visualRect without
    // converting coordinates.
    uiStops->StopCombo->setParent(uiStops->StopGrid->viewport());
    // Stays off until a click lands on the row with STOP 0.
    uiStops->BkGndBtn->setEnabled(false);
    uiStops->StopGrid->installEventFilter(this);
    uiStops->StopGrid->verticalHeader()->hide();
    connect(uiStops->StopGrid, &QAbstractItemView::clicked, this, &TZR35Setup::StopGridCellClick);
    connect(uiStops->StopGrid, &QAbstractItemView::doubleClicked, this,
            &TZR35Setup::StopGridDblClick);
    connect(uiStops->StopCombo, &QComboBox::activated, this, &TZR35Setup::StopComboChange);
    connect(uiStops->Direction, &TARadioGroup::Clicked, this, &TZR35Setup::DirectionClick);
    connect(uiStops->BkGndBtn, &QPushButton::clicked, this, &TZR35Setup::BkGndBtnClick);
}

void TZR35Setup::BindStops() {
    QTableView *Grid = uiStops->StopGrid;
    // A repeated call with the same model skips this block; otherwise the selection signal would
    // be connected once more each time.
    if (Grid->model() != &FData.DSStops2) {
        Grid->setModel(&FData.DSStops2);
        // Connected after setModel, because that call gives the grid a new selection model.
        // Through it the table also follows a row change made with the keyboard.
        connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &Current) {
                    if (Current.isValid() && FData.Stops2.Active())
                        FData.Stops2.MoveTo(Current.row());
                });
    }
    Grid->setColumnWidth(0, 50);
    Grid->setColumnWidth(1, 160);
    FData.Stops2.First();
    SelectStopRow(0);
    CurStop = 0;
}

// Rows outside the model, such as -1 when there is no current record, are ignored.
void TZR35Setup::SelectStopRow(int Row) {
    QTableView *Grid = uiStops->StopGrid;
    if (!Grid->model() || Row < 0 || Row >= Grid->model()->rowCount())
        return;
    Grid->setCurrentIndex(Grid->model()->index(Row, 1));
    // Moved explicitly, since currentRowChanged is not sent when the grid already stands on this
    // row although the table may have moved.
    FData.Stops2.MoveTo(Row);
}

// No selection, -1, counts as index 0, "DOWN".
int TZR35Setup::CurrentDirection() const {
    return qMax(0, uiStops->Direction->ItemIndex());
}

void TZR35Setup::DisplayBackground() {
    if (!FData.Stops2.Active())
        return;
    const bool Horizontal = GPI::IsHorizontal(Records().GPISU);
    const int W = Horizontal ? PreviewLong : PreviewShort;
    const int H = Horizontal ? PreviewShort : PreviewLong;
    // Centres the picture in a square of 600: lying, it starts at (600 - 592) / 2 = 4 and (600 -
    // 355) / 2 = 122; standing, the two values change places.
    uiStops->BackImage->setGeometry((600 - W) / 2, (600 - H) / 2, W, H);
    uiStops->PIImage->setGeometry(0, 0, W, H);
    // Noted so that the selected stop is current again at the end, wherever FixBackground leaves
    // the table.
    const int Row = FData.Stops2.RecNo();
    QString ErrStr;
    // A name without its picture falls back to "00" and the row is corrected.
    const QString Name = Profile.FixBackground(ErrStr);
    uiStops->BackImage->setPixmap(QPixmap(GPIRules::BackgroundPicture(Name, Horizontal)));
    FData.Stops2.MoveTo(Row);
}

void TZR35Setup::DisplayPI() {
    TTable &Stops = FData.Stops2;
    // Without an open table or a current row the old symbol is removed, not left standing.
    if (!Stops.Active() || Stops.RecNo() < 0) {
        uiStops->PIImage->clear();
        return;
    }
    const int Stop = Stops.AsInteger(QStringLiteral("STOP"));
    bool Cleared = false;
    const QString File =
        GPIRules::PreviewFile(Stops.AsString(QStringLiteral("NAME")), Stop, CurrentDirection(),
                              GPI::IsHorizontal(Records().GPISU), FSymbols, Cleared);
    if (Cleared) {
        // The name is no longer in the PI list: the stop shows its own number.
        QString ErrStr;
        // The row is noted before the correction is written and selected again after it, so the
        // preview does not jump to another stop.
        const int Row = Stops.RecNo();
        Profile.SetStopSymbol(Stop, QString(), GPI::CodeOwnNumber, ErrStr);
        SelectStopRow(Row);
    }
    if (File.isEmpty())
        uiStops->PIImage->clear();
    else
        uiStops->PIImage->setPixmap(QPixmap(File));
}

void TZR35Setup::HideStopCombo() {
    uiStops->StopCombo->hide();
}

void TZR35Setup::StopGridCellClick(const QModelIndex &Index) {
    if (!Index.isValid() || !FData.Stops2.Active())
        return;
    // Only a different row is selected; a click within the current row leaves the current cell
    // alone.
    if (uiStops->StopGrid->currentIndex().row() != Index.row())
        uiStops->StopGrid->setCurrentIndex(Index);
    FData.Stops2.MoveTo(Index.row());
    const int Stop = FData.Stops2.AsInteger(QStringLiteral("STOP"));
    uiStops->BkGndBtn->setEnabled(Stop == 0);
    DisplayPI();
    // An open list belongs to the stop it was opened for, so it closes when another stop is
    // clicked. The comparison has to come before CurStop takes the new number.
    if (Stop != CurStop)
        HideStopCombo();
    CurStop = Stop;
}

void TZR35Setup::StopGridDblClick(const QModelIndex &Index) {
    if (!Index.isValid() || !FData.Stops2.Active())
        return;
    // Runs the single click's work first, so that the table and CurStop already stand on this row
    // when the list is placed and filled.
    StopGridCellClick(Index);
    // The background row has no symbol to choose; its picture is set through BkGndBtn.
    if (CurStop == 0) {
        HideStopCombo();
        return;
    }
    // The symbol list lies exactly over the stop's name cell.
    QComboBox *Combo = uiStops->StopCombo;
    // Column 1 is used whichever column was double-clicked.
    const QRect Cell =
        uiStops->StopGrid->visualRect(uiStops->StopGrid->model()->index(Index.row(), 1));
    // Keeps StopComboChange from storing anything while the list is being set to the stop's
    // present symbol.
    FLoading = true;
    Combo->setGeometry(Cell);
    Combo->setCurrentIndex(
        GPIRules::ChoiceIndex(FData.Stops2.AsString(QStringLiteral("NAME")), CurStop, FSymbols));
    Combo->show();
    Combo->raise();
    FLoading = false;
}

void TZR35Setup::StopComboChange(int Index) {
    TTable &Stops = FData.Stops2;
    // Stop 0 is the background row and must not receive a symbol, so only 1 to 50 pass.
    if (FLoading || Index < 0 || CurStop < 1 || CurStop > 50 || !Stops.Active())
        return;
    const int Row = Stops.RecNo();
    const QString Text = uiStops->StopCombo->itemText(Index);
    QString ErrStr;
    // Name and code are derived from the same index, text and stop, so the two stored values
    // belong together. On failure the list stays open for another choice.
    if (!Profile.SetStopSymbol(CurStop, GPIRules::NameForChoice(Index, Text, CurStop),
                               GPIRules::CodeForChoice(Index, Text, CurStop), ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 5);
        SelectStopRow(Row);
        return;
    }
    HideStopCombo();
    // The row is selected before the preview is drawn, because DisplayPI reads the table's current
    // row.
    SelectStopRow(Row);
    DisplayPI();
}

void TZR35Setup::DirectionClick(int) {
    DisplayPI();
}

void TZR35Setup::BkGndBtnClick() {
    TTable &Stops = FData.Stops2;
    // The stop is read again here, because the keyboard can move the row after a click has enabled
    // the button.
    if (!Stops.Active() || Stops.AsInteger(QStringLiteral("STOP")) != 0)
        return;
    const QString Folder = GPI::IsHorizontal(Records().GPISU) ? GPIAdsH : GPIAdsV;
    const QString File = Dialogs().OpenFileName(QStringLiteral("Load BackGround"), Folder,
                                                QStringLiteral("PNG Files (*.PNG)"));
    if (File.isEmpty())
        return;
    // Only the file's name is stored, so a picture from elsewhere could not be found again.
    // Canonical paths make differently written paths to one folder compare equal; a subfolder is
    // refused.
    if (QFileInfo(File).canonicalPath() != QFileInfo(Folder).canonicalFilePath()) {
        ShowMsg(QStringLiteral("Error, the file MUST be\r\nin the source folder!"), taCenter,
                mkError, 5);
        return;
    }
    const int Row = Stops.RecNo();
    QString ErrStr;
    // The steps run in this order and stop at the first failure. completeBaseName drops only the
    // last suffix: "Hall.v2.png" is stored as "Hall.v2".
    if (!Stops.Edit() ||
        !Stops.SetFieldValue(QStringLiteral("NAME"), QFileInfo(File).completeBaseName(), ErrStr) ||
        !Stops.Post(ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 5);
        return;
    }
    // DisplayBackground takes the current row as the one to return to, so the row is selected
    // first.
    SelectStopRow(Row);
    DisplayBackground();
}
