/*
 * Paints the stock pictures purely from code: advertisements, floor symbols, system icons, logos,
 * templates, backgrounds, screens and animation frames. Each public picture function makes its own
 * image, paints it through a local painter and returns it, so a picture depends only on the
 * arguments and the installed font. Text is turned into outline paths under one shared lock and
 * painted after the lock is released. Colours and scattered circles are computed from the
 * picture's number, which gives neighbouring numbers a different look without any random source.
 */
#include "stock/StockPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {
const QString FontFamily = QStringLiteral("DejaVu Sans");

// Pictures are drawn on several threads, but the font engines behind text outlines and metrics
// are shared; taking text shapes one at a time keeps every picture identical from run to run.
std::mutex FontLock;

// The fill is needed even for a transparent picture, because a new QImage holds undefined pixels.
QImage Blank(QSize Size, QColor Fill = Qt::transparent) {
    QImage Image(Size, QImage::Format_ARGB32);
    Image.fill(Fill);
    return Image;
}

// The size is cut to whole pixels, so 202.4 gives 202. It is kept at 1 or more because Qt rejects
// a pixel size of zero or less. Without hinting, the outlines are not bent to the pixel grid.
QFont BoldFont(double PixelSize) {
    QFont F(FontFamily);
    F.setBold(true);
    F.setPixelSize(qMax(1, int(PixelSize)));
    F.setHintingPreference(QFont::PreferNoHinting);
    return F;
}

// The largest bold font, at most MaxPixels high, at which every line fits the box.
QFont FittingFont(const QStringList &Lines, QSizeF Box, double MaxPixels) {
    // Tries sizes in steps of 8 %: 220, 202.4, 186.2 and so on. The caller must hold FontLock,
    // since this measures text but does not lock by itself.
    double Size = MaxPixels;
    while (Size > 6) {
        const QFont F = BoldFont(Size);
        const QFontMetricsF M(F);
        double Widest = 0;
        for (const QString &L : Lines)
            Widest = qMax(Widest, M.horizontalAdvance(L));
        // Height is counted as lines times M.height(), the same step DrawOutlinedText uses between
        // baselines, so a block that passes here also fits when it is placed. The outline's width
        // is not included. An empty list passes at once.
        if (Widest <= Box.width() && M.height() * Lines.size() <= Box.height())
            return F;
        Size *= 0.92;
    }
    // Reached when no size above 6 fits. The box is not checked again, so a very long text may
    // stick out.
    return BoldFont(6);
}

