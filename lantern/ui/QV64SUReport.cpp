// "Site Report...": the report of the open site (lantern/SiteReport.h), saved where the
// technician chooses and shown in the window's manual panel.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "lantern/SiteReport.h"
#include "lantern/ui/QV64SU.h"

#include <QApplication>
#include <QPdfDocument>

// Needs an open site. An empty file name means the dialog was cancelled and ends the call
// silently.
void TQV64Setup::SiteReportClick() {
    if (CurSite.isEmpty()) {
        ShowMsg(QStringLiteral("Open a site first:\r\nthe report documents the open site."),
                taCenter, mkError, 5);
        return;
    }
    const QString File =
        Dialogs().SaveFileName(QStringLiteral("Save the site report"), DocsDir,
                               SiteReportFileName(CurSite), QStringLiteral("PDF files (*.pdf)"));
    if (File.isEmpty())
        return;
    QString Err;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool Written = WriteSiteReport(CurSite, File, Err);
    // Restored before the result is tested, so that no message appears under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!Written) {
        ShowMsg(Err, taCenter, mkError, 10);
        return;
    }
    // One document, owned by the window, serves all reports; it is closed before the next is
    // loaded.
    if (!FReport)
        FReport = new QPdfDocument(this);
    FReport->close();
    // A failure here concerns only the display: the file is already written, so the message gives
    // its path.
    if (FReport->load(File) != QPdfDocument::Error::None) {
        ShowMsg(QStringLiteral("The report was written but could not be shown:\r\n") + File,
                taCenter, mkError, 10);
        return;
    }
    ShowManualPanel(FReport);
}
