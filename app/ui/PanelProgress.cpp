/*
 * Passes progress steps on to two bars and a status bar, where a null widget simply drops its
 * update.
 */
#include "app/ui/PanelProgress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QStatusBar>

namespace {
void SetBar(QProgressBar *Bar, int Position, int Max) {
    if (!Bar)
        return;
    // The maximum goes first, because setValue ignores a value outside the current range.
    Bar->setMaximum(Max);
    Bar->setValue(qBound(0, Position, Max));
}
} // namespace

void TPanelProgress::GroupBar(int Position, int Max) {
    SetBar(FGroup, Position, Max);
}
void TPanelProgress::FileBar(int Position, int Max) {
    SetBar(FFile, Position, Max);
}

void TPanelProgress::Status(const QString &Text) {
    if (FStatus)
        FStatus->showMessage(Text);
}

void TPanelProgress::Yield() {
    QCoreApplication::processEvents();
}
