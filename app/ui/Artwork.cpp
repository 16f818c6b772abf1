/*
 * Paints the program's pictures at whatever size is asked for, with no image files. Each public
 * function creates a pixmap, covers or clears its background and draws on it from back to front,
 * the device pictures being put together from the small helpers. Bezel, Screen and CentredText
 * leave their pen, brush or font set on the painter, so the order of calls matters and later
 * shapes inherit what they do not set themselves.
 */
#include "app/ui/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
// The light runs from the top left corner to the darker bottom right, which makes the body look
// raised. Half of the 2 pixel outline falls outside R, so the caller must leave a margin.
void Bezel(QPainter &P, const QRectF &R, const QColor &Body) {
    P.setPen(QPen(QColor(40, 40, 40), 2));
    QLinearGradient G(R.topLeft(), R.bottomRight());
    G.setColorAt(0, Body.lighter(130));
    G.setColorAt(1, Body.darker(140));
    P.setBrush(G);
    P.drawRoundedRect(R, 8, 8);
}

// The outline is switched off so that the gradient alone fills R; the pen stays off for whatever
// is drawn next.
void Screen(QPainter &P, const QRectF &R) {
    P.setPen(Qt::NoPen);
    QLinearGradient G(R.topLeft(), R.bottomLeft());
    G.setColorAt(0, QColor(20, 40, 110));
    G.setColorAt(1, QColor(5, 10, 40));
    P.setBrush(G);
    P.drawRect(R);
}

// Y grows downwards, so an arrow pointing up has its base below the tip. With Tip (30, 20), Size
// 10 and Up, the base runs from (24, 28) to (36, 28). fillPath leaves the painter's pen and brush
// as they were.
void Arrow(QPainter &P, const QPointF &Tip, double Size, bool Up, const QColor &Color) {
    QPainterPath Path;
    const double D = Up ? Size : -Size;
    Path.moveTo(Tip);
    Path.lineTo(Tip.x() - Size * 0.6, Tip.y() + D * 0.8);
    Path.lineTo(Tip.x() + Size * 0.6, Tip.y() + D * 0.8);
    Path.closeSubpath();
    P.fillPath(Path, Color);
}

// The size is set in pixels, not points, so the text keeps its proportion to the picture whatever
// the screen's resolution.
void CentredText(QPainter &P, const QRectF &R, const QString &Text, int Pixels, const QColor &C) {
    QFont F = P.font();
    F.setBold(true);
    F.setPixelSize(Pixels);
    P.setFont(F);
    P.setPen(C);
    P.drawText(R, Qt::AlignCenter, Text);
}
} // namespace

// A new pixmap has undefined contents, but the gradient covers all of it, so no separate fill is
// needed. The arrows stand at X = 30, 90, 150 and so on, where X / 60 is 0, 1, 2, which makes them
// point up and down in turn.
QPixmap BannerPixmap(const QSize &Size) {
    QPixmap Pix(Size);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing);
    QLinearGradient G(0, 0, Size.width(), Size.height());
    G.setColorAt(0, QColor(10, 40, 100));
    G.setColorAt(0.5, QColor(30, 90, 170));
    G.setColorAt(1, QColor(10, 40, 100));
    P.fillRect(Pix.rect(), G);
    // A row of lantern arrows along the bottom edge.
    for (int X = 30; X < Size.width(); X += 60)
        Arrow(P, QPointF(X, Size.height() - 40), 14, (X / 60) % 2 == 0, QColor(255, 255, 255, 60));
    return Pix;
}

QPixmap DevicePixmap(TDeviceArt Device, const QSize &Size) {
    QPixmap Pix(Size);
    // The margin and the rounded corners are never painted, so they must be cleared first or they
    // would show undefined pixels.
    Pix.fill(Qt::transparent);
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing);
    const QRectF Full(4, 4, Size.width() - 8, Size.height() - 8);
    switch (Device) {
    case TDeviceArt::LanternLine: {
        Bezel(P, Full, QColor(170, 170, 180));
        // The deeper cut at the bottom keeps a 40 pixel strip of the body free for the row of
        // dots.
        const QRectF S = Full.adjusted(12, 12, -12, -40);
        Screen(P, S);
        Arrow(P, QPointF(S.left() + 30, S.top() + 20), 22, true, QColor(0, 220, 0));
        // The number keeps to the upper half, shifted right to clear the arrow; the time line
        // below gets the lower half.
        CentredText(P, S.adjusted(40, 0, 0, -S.height() / 2), QStringLiteral("12"), 44,
                    QColor(255, 200, 0));
        CentredText(P, S.adjusted(0, S.height() / 2, 0, 0), QStringLiteral("12:45  ADS"), 16,
                    Qt::white);
        // The brush still holds the screen's gradient and must be replaced; the white pen left by
        // CentredText outlines the dots.
        P.setBrush(QColor(60, 60, 60));
        for (int I = 0; I < 5; ++I)
            P.drawEllipse(QPointF(Full.left() + 30 + I * 8, Full.bottom() - 18), 2, 2);
        break;
    }
    case TDeviceArt::GraphicalPI:
    case TDeviceArt::HallPI: {
        Bezel(P, Full,
              Device == TDeviceArt::GraphicalPI ? QColor(90, 90, 100) : QColor(190, 170, 120));
        const QRectF S = Full.adjusted(14, 18, -14, -18);
        Screen(P, S);
        Arrow(P, QPointF(S.center().x(), S.top() + 14), 24, true, QColor(0, 220, 0));
        // The text area starts a third of the way down, below the arrow's tip.
        CentredText(P, S.adjusted(0, S.height() / 3, 0, 0),
                    Device == TDeviceArt::GraphicalPI ? QStringLiteral("L") : QStringLiteral("3"),
                    56, QColor(255, 200, 0));
        break;
    }
    case TDeviceArt::RefugeUnit: {
        Bezel(P, Full, QColor(200, 40, 40));
        const QRectF Grill = Full.adjusted(20, 20, -20, -Full.height() / 2);
        P.setPen(QPen(QColor(60, 0, 0), 3));
        for (double Y = Grill.top(); Y < Grill.bottom(); Y += 8)
            P.drawLine(QPointF(Grill.left(), Y), QPointF(Grill.right(), Y));
        P.setBrush(QColor(240, 240, 240));
        P.drawEllipse(Full.center() + QPointF(0, Full.height() / 5), 18, 18);
        CentredText(P, QRectF(Full.left(), Full.bottom() - 34, Full.width(), 24),
                    QStringLiteral("REFUGE"), 14, Qt::white);
        break;
    }
    case TDeviceArt::RetrofitController: {
        Bezel(P, Full, QColor(40, 90, 60));
        // Columns spread with the width, but rows are a fixed 40 pixels apart: the last one ends
        // 134 pixels below the top of the body, however tall the picture is.
        P.setBrush(QColor(20, 20, 20));
        for (int Row = 0; Row < 3; ++Row)
            for (int Col = 0; Col < 4; ++Col)
                P.drawRect(QRectF(Full.left() + 16 + Col * (Full.width() - 32) / 4,
                                  Full.top() + 30 + Row * 40, 18, 24));
        CentredText(P, QRectF(Full.left(), Full.bottom() - 40, Full.width(), 30),
                    QStringLiteral("KP-77"), 18, QColor(220, 255, 220));
        break;
    }
    }
    return Pix;
}

