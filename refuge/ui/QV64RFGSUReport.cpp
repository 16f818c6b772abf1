// "Site Report...": the report of the site chosen in the site panel (its refuge groups and the
// lantern groups of a site of the same name), saved where the technician chooses and shown in
// the window's manual panel.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "refuge/RefugeReport.h"
#include "refuge/ui/QV64RFGSU.h"
#include "ui_QV64RFGSU.h"

#include <QApplication>

void TQV64RFGSetup::SiteReportClick() {
    const QString Site = ui->SiteCombo->currentText();
    if (Site.isEmpty()) {
        ShowError(QStringLiteral("Choose a site first:\r\nthe report documents the chosen site."),
                  5);
        return;
    }
    const QString File =
        Dialogs().SaveFileName(QStringLiteral("Save the site report"), DocsDir,
                               SiteReportFileName(Site), QStringLiteral("PDF files (*.pdf)"));
    if (File.isEmpty())
        return;
    AddRefugeReportSection();
    QString Err;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool Written = WriteSiteReport(Site, File, Err);
    QApplication::restoreOverrideCursor();
    if (!Written) {
        ShowError(Err, 10);
        return;
    }
    if (!ShowPdf(FReportDoc, File))
        ui->StatusLbl->setText(QStringLiteral("The report was written: ") + File);
}