// Centred lines of text, filled with Fill and ringed with Outline so they read on any ground.
void DrawOutlinedText(QPainter &P, const QRectF &Box, const QStringList &Lines, double MaxPixels,
                      QColor Fill, QColor Outline, double OutlineWidth) {
    QPainterPath Path;
    {
        // The lock covers choosing the font, measuring and building the path. The finished path is
        // plain geometry and is painted without the lock, so other threads wait only for the text
        // shaping. The mutex is not recursive: nothing called in this block may take it again.
        std::lock_guard Lock(FontLock);
        const QFont F = FittingFont(Lines, Box.size(), MaxPixels);
        const QFontMetricsF M(F);
        const double LineHeight = M.height();
        double Y = Box.center().y() - LineHeight * Lines.size() / 2 + M.ascent();
        for (const QString &L : Lines) {
            Path.addText(Box.center().x() - M.horizontalAdvance(L) / 2, Y, F, L);
            Y += LineHeight;
        }
    }
    P.save();
    P.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the contour and must come first: the fill then covers its inner
    // half and the letters keep their weight. A width of 10 shows as a ring of 5 pixels. Width 0
    // is skipped because Qt would draw such a pen as a hairline.
    if (OutlineWidth > 0)
        P.strokePath(Path, QPen(Outline, OutlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.fillPath(Path, Fill);
    P.restore();
}

// Draws one line at the given size without shrinking it, so the caller must pick a size that fits
// the box. Only the left and right flags of Align matter; the text is centred vertically whatever
// is passed.
void DrawPlainText(QPainter &P, const QRectF &Box, const QString &Text, double PixelSize,
                   QColor Colour, Qt::Alignment Align = Qt::AlignCenter) {
    QPainterPath Path;
    {
        std::lock_guard Lock(FontLock);
        const QFont F = BoldFont(PixelSize);
        const QFontMetricsF M(F);
        const double Width = M.horizontalAdvance(Text);
        double X = Box.center().x() - Width / 2;
        // Qt::AlignCenter contains neither of the two flags, so the centred X from above remains.
        if (Align & Qt::AlignRight)
            X = Box.right() - Width;
        else if (Align & Qt::AlignLeft)
            X = Box.left();
        const double Y = Box.center().y() - M.height() / 2 + M.ascent();
        Path.addText(X, Y, F, Text);
    }
    P.save();
    P.setRenderHint(QPainter::Antialiasing);
    P.fillPath(Path, Colour);
    P.restore();
}

// An arrow in a box: a triangle head and a stem, pointing up or down.
void DrawArrow(QPainter &P, const QRectF &Box, bool Up, QColor Fill) {
    // The head takes 55 % of the height and the stem 36 % of the width. In a box of 180 x 210 that
    // is a head 115.5 high and a stem 64.8 wide.
    const double W = Box.width(), H = Box.height();
    const double HeadH = H * 0.55, StemW = W * 0.36;
    QPolygonF Shape;
    if (Up) {
        Shape << QPointF(Box.center().x(), Box.top()) << QPointF(Box.right(), Box.top() + HeadH)
              << QPointF(Box.center().x() + StemW / 2, Box.top() + HeadH)
              << QPointF(Box.center().x() + StemW / 2, Box.bottom())
              << QPointF(Box.center().x() - StemW / 2, Box.bottom())
              << QPointF(Box.center().x() - StemW / 2, Box.top() + HeadH)
              << QPointF(Box.left(), Box.top() + HeadH);
    } else {
        // The same seven corners as above, mirrored top to bottom.
        Shape << QPointF(Box.center().x(), Box.bottom())
              << QPointF(Box.right(), Box.bottom() - HeadH)
              << QPointF(Box.center().x() + StemW / 2, Box.bottom() - HeadH)
              << QPointF(Box.center().x() + StemW / 2, Box.top())
              << QPointF(Box.center().x() - StemW / 2, Box.top())
              << QPointF(Box.center().x() - StemW / 2, Box.bottom() - HeadH)
              << QPointF(Box.left(), Box.bottom() - HeadH);
    }
    P.save();
    P.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the arrow and runs along the edge, so half of it lies outside the box: at
    // width 180 it is 7.5 wide and reaches 3.75 pixels beyond.
    P.setPen(
        QPen(QColor(20, 20, 20), qMax(2.0, W / 24), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Fill);
    P.drawPolygon(Shape);
    P.restore();
}

// TArrow::None would come out red as well; both callers draw an arrow only after ruling it out.
QColor ArrowColour(TArrow Arrow) {
    return Arrow == TArrow::Up ? QColor(40, 220, 60) : QColor(235, 40, 40);
}

QStringList LabelLines(const QString &Label) {
    // One word per line: the words stay as large as the picture allows.
    const QStringList Words = Label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A label that is empty or only spaces has no words and comes back unchanged as a single line,
    // so the list has at least one entry.
    return Words.isEmpty() ? QStringList{Label} : Words;
}

// Spreads Steps hues evenly round the colour circle and wraps past the end: step 37 of 29 gives
// 459, and so hue 99. Step must not be negative, since the remainder keeps the sign and the hue
// would leave 0 to 359. Steps must not be zero.
QColor HueColour(int Step, int Steps, int Saturation, int Value) {
    return QColor::fromHsv((Step * 360 / Steps) % 360, Saturation, Value);
}

// Scattered soft circles that make each picture recognisable at a glance.
void DrawBubbles(QPainter &P, QSize Size, int Seed, QColor Colour) {
    P.save();
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    // Alpha 60 of 255 lets the ground show through, and overlapping circles add up.
    Colour.setAlpha(60);
    P.setBrush(Colour);
    // A small generator of its own, started from Seed. Unsigned 32-bit arithmetic wraps in a
    // defined way, so the same seed gives the same circles on every machine.
    uint32_t State = uint32_t(Seed) * 2654435761u + 12345u;
    for (int I = 0; I < 7; ++I) {
        State = State * 1664525u + 1013904223u;
        // The low bits of such a generator repeat in short cycles, so the lowest 8 are dropped
        // before the remainder is taken.
        const double X = (State >> 8) % uint32_t(Size.width());
        State = State * 1664525u + 1013904223u;
        const double Y = (State >> 8) % uint32_t(Size.height());
        // Radii cycle through 5, 8, 11 and 14 % of the width, which is 48 to 134.4 pixels on a
        // 960-pixel picture. Centres lie inside the picture, but circles near an edge are cut off.
        const double R = Size.width() * (0.05 + 0.03 * (I % 4));
        P.drawEllipse(QPointF(X, Y), R, R);
    }
    P.restore();
}
} // namespace

// Gives the text painted for a floor code. "00" gives an empty string, for which the picture
// functions draw no text. A numeric code loses its leading zeros, so "07" becomes "7". A code
// starting with X takes its words from Name.
QString FloorLabel(const QString &Code, const QString &Name) {
    if (Code == QLatin1String("00"))
        return {};
    if (!Code.startsWith(QLatin1Char('X')))
        return QString::number(Code.toInt());
    // Takes what follows the first underscore. Without one, indexOf returns -1 and the cut starts
    // at 0, so the whole name is used. Later underscores become spaces.
    QString Word = Name.mid(Name.indexOf(QLatin1Char('_')) + 1);
    Word.replace(QLatin1Char('_'), QLatin1Char(' '));
    QString Out;
    for (int I = 0; I < Word.size(); ++I) {
        const QChar C = Word.at(I);
        // A space goes in only where a capital follows a small letter: "MainLobby" becomes "Main
        // Lobby", while "PH" stays whole.
        if (I > 0 && C.isUpper() && Word.at(I - 1).isLower())
            Out += QLatin1Char(' ');
        Out += C;
    }
    return Out;
}

// The pictures 0 to 28 each get their own top hue; 29 would start again at the hue of 0. The lower
// colour lies 9 steps further on, about 111 degrees, and is darker.
QImage AdPicture(int Number) {
    const QSize Size(960, 800);
    QImage Image = Blank(Size);
    QPainter P(&Image);
    QLinearGradient G(0, 0, 0, Size.height());
    G.setColorAt(0, HueColour(Number, 29, 170, 230));
    G.setColorAt(1, HueColour(Number + 9, 29, 220, 90));
    P.fillRect(Image.rect(), G);
    DrawBubbles(P, Size, Number, Qt::white);
    P.setPen(QPen(Qt::white, 12));
    // The 12-pixel pen is centred 6 pixels inside the edge, so the frame covers exactly the outer
    // 12 pixels and nothing is cut off.
    P.drawRect(QRectF(6, 6, Size.width() - 12, Size.height() - 12));
    const QString Title = Number == 0
                              ? QStringLiteral("DEFAULT AD")
                              : QStringLiteral("AD %1").arg(Number, 2, 10, QLatin1Char('0'));
    DrawOutlinedText(P, QRectF(60, 170, 840, 300), {Title}, 220, Qt::white, QColor(0, 0, 0, 160),
                     10);
    DrawOutlinedText(P, QRectF(60, 500, 840, 90), {QStringLiteral("Sample Advertisement")}, 70,
                     Qt::white, QColor(0, 0, 0, 140), 6);
    DrawPlainText(
        P, QRectF(40, 690, 880, 60),
        QStringLiteral("PLV Manager TQN stock picture %1.PNG").arg(Number, 2, 10, QLatin1Char('0')),
        30, QColor(255, 255, 255, 220));
    return Image;
}

// The arrow takes rows 24 to 234, so a label drawn with it moves into a lower box starting at 260;
// without an arrow it gets a taller box. No arrow and an empty label give a fully transparent
// picture.
QImage FloorPicture(const QString &Label, TArrow Arrow) {
    const QSize Size(320, 568);
    QImage Image = Blank(Size);
    QPainter P(&Image);
    if (Arrow != TArrow::None)
        DrawArrow(P, QRectF(70, 24, 180, 210), Arrow == TArrow::Up, ArrowColour(Arrow));
    if (!Label.isEmpty()) {
        const QRectF Box =
            Arrow == TArrow::None ? QRectF(12, 60, 296, 448) : QRectF(12, 260, 296, 284);
        DrawOutlinedText(P, Box, LabelLines(Label), 260, Qt::white, QColor(10, 10, 10), 10);
    }
    return Image;
}

// SystemPicture takes its size from here, so the two cannot disagree. Numbers without a case of
// their own get 232 x 232.
QSize SystemPictureSize(int Number) {
    switch (Number) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
        return {116, 116};
    case 14:
        return {320, 232};
    case 16:
        return {960, 800};
    default:
        return {232, 232};
    }
}

QImage SystemPicture(int Number) {
    const QSize Size = SystemPictureSize(Number);
    const QString Name = QStringLiteral("I%1").arg(Number, 3, 10, QLatin1Char('0'));
    if (Number == 16) {
        // The advertisement area's own background: quiet, so the pictures on it stand out.
        QImage Image = Blank(Size);
        QPainter P(&Image);
        QLinearGradient G(0, 0, Size.width(), Size.height());
        G.setColorAt(0, QColor(20, 30, 70));
        G.setColorAt(1, QColor(5, 5, 20));
        P.fillRect(Image.rect(), G);
        DrawPlainText(P, QRectF(20, Size.height() - 60, Size.width() - 40, 40),
                      QStringLiteral("I016 advertisement area"), 24, QColor(200, 200, 220),
                      Qt::AlignRight | Qt::AlignVCenter);
        return Image;
    }
    QImage Image = Blank(Size);
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    // The measures follow from the height. At 232 the margin is 13.92, the rim 6.96 and the corner
    // radius 27.84; at 116 they are half that, so small icons keep the same look.
    const double Edge = Size.height() * 0.06;
    P.setPen(QPen(Qt::white, Edge / 2));
    P.setBrush(HueColour(Number, 17, 200, 170));
    P.drawRoundedRect(QRectF(Edge, Edge, Size.width() - 2 * Edge, Size.height() - 2 * Edge),
                      Edge * 2, Edge * 2);
    const QRectF Inner(Edge * 2, Edge * 2, Size.width() - 4 * Edge, Size.height() - 4 * Edge);
    // Number 14 is wider than high and carries two lines with fixed limits. For the others the
    // largest text is 40 % of the height: 92.8 at 232 and 46.4 at 116.
    if (Number == 14)
        DrawOutlinedText(P, Inner, {QStringLiteral("LOGO 2"), Name}, 90, Qt::white, QColor(0, 0, 0),
                         4);
    else
        DrawOutlinedText(P, Inner, {Name}, Size.height() * 0.4, Qt::white, QColor(0, 0, 0),
                         Size.height() / 40.0);
    return Image;
}

QImage ClockStrip() {
    const QSize Size(960, 64);
    QImage Image = Blank(Size);
    QPainter P(&Image);
    QLinearGradient G(0, 0, 0, Size.height());
    G.setColorAt(0, QColor(60, 60, 70));
    G.setColorAt(1, QColor(15, 15, 20));
    P.fillRect(Image.rect(), G);
    P.fillRect(QRect(0, 0, Size.width(), 3), QColor(200, 200, 210));
    return Image;
}

// The first two characters of Name choose the kind and the rest is the value. "3M05" gives "MAY"
// on a 64-pixel picture; other kinds print the value as it stands on 40 pixels.
QImage DateTimeGlyph(const QString &Name) {
    static const char *Months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QString Kind = Name.left(2), Value = Name.mid(2);
    QString Text = Value;
    int Width = 40;
    if (Kind == QLatin1String("3M")) {
        // The number is held within 1 to 12 before the table is read. A value that is not a number
        // counts as 0 and therefore shows JAN.
        Text = QString::fromLatin1(Months[qBound(1, Value.toInt(), 12) - 1]);
        Width = 64;
    }
    QImage Image = Blank(QSize(Width, 32));
    QPainter P(&Image);
    DrawOutlinedText(P, QRectF(1, 1, Width - 2, 30), {Text}, 28, Qt::white, QColor(0, 0, 0), 2);
    return Image;
}

QImage LogoBlankTemplate() {
    QImage Image = Blank(QSize(320, 232));
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    // A 16-pixel frame; the logo itself (288 x 200) goes into the transparent middle.
    QPainterPath Frame;
    Frame.addRoundedRect(QRectF(0, 0, 320, 232), 18, 18);
    QPainterPath Hole;
    Hole.addRoundedRect(QRectF(16, 16, 288, 200), 8, 8);
    QLinearGradient G(0, 0, 320, 232);
    G.setColorAt(0, QColor(235, 235, 240));
    G.setColorAt(1, QColor(120, 125, 135));
    // The hole is cut out of the path because painting with a transparent colour would leave the
    // frame's pixels unchanged.
    P.fillPath(Frame.subtracted(Hole), G);
    return Image;
}

QImage LogoPicture() {
    QImage Image = LogoBlankTemplate();
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0, 40, 110));
    // Same rectangle and corner radius as Hole in LogoBlankTemplate, so the panel fills the
    // opening; change both together.
    P.drawRoundedRect(QRectF(16, 16, 288, 200), 8, 8);
    DrawOutlinedText(P, QRectF(30, 34, 260, 100), {QStringLiteral("WQZ")}, 96, Qt::white,
                     QColor(255, 190, 0), 3);
    DrawPlainText(P, QRectF(30, 138, 260, 40), QStringLiteral("Orvane"), 34, QColor(255, 200, 40));
    DrawPlainText(P, QRectF(30, 178, 260, 26), QStringLiteral("sample logo"), 18,
                  QColor(200, 210, 230));
    return Image;
}

