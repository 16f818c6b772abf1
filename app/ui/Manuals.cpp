/*
 * Shows one PDF manual in a window of its own and keeps the toolbar in step with the view.
 * Activating the window drives loading: FormActivate compares the path built from ManualFile with
 * FShownPath and loads only when they differ, and closing the window drops the document again. The
 * current page is read from the view rather than stored, so scrolling, the buttons and the page
 * field agree through UpdatePageControls. Search fills FHits, and ShowHit selects one of them and
 * hands the list to the view.
 */
#include "app/ui/Manuals.h"

#include "app/ui/ManualView.h"
#include "common/PCommon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Zooming out multiplies by 1 / 1.25 = 0.8, so one step in and one step out return to the same
// zoom unless a limit cut one short.
constexpr double ZoomStep = 1.25;
constexpr double MinZoom = 0.1, MaxZoom = 8.0;
} // namespace

TManualsForm::TManualsForm(QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FDocument(new QPdfDocument(this)), FSearch(new QPdfSearchModel(this)),
      PDFViewer(new TManualView(this)) {
    setObjectName(QStringLiteral("TManualsForm"));
    setWindowTitle(QStringLiteral("Manual Viewer"));
    // Within a 1280 x 720 screen with its title bar.
    resize(1008, 680);
    PDFViewer->setObjectName(QStringLiteral("PDFViewer"));
    PDFViewer->setDocument(FDocument);
    PDFViewer->setPageMode(QPdfView::PageMode::MultiPage);
    PDFViewer->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    FSearch->setDocument(FDocument);
    // The toolbar must exist before the connections below, because their slots write to PageEdit,
    // PageCountLbl and ZoomLbl.
    BuildToolBar();
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(FToolBar);
    Layout->addWidget(PDFViewer);
    connect(PDFViewer->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TManualsForm::UpdatePageControls);
    connect(PDFViewer, &QPdfView::zoomFactorChanged, this, &TManualsForm::UpdateZoomLabel);
    connect(PDFViewer, &QPdfView::zoomModeChanged, this, &TManualsForm::UpdateZoomLabel);
    UpdatePageControls();
}

// The document, search model, view and toolbar are children of the form, so Qt deletes them with
// it.
TManualsForm::~TManualsForm() = default;

void TManualsForm::BuildToolBar() {
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    // Creates one toolbar action; the shortcut is repeated in the tooltip, as the button itself
    // shows only Text.
    auto Add = [this](const char *Name, const QString &Text, const QKeySequence &Key, auto Slot) {
        QAction *A = FToolBar->addAction(Text);
        A->setObjectName(QLatin1String(Name));
        A->setShortcut(Key);
        A->setToolTip(Key.isEmpty()
                          ? Text
                          : Text + QStringLiteral(" (") + Key.toString(QKeySequence::NativeText) +
                                QLatin1Char(')'));
        connect(A, &QAction::triggered, this, Slot);
        return A;
    };
    Add("PrintBtn", QStringLiteral("Print..."), QKeySequence::Print, [this] { PrintClick(); });
    FToolBar->addSeparator();
    Add("PrevPageBtn", QStringLiteral("< Page"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
        [this] { GoToPage(CurrentPage() - 1); });
    PageEdit = new QSpinBox(FToolBar);
    PageEdit->setObjectName(QStringLiteral("PageEdit"));
    PageEdit->setRange(1, 1);
    // Without this, typing 12 would report 1 first and jump to page 1 on the way.
    PageEdit->setKeyboardTracking(false);
    FToolBar->addWidget(PageEdit);
    PageCountLbl = new QLabel(FToolBar);
    PageCountLbl->setObjectName(QStringLiteral("PageCountLbl"));
    FToolBar->addWidget(PageCountLbl);
    connect(PageEdit, &QSpinBox::valueChanged, this, [this](int Value) {
        // A value that already matches the visible page must not jump, since that would scroll
        // back to the top of the page being read.
        if (Value - 1 != CurrentPage())
            GoToPage(Value - 1);
    });
    Add("NextPageBtn", QStringLiteral("Page >"), QKeySequence(Qt::CTRL | Qt::Key_PageDown),
        [this] { GoToPage(CurrentPage() + 1); });
    FToolBar->addSeparator();
    Add("ZoomOutBtn", QStringLiteral("Zoom -"), QKeySequence::ZoomOut,
        [this] { ZoomBy(1 / ZoomStep); });
    ZoomLbl = new QLabel(FToolBar);
    ZoomLbl->setObjectName(QStringLiteral("ZoomLbl"));
    // Room for the widest text is reserved so the buttons to the right do not shift as the number
    // changes.
    ZoomLbl->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000 %")));
    ZoomLbl->setAlignment(Qt::AlignCenter);
    FToolBar->addWidget(ZoomLbl);
    Add("ZoomInBtn", QStringLiteral("Zoom +"), QKeySequence::ZoomIn, [this] { ZoomBy(ZoomStep); });
    Add("FitWidthBtn", QStringLiteral("Fit Width"), QKeySequence(Qt::CTRL | Qt::Key_0),
        [this] { FitWidth(); });
    FToolBar->addSeparator();
    SearchEdit = new QLineEdit(FToolBar);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(QStringLiteral("Search"));
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setMaximumWidth(160);
    FToolBar->addWidget(SearchEdit);
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] {
        // Enter on an unchanged text steps to the next hit; a changed text, or one without hits,
        // starts a new search.
        if (SearchEdit->text() == FSearch->searchString() && !FHits.isEmpty())
            FindNext();
        else
            Search(SearchEdit->text());
    });
    Add("FindPrevBtn", QStringLiteral("Previous"), QKeySequence::FindPrevious,
        [this] { FindPrevious(); });
    Add("FindNextBtn", QStringLiteral("Next"), QKeySequence::FindNext, [this] { FindNext(); });
    HitsLbl = new QLabel(FToolBar);
    HitsLbl->setObjectName(QStringLiteral("HitsLbl"));
    HitsLbl->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral(" 0000 of 0000 ")));
    FToolBar->addWidget(HitsLbl);
    // This action has no button; adding it to the form is what makes its shortcut work.
    auto *Find = new QAction(this);
    Find->setShortcut(QKeySequence::Find);
    connect(Find, &QAction::triggered, this, [this] {
        SearchEdit->setFocus();
        SearchEdit->selectAll();
    });
    addAction(Find);
}

