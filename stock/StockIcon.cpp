/*
 * Paints the program's icon in code and saves it as one PNG per size. The writer walks the size
 * list and has the picture painted afresh at each size rather than scaling one master down. It
 * stops at the first folder or file that fails and leaves the sizes already written on disk.
 */
#include "stock/StockIcon.h"

#include "stock/PngWriter.h"

#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

const QList<int> &ProgramIconSizes() {
    static const QList<int> Sizes = {16, 24, 32, 48, 64, 128, 256};
    return Sizes;
}

QImage DrawProgramIcon(int Size) {
    QImage Icon(Size, Size, QImage::Format_ARGB32_Premultiplied);
    Icon.fill(Qt::transparent);
    QPainter P(&Icon);
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(Size / 256.0, Size / 256.0); // drawn on a 256-unit grid

    // The lantern's brushed-steel face and its dark screen.
    QLinearGradient Steel(0, 0, 0, 256);
    Steel.setColorAt(0, QColor(0xD8, 0xDC, 0xE0));
    Steel.setColorAt(1, QColor(0x7A, 0x82, 0x8C));
    P.setPen(QPen(QColor(0x3A, 0x40, 0x48), 6));
    P.setBrush(Steel);
    // The 6-unit pen is centred on the edge, so the rim reaches from 9 to 247 and leaves 9 units
    // clear all round.
    P.drawRoundedRect(QRectF(12, 12, 232, 232), 36, 36);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0x10, 0x18, 0x24));
    P.drawRoundedRect(QRectF(36, 36, 184, 184), 18, 18);

    // Up arrow in green, down arrow in amber: the hall lantern's two lights.
    QPainterPath Up;
    Up.moveTo(84, 56), Up.lineTo(124, 112), Up.lineTo(44, 112), Up.closeSubpath();
    QPainterPath Down;
    Down.moveTo(84, 200), Down.lineTo(124, 144), Down.lineTo(44, 144), Down.closeSubpath();
    P.setBrush(QColor(0x3C, 0xE0, 0x6A));
    P.drawPath(Up);
    P.setBrush(QColor(0xFF, 0xA8, 0x1E));
    P.drawPath(Down);

    // The floor number, left out where it would be a blur.
    if (Size >= 32) {
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setBold(true);
        // Grid units, not screen pixels: at Size 32 the digit's font is 92 / 8 = 11.5 pixels high.
        Font.setPixelSize(92);
        P.setFont(Font);
        P.setPen(QColor(0xF4, 0xF6, 0xF8));
        P.drawText(QRectF(128, 56, 84, 144), Qt::AlignCenter, QStringLiteral("7"));
    }
    return Icon;
}

bool WriteProgramIcons(const QString &Folder, const QString &Name, QString &ErrStr) {
    for (int Size : ProgramIconSizes()) {
        const QString Dir = Folder + QStringLiteral("/%1x%1/apps").arg(Size);
        // mkpath also succeeds when the folder is already there, so the icons can be written again
        // over an earlier run.
        if (!QDir().mkpath(Dir)) {
            ErrStr = QStringLiteral("Could not create ") + Dir;
            return false;
        }
        if (!WritePngRgba(Dir + QLatin1Char('/') + Name + QStringLiteral(".png"),
                          DrawProgramIcon(Size), ErrStr))
            return false;
    }
    return true;
}