QImage TemplatePicture(QSize Size, const QString &Caption) {
    QImage Image = Blank(Size, Qt::white);
    QPainter P(&Image);
    // A light grid every 10 % and a dark rim mark the area the picture must fill.
    P.setPen(QPen(QColor(225, 225, 235), 1));
    for (int I = 1; I < 10; ++I) {
        P.drawLine(QLineF(Size.width() * I / 10.0, 0, Size.width() * I / 10.0, Size.height()));
        P.drawLine(QLineF(0, Size.height() * I / 10.0, Size.width(), Size.height() * I / 10.0));
    }
    P.setPen(QPen(QColor(60, 60, 80), 2));
    P.drawRect(QRectF(1, 1, Size.width() - 2, Size.height() - 2));
    const QString SizeText = QStringLiteral("%1 x %2").arg(Size.width()).arg(Size.height());
    // Each line may be at most a sixth of the height, and less when the caption is long. Outline
    // width 0 leaves out the ring.
    DrawOutlinedText(P, QRectF(10, 10, Size.width() - 20, Size.height() - 20), {Caption, SizeText},
                     Size.height() / 6.0, QColor(150, 150, 170), Qt::transparent, 0);
    return Image;
}

QImage AboutPicture() {
    QImage Image = Blank(QSize(64, 64), Qt::white);
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(QColor(255, 190, 0), 3));
    P.setBrush(QColor(0, 40, 110));
    P.drawEllipse(QRectF(3, 3, 58, 58));
    DrawOutlinedText(P, QRectF(8, 16, 48, 32), {QStringLiteral("WQZ")}, 22, Qt::white,
                     Qt::transparent, 0);
    // The ground was filled with opaque white, so dropping the alpha channel loses nothing.
    return Image.convertToFormat(QImage::Format_RGB888);
}

