/*
 * Shows messages and file pickers over a suitable window of the program. Each call looks for that
 * window, then either runs a dialog to its end and returns the result or, for a notice that is not
 * a question, shows it and returns at once. Notices carry a property that the search uses to step
 * past them, so a dialog does not get a parent that may delete itself.
 */
#include "common/ui/WidgetDialogs.h"

#include "common/ui/MessageDialog.h"

#include <QApplication>
#include <QFileDialog>

namespace {
// Marks the modeless notices: a dialog never opens over one, which may close meanwhile.
const char *const NoticeProperty = "plvNotice";

// The window a dialog opens over: the active one, or the window under an active notice.
QWidget *MainWindow() {
    QWidget *Active = QApplication::activeWindow();
    while (Active && Active->property(NoticeProperty).toBool())
        Active = Active->parentWidget() ? Active->parentWidget()->window() : nullptr;
    if (Active)
        return Active;
    // With no usable active window, for example while another program has the focus, the first
    // visible main window serves; a null result leaves the dialog without a parent.
    const auto TopLevels = QApplication::topLevelWidgets();
    for (QWidget *W : TopLevels)
        if (W->isVisible() && W->inherits("QMainWindow"))
            return W;
    return nullptr;
}
} // namespace

namespace {
bool RunMessageDialog(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds,
                      bool DefaultNo) {
    // Let the window behind repaint before the dialog appears over it.
    QApplication::processEvents();
    // The owner is looked up after the pending events have run, since they may open, close or
    // activate windows.
    TMessageDialog Dialog(Text, Alignment, Kind, Seconds, MainWindow(), DefaultNo);
    Dialog.exec();
    return Dialog.Answer();
}
} // namespace

bool TWidgetDialogs::ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                             int Seconds) {
    return RunMessageDialog(Text, Alignment, Kind, Seconds, false);
}

bool TWidgetDialogs::AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) {
    return RunMessageDialog(Text, Alignment, mkConfirm, Seconds, true);
}

void TWidgetDialogs::ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                                int Seconds) {
    // A question is shown as a blocking dialog even here, and its answer is dropped.
    if (Kind == mkConfirm) {
        ShowMsg(Text, Alignment, Kind, Seconds);
        return;
    }
    // Allocated on the heap because the notice outlives this call; Qt deletes it on close.
    auto *Dialog = new TMessageDialog(Text, Alignment, Kind, Seconds, MainWindow());
    // Undoes the constructor's setModal(true), which has to happen before show().
    Dialog->setModal(false);
    Dialog->setProperty(NoticeProperty, true);
    Dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->show();
}

QString TWidgetDialogs::OpenFileName(const QString &Caption, const QString &Folder,
                                     const QString &Filter) {
    return QFileDialog::getOpenFileName(MainWindow(), Caption, Folder, Filter);
}

QStringList TWidgetDialogs::OpenFileNames(const QString &Caption, const QString &Folder,
                                          const QString &Filter) {
    return QFileDialog::getOpenFileNames(MainWindow(), Caption, Folder, Filter);
}

QString TWidgetDialogs::SaveFileName(const QString &Caption, const QString &Folder,
                                     const QString &FileName, const QString &Filter) {
    return QFileDialog::getSaveFileName(MainWindow(), Caption, Folder + QLatin1Char('/') + FileName,
                                        Filter);
}

QString TWidgetDialogs::FolderName(const QString &Caption, const QString &Folder) {
    return QFileDialog::getExistingDirectory(MainWindow(), Caption, Folder);
}
