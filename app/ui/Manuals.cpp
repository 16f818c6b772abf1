#include "app/ui/Manuals.h"

#include "common/PCommon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

TManualsForm::TManualsForm(QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FDocument(new QPdfDocument(this)), PDFViewer(new QPdfView(this)) {
    setObjectName(QStringLiteral("TManualsForm"));
    setWindowTitle(QStringLiteral("Manual Viewer"));
    resize(1008, 729);
    PDFViewer->setObjectName(QStringLiteral("PDFViewer"));
    PDFViewer->setDocument(FDocument);
    PDFViewer->setPageMode(QPdfView::PageMode::MultiPage);
    PDFViewer->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(PDFViewer);
}

TManualsForm::~TManualsForm() = default;

void TManualsForm::changeEvent(QEvent *Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TManualsForm::FormActivate() {
    if (Busy)
        return;
    const QString Path = ProgDir + QStringLiteral("/MANUALS/") + ManualFile;
    if (Path == FShownPath && FDocument->status() == QPdfDocument::Status::Ready)
        return;
    FDocument->close();
    FShownPath.clear();
    QCoreApplication::processEvents();
    setWindowTitle(QStringLiteral("Manual Viewer - ") + QFileInfo(ManualFile).completeBaseName());
    if (ManualFile.isEmpty() || FDocument->load(Path) != QPdfDocument::Error::None) {
        close();
        return;
    }
    FShownPath = Path;
    PDFViewer->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    QCoreApplication::processEvents();
    FInit = false;
}

void TManualsForm::closeEvent(QCloseEvent *Event) {
    FDocument->close();
    FShownPath.clear();
    QWidget::closeEvent(Event);
}