// The position in the table is what Index means, so the order must stay. An index outside the
// table is clamped: below 0 gives black, above 15 white.
QRgb GlowColour(int Index) {
    static const QRgb Colours[16] = {
        qRgb(0, 0, 0),     qRgb(255, 0, 0),     qRgb(128, 0, 0),     qRgb(224, 96, 64),
        qRgb(112, 48, 32), qRgb(255, 255, 0),   qRgb(128, 128, 0),   qRgb(0, 255, 0),
        qRgb(0, 128, 0),   qRgb(0, 0, 255),     qRgb(0, 0, 128),     qRgb(255, 0, 255),
        qRgb(128, 0, 128), qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 255, 255)};
    return Colours[qBound(0, Index, 15)];
}

QImage GlowBackground(int Index) {
    const QSize Size(640, 384);
    QImage Image = Blank(Size, Qt::black);
    QPainter P(&Image);
    const QColor Base = QColor::fromRgb(GlowColour(Index));
    // The glow: the colour itself in the middle, fading towards a darker rim (a grey glow for
    // black so the ground is not flat).
    const QColor Centre = Index == 0 ? QColor(48, 48, 56) : Base;
    // darker(400) divides the brightness by four, so 255 falls to about 63.
    const QColor Rim = Index == 0 ? QColor(0, 0, 0) : Base.darker(400);
    // The corners lie about 373 pixels from the centre, just inside the radius of 380, so the fade
    // runs through to the corners.
    QRadialGradient G(QPointF(320, 192), 380);
    G.setColorAt(0, Centre);
    G.setColorAt(0.55, Centre.darker(130));
    G.setColorAt(1, Rim);
    P.fillRect(Image.rect(), G);
    return Image;
}