void TManualsForm::changeEvent(QEvent *Event) {
    QWidget::changeEvent(Event);
    // The event also arrives when the window loses activation, which must not load anything.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TManualsForm::FormActivate() {
    if (Busy)
        return;
    const QString Path = ProgDir + QStringLiteral("/MANUALS/") + ManualFile;
    // Returning to the window with the same manual leaves page, zoom and hits as they were.
    if (Path == FShownPath && FDocument->status() == QPdfDocument::Status::Ready)
        return;
    FDocument->close();
    // Cleared before loading, so that after a failed load the next activation tries again.
    FShownPath.clear();
    // The old hits refer to pages of the closed document; an empty search removes them from the
    // list, the view, the label and the search field.
    Search(QString());
    // Lets the emptied window repaint before the load below, which blocks until it has finished.
    QCoreApplication::processEvents();
    setWindowTitle(QStringLiteral("Manual Viewer - ") + QFileInfo(ManualFile).completeBaseName());
    if (ManualFile.isEmpty() || FDocument->load(Path) != QPdfDocument::Error::None) {
        // Runs closeEvent, which resets the search and the document once more.
        close();
        return;
    }
    FShownPath = Path;
    PDFViewer->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    PDFViewer->verticalScrollBar()->setValue(0);
    UpdatePageControls();
    UpdateZoomLabel();
    QCoreApplication::processEvents();
    FInit = false;
}

int TManualsForm::CurrentPage() const {
    return PDFViewer->PageAtTop();
}

void TManualsForm::GoToPage(int Page) {
    const int Count = FDocument->pageCount();
    if (Count <= 0)
        return;
    // Lets the page buttons pass any neighbour: on the first page, Previous asks for -1 and gets
    // 0.
    Page = std::clamp(Page, 0, Count - 1);
    PDFViewer->pageNavigator()->jump(Page, QPointF(), 0);
    PDFViewer->ShowPage(Page);
    UpdatePageControls();
}

void TManualsForm::UpdatePageControls() {
    const int Count = FDocument->pageCount();
    // Setting the range or value would otherwise emit valueChanged and could send the view to
    // another page while the user scrolls.
    const QSignalBlocker Block(PageEdit);
    // The range comes before the value, because a spin box clamps the value to its current range.
    // With no document it is 1 to 1.
    PageEdit->setRange(1, std::max(1, Count));
    PageEdit->setValue(Count > 0 ? CurrentPage() + 1 : 1);
    PageEdit->setEnabled(Count > 0);
    PageCountLbl->setText(QStringLiteral(" of %1 ").arg(Count));
}

void TManualsForm::ZoomBy(double Factor) {
    // Taken before the zoom changes, since the new layout moves the pages under the scroll
    // position.
    const int Page = CurrentPage();
    // Starts from the zoom actually drawn, so leaving fit-to-width does not jump: 1.6 fitted
    // becomes 1.6 * 1.25 = 2.0. Near the limit, 0.12 * 0.8 = 0.096 is raised to 0.1.
    const double Zoom = std::clamp(PDFViewer->EffectiveZoom() * Factor, MinZoom, MaxZoom);
    PDFViewer->setZoomMode(QPdfView::ZoomMode::Custom);
    PDFViewer->setZoomFactor(Zoom);
    PDFViewer->ShowPage(Page);
    UpdateZoomLabel();
}

void TManualsForm::FitWidth() {
    const int Page = CurrentPage();
    PDFViewer->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    PDFViewer->ShowPage(Page);
    UpdateZoomLabel();
}

void TManualsForm::UpdateZoomLabel() {
    ZoomLbl->setText(QString::number(qRound(PDFViewer->EffectiveZoom() * 100)) +
                     QStringLiteral(" %"));
}

