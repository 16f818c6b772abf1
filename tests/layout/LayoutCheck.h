#pragma once
// What a window's layout must hold, checked on the widgets as they stand: the window fits the
// bound, no control lies outside it, no label's, button's, group title's, list's or field's
// text is wider or taller than the control shows it, and no two visible controls of one parent
// overlap. Each fault is one readable line naming the control.
#include <QSize>
#include <QStringList>

class QWidget;

// The screen every window must fit: 1920 x 1080 at 150 %, which also covers 1366 x 768.
inline constexpr QSize LayoutBound(1280, 720);

QStringList LayoutFaults(QWidget *Window, QSize Bound = LayoutBound);