QImage GpiBackground(int Number, bool Horizontal) {
    const QSize Size = Horizontal ? QSize(800, 480) : QSize(480, 800);
    QImage Image = Blank(Size);
    QPainter P(&Image);
    if (Number == 0) {
        P.fillRect(Image.rect(), QColor(8, 8, 12));
    } else {
        QLinearGradient G(0, 0, Size.width(), Size.height());
        G.setColorAt(0, HueColour(Number, 28, 200, 120));
        // 14 of 28 steps is half the colour circle, so the gradient ends in the opposite hue:
        // number 1 runs from hue 12 to hue 192.
        G.setColorAt(1, HueColour(Number + 14, 28, 230, 40));
        P.fillRect(Image.rect(), G);
        // The added 100 gives a background a different seed from the advertisement with the same
        // number.
        DrawBubbles(P, Size, Number + 100, HueColour(Number + 5, 28, 80, 255));
    }
    DrawPlainText(P, QRectF(12, Size.height() - 44, Size.width() - 24, 34),
                  QStringLiteral("BG %1").arg(Number, 2, 10, QLatin1Char('0')), 24,
                  QColor(255, 255, 255, 150), Qt::AlignRight | Qt::AlignVCenter);
    return Image;
}

QImage GpiSystemScreen(const QString &Screen, bool Horizontal) {
    struct TScreen {
        const char *Name;
        QColor Ground;
        QStringList Lines;
    };
    const TScreen Screens[] = {
        {"JNCM", QColor(40, 40, 48), {QStringLiteral("NO"), QStringLiteral("COMMUNICATION")}},
        {"JFSR", QColor(200, 20, 20), {QStringLiteral("FIRE"), QStringLiteral("SERVICE")}},
        {"JINS", QColor(20, 60, 170), {QStringLiteral("INDEPENDENT"), QStringLiteral("SERVICE")}},
        {"JOOS", QColor(110, 110, 110), {QStringLiteral("OUT OF"), QStringLiteral("SERVICE")}},
        {"JEMS", QColor(230, 230, 235), {QStringLiteral("EMERGENCY"), QStringLiteral("SERVICE")}},
        {"JLND", QColor(0, 255, 0), {}},
    };
    const QSize Size = Horizontal ? QSize(800, 480) : QSize(480, 800);
    // An unknown screen name matches no row below and returns this plain black picture without a
    // caption.
    QImage Image = Blank(Size, QColor(0, 0, 0));
    for (const TScreen &S : Screens) {
        if (Screen != QLatin1String(S.Name))
            continue;
        Image.fill(S.Ground);
        QPainter P(&Image);
        const QRectF Box(30, Size.height() * 0.2, Size.width() - 60, Size.height() * 0.6);
        // On a light ground white letters would be lost, so red is used there: JEMS has a
        // lightness of 232, while JOOS at 110 keeps white. JLND has no lines and shows only its
        // ground and the small caption.
        if (!S.Lines.isEmpty())
            DrawOutlinedText(P, Box, S.Lines, 150,
                             S.Ground.lightness() > 160 ? QColor(200, 0, 0) : Qt::white,
                             QColor(0, 0, 0), 6);
        DrawPlainText(P, QRectF(12, Size.height() - 44, Size.width() - 24, 34),
                      Screen + QStringLiteral(" sample"), 24, QColor(0, 0, 0, 150),
                      Qt::AlignRight | Qt::AlignVCenter);
    }
    return Image;
}

