#pragma once
// The manual viewer: one PDF manual from ManualsDir at a time, zoomed to the page width.
#include <QWidget>

class QPdfDocument;
class QPdfView;

class TManualsForm : public QWidget {
    Q_OBJECT

public:
    explicit TManualsForm(QWidget *Parent = nullptr);
    ~TManualsForm() override;

    // Loads ManualFile unless it is already shown; closes the window when it cannot be opened.
    void FormActivate();
    QString ShownPath() const { return FShownPath; }
    QPdfDocument *Document() const { return FDocument; }

protected:
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    bool FInit = true;
    QString FShownPath;
    QPdfDocument *FDocument;
    QPdfView *PDFViewer;
};
