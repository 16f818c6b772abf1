/*
 * Passes double-clicks on to QLabel, then emits DoubleClicked for the left button.
 */
#include "controls/TAImage.h"

#include <QMouseEvent>

void TAImage::mouseDoubleClickEvent(QMouseEvent *Event) {
    QLabel::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton)
        Q_EMIT DoubleClicked();
}