// Has the same size as GpiBackground for the same orientation, and a transparent ground. The arrow
// stands left of the text on a horizontal display and above it on an upright one. Without an arrow
// the text gets nearly the whole area.
QImage GpiSymbolOverlay(const QString &Label, TArrow Arrow, bool Horizontal) {
    const QSize Size = Horizontal ? QSize(800, 480) : QSize(480, 800);
    QImage Image = Blank(Size);
    QPainter P(&Image);
    QRectF ArrowBox, TextBox;
    if (Horizontal) {
        ArrowBox = QRectF(50, 110, 200, 260);
        TextBox = Arrow == TArrow::None ? QRectF(40, 40, 720, 400) : QRectF(280, 40, 480, 400);
    } else {
        ArrowBox = QRectF(130, 40, 220, 260);
        TextBox = Arrow == TArrow::None ? QRectF(30, 100, 420, 600) : QRectF(30, 330, 420, 430);
    }
    if (Arrow != TArrow::None)
        DrawArrow(P, ArrowBox, Arrow == TArrow::Up, ArrowColour(Arrow));
    if (!Label.isEmpty())
        DrawOutlinedText(P, TextBox, LabelLines(Label), 330, Qt::white, QColor(10, 10, 10), 12);
    return Image;
}

// Any Kind other than "stop" and "single" gets the round arrow.
QImage ButtonGlyph(const QString &Kind) {
    QImage Image = Blank(QSize(32, 32), QColor(240, 240, 240));
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(QColor(30, 30, 30), 1.5));
    if (Kind == QLatin1String("stop")) {
        P.setBrush(QColor(220, 30, 30));
        P.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
    } else if (Kind == QLatin1String("single")) {
        P.setBrush(QColor(30, 170, 50));
        P.drawPolygon(QPolygonF({QPointF(6, 5), QPointF(22, 16), QPointF(6, 27)}));
        P.setBrush(QColor(30, 30, 30));
        P.drawRect(QRectF(23, 5, 4, 22));
    } else {
        P.setBrush(Qt::NoBrush);
        P.setPen(QPen(QColor(30, 90, 200), 4, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 30 to 330 degrees and leaves a gap on the right, with the arrowhead near
        // its start.
        P.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 300 * 16);
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(30, 90, 200));
        P.drawPolygon(QPolygonF({QPointF(20, 2), QPointF(29, 9), QPointF(19, 13)}));
    }
    return Image.convertToFormat(QImage::Format_RGB888);
}

