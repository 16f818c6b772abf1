#pragma once
// A picture box that reports double-clicks (the device pictures of the main window).
#include <QLabel>

class TAImage : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
};
