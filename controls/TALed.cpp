/*
 * Draws the lamp at the height of the font, so sizeHint and paintEvent have to keep to the same
 * measurements.
 */
#include "controls/TALed.h"

#include <QPainter>

TALed::TALed(QWidget *Parent) : QWidget(Parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TALed::SetLit(bool Value) {
    if (FLit == Value)
        return;
    FLit = Value;
    update();
}

void TALed::SetCaption(const QString &Value) {
    FCaption = Value;
    // A new caption changes the width in sizeHint, so the layout must be told as well.
    updateGeometry();
    update();
}

void TALed::SetOnColor(const QColor &Value) {
    FOnColor = Value;
    update();
}

QSize TALed::sizeHint() const {
    const int Lamp = fontMetrics().height();
    // With a font height of 16 and a caption 40 wide this gives 62 by 20; paintEvent starts the
    // text at 20.
    return QSize(Lamp + 6 + fontMetrics().horizontalAdvance(FCaption), Lamp + 4);
}

void TALed::paintEvent(QPaintEvent *) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    const int Lamp = fontMetrics().height();
    const QRect Circle(1, (height() - Lamp) / 2, Lamp - 2, Lamp - 2);
    P.setPen(QPen(Qt::darkGray, 1));
    // darker(400) quarters the brightness, so green 220 becomes 55.
    P.setBrush(FLit ? FOnColor : FOnColor.darker(400));
    P.drawEllipse(Circle);
    P.setPen(palette().color(QPalette::WindowText));
    P.drawText(QRect(Lamp + 4, 0, width() - Lamp - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
               FCaption);
}
