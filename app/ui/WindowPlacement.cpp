#include "app/ui/WindowPlacement.h"

#include "common/PCommon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void SetApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("PLV Manager TQN"));
    QApplication::setApplicationVersion(ProgramVersion);
    // No application display name: the platform would append it to every window title.
    // Wayland compositors match the windows to the desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.wqzorvane.PLVManagerTQN"));
}

void CentreWindow(QWidget *Window, const QWidget *Over) {
    if (!Window)
        return;
    QScreen *Screen = (Over && Over->screen()) ? Over->screen() : Window->screen();
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    if (!Screen)
        return;
    const QRect Area = Screen->availableGeometry();
    const QRect Frame = Window->frameGeometry();
    const QPoint Centre =
        (Over && Over->isVisible()) ? Over->frameGeometry().center() : Area.center();
    int X = Centre.x() - Frame.width() / 2;
    int Y = Centre.y() - Frame.height() / 2;
    // Keep the window on the screen, its title bar first.
    X = std::max(Area.left(), std::min(X, Area.right() + 1 - Frame.width()));
    Y = std::max(Area.top(), std::min(Y, Area.bottom() + 1 - Frame.height()));
    Window->move(X, Y);
}