// The three Linux ways to remove a card safely: the window's Eject button, the file manager's
// eject, and plv card eject in a terminal.
QPixmap RemovalStepPixmap(int Step, const QSize &Size) {
    QPixmap Pix(Size);
    Pix.fill(QColor(230, 230, 230));
    QPainter P(&Pix);
    P.setRenderHint(QPainter::Antialiasing);
    QFont F = P.font();
    F.setBold(true);
    F.setPixelSize(12);
    P.setFont(F);
    P.setPen(Qt::black);
    const QRectF Caption(8, 8, Size.width() - 16, 44);
    const QRectF Panel(12, 58, Size.width() - 24, Size.height() - 70);
    if (Step == 1) {
        P.drawText(Caption, Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Press Eject beside the drive list of the setup window"));
        // The button takes what the list leaves after a gap of 8: a panel 200 wide gives a list of
        // 120 and a button of 72.
        const QRectF Combo(Panel.left(), Panel.top() + 20, Panel.width() * 0.6, 26);
        const QRectF Button(Combo.right() + 8, Combo.top(), Panel.right() - Combo.right() - 8, 26);
        P.setBrush(Qt::white);
        P.setPen(QColor(120, 120, 120));
        P.drawRect(Combo);
        P.setBrush(QColor(215, 215, 215));
        P.drawRoundedRect(Button, 3, 3);
        P.setPen(Qt::black);
        P.drawText(Combo.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("sdb1: [CARD]"));
        P.drawText(Button, Qt::AlignCenter, QStringLiteral("Eject"));
        // The red ring is drawn last and without a brush, since a filled ellipse would hide the
        // button and its text.
        P.setPen(QPen(Qt::red, 3));
        P.setBrush(Qt::NoBrush);
        P.drawEllipse(Button.adjusted(-6, -8, 6, 8));
    } else if (Step == 2) {
        P.drawText(Caption, Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Or eject the card in the file manager"));
        P.setBrush(Qt::white);
        P.setPen(QColor(120, 120, 120));
        P.drawRect(Panel);
        P.setPen(Qt::black);
        const QRectF Row(Panel.left() + 6, Panel.top() + 30, Panel.width() - 12, 22);
        P.fillRect(Row, QColor(200, 220, 245));
        P.drawText(Row.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("SD CARD"));
        // The eject symbol: a triangle over a bar.
        const QPointF E(Row.right() - 14, Row.center().y());
        // The black pen from the row's text still applies, so the outline matches the fill.
        P.setBrush(Qt::black);
        P.drawPolygon(QPolygonF({E + QPointF(-6, 2), E + QPointF(6, 2), E + QPointF(0, -6)}));
        P.drawRect(QRectF(E + QPointF(-6, 4), QSizeF(12, 2)));
        P.setPen(QPen(Qt::red, 3));
        P.setBrush(Qt::NoBrush);
        P.drawEllipse(E, 12, 12);
    } else {
        // Any step other than 1 or 2 gets the terminal picture.
        P.drawText(Caption, Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Or in a terminal; pull the card when it says so"));
        P.fillRect(Panel, QColor(30, 30, 40));
        QFont Mono(QStringLiteral("monospace"));
        // The style hint lets Qt choose another fixed-width font where no family is called
        // "monospace".
        Mono.setStyleHint(QFont::Monospace);
        Mono.setPixelSize(11);
        P.setFont(Mono);
        P.setPen(QColor(220, 220, 220));
        P.drawText(
            Panel.adjusted(6, 8, -6, -6), Qt::AlignLeft | Qt::TextWordWrap,
            QStringLiteral("$ plv card eject sdb1\nThe card sdb1 may now be removed safely."));
    }
    return Pix;
}
