/*
 * Turns a pane embedded in a window into a separate tool window that fits the screen.
 */
#include "common/ui/ManualWindow.h"

#include <QLayout>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>

void MakeManualWindow(QWidget *Panel, QWidget *Owner, const QString &Name) {
    for (QLayout *Layout : Owner->findChildren<QLayout *>())
        if (Layout->indexOf(Panel) >= 0)
            Layout->removeWidget(Panel);
    // Reparenting hides the panel, so the caller has to show it afterwards.
    Panel->setParent(Owner, Qt::Tool);
    Panel->setWindowTitle(QStringLiteral("Manual Viewer - ") + Name);
    const QRect Screen =
        Owner->screen() ? Owner->screen()->availableGeometry() : QRect(0, 0, 1280, 720);
    // Lifts a minimum size that could keep the panel larger than a small screen.
    Panel->setMinimumSize(0, 0);
    Panel->resize(std::min(700, Screen.width()), std::min(800, Screen.height() - 60));
    Panel->move(Screen.center() - QPoint(Panel->width() / 2, Panel->height() / 2));
}