// Collects the hits page by page, so their order follows the pages and an index can be stepped. An
// empty Text only clears the previous search.
int TManualsForm::Search(const QString &Text) {
    FHits.clear();
    FCurrentHit = -1;
    FSearch->setSearchString(Text);
    if (!Text.isEmpty())
        for (int Page = 0; Page < FDocument->pageCount(); ++Page)
            FHits += FSearch->resultsOnPage(Page);
    // Brings the field in line when the call came from code rather than from the field.
    if (SearchEdit->text() != Text)
        SearchEdit->setText(Text);
    if (FHits.isEmpty()) {
        PDFViewer->SetHits({}, -1);
        HitsLbl->setText(Text.isEmpty() ? QString() : QStringLiteral(" Not found "));
    } else {
        ShowHit(0);
    }
    return int(FHits.size());
}

void TManualsForm::ShowHit(int Index) {
    if (FHits.isEmpty())
        return;
    // Wraps in both directions; adding the size makes a negative remainder positive. With 5 hits,
    // 5 gives 0, and -1 gives (-1 + 5) % 5 = 4.
    FCurrentHit = (Index % int(FHits.size()) + int(FHits.size())) % int(FHits.size());
    const QPdfLink &Hit = FHits[FCurrentHit];
    PDFViewer->SetHits(FHits, FCurrentHit);
    // A hit without rectangles still needs an area to scroll to, so its location becomes a 1 x 1
    // point square.
    const QRectF Area = Hit.rectangles().isEmpty() ? QRectF(Hit.location(), QSizeF(1, 1))
                                                   : Hit.rectangles().first();
    PDFViewer->pageNavigator()->jump(Hit.page(), Hit.location(), 0);
    PDFViewer->ShowArea(Hit.page(), Area);
    HitsLbl->setText(QStringLiteral(" %1 of %2 ").arg(FCurrentHit + 1).arg(FHits.size()));
    UpdatePageControls();
}

void TManualsForm::FindNext() {
    // Text in the field without hits is searched first, which shows hit 0 instead of stepping.
    // With an empty field too, ShowHit returns at once.
    if (FHits.isEmpty() && !SearchEdit->text().isEmpty())
        Search(SearchEdit->text());
    else
        ShowHit(FCurrentHit + 1);
}

void TManualsForm::FindPrevious() {
    if (FHits.isEmpty() && !SearchEdit->text().isEmpty())
        Search(SearchEdit->text());
    else
        ShowHit(FCurrentHit - 1);
}

// Draws each selected page as an image. A failure on a later page also returns false, although
// earlier pages have already been drawn.
bool TManualsForm::PrintTo(QPrinter &Printer) {
    const int Count = FDocument->pageCount();
    if (Count <= 0)
        return false;
    QPainter Painter;
    if (!Painter.begin(&Printer))
        return false;
    // The printer counts pages from 1 and uses 0 for no range. From 3 to 5 becomes First 2 and
    // Last 4; 0 and 0 cover the whole document.
    const int First = Printer.fromPage() > 0 ? Printer.fromPage() - 1 : 0;
    const int Last = Printer.toPage() > 0 ? std::min(Printer.toPage(), Count) - 1 : Count - 1;
    for (int Page = First; Page <= Last; ++Page) {
        // Beginning the painter already opened the first sheet, so only later pages ask for a new
        // one.
        if (Page > First && !Printer.newPage())
            return false;
        // The page fills the printable area; it is rendered at no more than 300 dpi.
        const QRect Area = Painter.viewport();
        const QSizeF Points = FDocument->pagePointSize(Page);
        QSizeF Size = Points;
        Size.scale(Area.size(), Qt::KeepAspectRatio);
        // A point is 1/72 inch, so a page of 595 x 842 points is rendered at no more than 2479 x
        // 3508 pixels. On a larger print area, drawImage stretches that image to Size.
        const QSize Pixels = Size.toSize().boundedTo((Points * 300.0 / 72.0).toSize());
        const QImage Image = FDocument->render(Page, Pixels);
        if (Image.isNull())
            return false;
        // Centred across the area but aligned to its top.
        Painter.drawImage(QRectF(Area.x() + (Area.width() - Size.width()) / 2, Area.y(),
                                 Size.width(), Size.height()),
                          Image);
    }
    return Painter.end();
}

void TManualsForm::PrintClick() {
    if (FDocument->pageCount() <= 0)
        return;
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setDocName(QFileInfo(FShownPath).completeBaseName());
    // Presets the full range, so accepting the dialog unchanged prints the whole manual; PrintTo
    // reads the range back from Printer.
    Printer.setFromTo(1, FDocument->pageCount());
    QPrintDialog Dialog(&Printer, this);
    Dialog.setMinMax(1, FDocument->pageCount());
    if (Dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(Printer);
}

void TManualsForm::closeEvent(QCloseEvent *Event) {
    Search(QString());
    FDocument->close();
    // With no path remembered, the next activation loads the manual afresh and starts at its top.
    FShownPath.clear();
    QWidget::closeEvent(Event);
}