// BusyFrames relies on this order: entry 0 is the ground, entry 1 the lightest dot (200, 210, 235)
// and entry 8 the darkest (25, 56, 179).
QList<QRgb> BusyPalette() {
    QList<QRgb> Palette{qRgb(255, 255, 255)};
    for (int I = 0; I < 8; ++I) // the dot trail, from the light tail to the leading dot
        Palette << qRgb(200 - I * 25, 210 - I * 22, 235 - I * 8);
    return Palette;
}

QList<QImage> BusyFrames() {
    const QList<QRgb> Palette = BusyPalette();
    QList<QImage> Frames;
    for (int Frame = 0; Frame < 8; ++Frame) {
        QImage Image(48, 48, QImage::Format_RGB32);
        Image.fill(Palette.at(0));
        QPainter P(&Image); // no antialiasing: every pixel stays a palette colour
        P.setPen(Qt::NoPen);
        for (int Dot = 0; Dot < 8; ++Dot) {
            // Dot 0 sits at the top. As y grows downwards, each further dot lies 45 degrees
            // clockwise.
            const double Angle = Dot * std::numbers::pi / 4 - std::numbers::pi / 2;
            // The added 8 keeps the remainder from going negative. In frame 2, dot 2 has age 0,
            // colour 8 and radius 5, while dot 5 has age 5, colour 3 and radius 3.5. Frame 0
            // follows frame 7 without a jump.
            const int Age = (Frame - Dot + 8) % 8; // 0 = the dot lit in this frame
            P.setBrush(QColor::fromRgb(Palette.at(8 - Age)));
            const double R = 5 - Age * 0.3;
            P.drawEllipse(QPointF(24 + 16 * std::cos(Angle), 24 + 16 * std::sin(Angle)), R, R);
        }
        Frames << Image;
    }
    return Frames;
}

