#pragma once
// The manual viewer: one PDF manual from ManualsDir at a time, zoomed to the page width, with
// what a PDF viewer offers: page navigation with the page number, zoom in and out and fit to
// width, a search that highlights its hits and steps through them, and printing.
#include <QList>
#include <QPdfLink>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfSearchModel;
class QPrinter;
class QSpinBox;
class QToolBar;
class TManualView;

class TManualsForm : public QWidget {
    Q_OBJECT

public:
    explicit TManualsForm(QWidget *Parent = nullptr);
    ~TManualsForm() override;

    // Loads ManualFile unless it is already shown; closes the window when it cannot be opened.
    void FormActivate();
    QString ShownPath() const { return FShownPath; }
    QPdfDocument *Document() const { return FDocument; }
    TManualView *View() const { return PDFViewer; }

    // Page navigation (0-based page numbers; the page field shows them from 1).
    void GoToPage(int Page);
    int CurrentPage() const;
    // Zoom: a factor of the natural size, or fit to the page width.
    void ZoomBy(double Factor);
    void FitWidth();
    // Searches the whole manual, highlights every hit and shows the first; returns the number of
    // hits. FindNext/FindPrevious step through them (wrapping round).
    int Search(const QString &Text);
    void FindNext();
    void FindPrevious();
    int CurrentHit() const { return FCurrentHit; }
    const QList<QPdfLink> &Hits() const { return FHits; }
    // Prints every page, each scaled to fit the printer's page; false when nothing could print.
    bool PrintTo(QPrinter &Printer);

protected:
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void BuildToolBar();
    void PrintClick();
    void ShowHit(int Index);
    void UpdatePageControls();
    void UpdateZoomLabel();

    bool FInit = true;
    QString FShownPath;
    QPdfDocument *FDocument;
    QPdfSearchModel *FSearch;
    TManualView *PDFViewer;
    QToolBar *FToolBar = nullptr;
    QSpinBox *PageEdit = nullptr;
    QLabel *PageCountLbl = nullptr;
    QLabel *ZoomLbl = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QLabel *HitsLbl = nullptr;
    QList<QPdfLink> FHits;
    int FCurrentHit = -1;
};