// DoorFrames picks these colours by position, so a new one belongs at the end.
QList<QRgb> DoorPalette() {
    return {qRgb(40, 40, 48),    qRgb(110, 110, 120), qRgb(250, 240, 200), qRgb(200, 190, 150),
            qRgb(170, 175, 185), qRgb(215, 220, 228), qRgb(90, 95, 105),   qRgb(255, 255, 255)};
}

QList<QImage> DoorFrames() {
    // Closed, opening in 8 steps, held open, closing in 8 steps, closed: the last frame shows
    // the door shut.
    QList<int> Openings{0, 0};
    for (int I = 1; I <= 8; ++I)
        Openings << I;
    // With the last opening step this makes five fully open frames. The whole run has 23 frames.
    Openings << 8 << 8 << 8 << 8;
    for (int I = 7; I >= 0; --I)
        Openings << I;
    Openings << 0;
    const QList<QRgb> Pal = DoorPalette();
    auto C = [&](int I) { return QColor::fromRgb(Pal.at(I)); };
    QList<QImage> Frames;
    for (int Open : Openings) {
        QImage Image(160, 200, QImage::Format_RGB32);
        Image.fill(C(0));
        QPainter P(&Image);
        P.fillRect(QRect(10, 10, 140, 180), C(1));   // frame
        P.fillRect(QRect(20, 20, 120, 170), C(2));   // lit car
        P.fillRect(QRect(20, 170, 120, 20), C(3));   // car floor
        // Shut, the two panels of 60 fill the 120-pixel opening. Fully open, 60 - 56 leaves 4
        // pixels of each panel in sight.
        const int Panel = 60 - Open * 7;             // each panel's visible width
        P.fillRect(QRect(20, 20, Panel, 170), C(4)); // left panel
        P.fillRect(QRect(140 - Panel, 20, Panel, 170), C(4));
        // The edge line is 3 wide and sits 1 pixel in from the panel's edge, so it is left out
        // once only 4 pixels remain.
        if (Panel > 4) {
            P.fillRect(QRect(20 + Panel - 4, 20, 3, 170), C(5));
            P.fillRect(QRect(140 - Panel + 1, 20, 3, 170), C(6));
        }
        P.fillRect(QRect(60, 2, 40, 7), C(7)); // the hall lantern above the door
        Frames << Image;
    }
    return Frames;
}
