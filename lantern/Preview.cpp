/*
 * Draws a car's lantern screen with the pictures its card would carry. The source functions turn a
 * row's name and stop number into picture paths. ComposePreview passes such paths through card
 * preparation into a scratch folder and reads the results back into a TLanternScreen, which
 * ComposeLanternScreen then paints from back to front. Failures of the logo, PI and advertisement
 * travel as text in Errors, while their areas are left showing the glow.
 */
#include "lantern/Preview.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "imaging/PictureOps.h"
#include "lantern/LanternModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUuid>
#include <algorithm>

namespace {

// The PI code of a row's NAME: the list's code, or the stop's own number.
QString PICode(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared) {
    NameCleared = false;
    if (Name.isEmpty())
        return TwoDigits(Idx);
    QString Code;
    // The code becomes part of a path, so a listed code that is no valid file name is treated like
    // a missing one: the stop's own number is used and NameCleared is set.
    if (Names.Find(Name, Code) && IsValidFileName(Code))
        return Code;
    NameCleared = true;
    return TwoDigits(Idx);
}

} // namespace

QString PIPromptFile(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared) {
    return FloorPromptsDir + QLatin1Char('/') + PICode(Idx, Name, Names, NameCleared) +
           QStringLiteral(".WAV");
}

QString PIPictureSource(int Idx, const QString &Name, const TPINames &Names, int Direction,
                        bool &NameCleared) {
    // The BLANK branch skips PICode, so the flag has to be reset here as well.
    NameCleared = false;
    const QString Base = Name.compare(QStringLiteral("BLANK"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("00")
                             : PICode(Idx, Name, Names, NameCleared);
    static const char *const Suffix[] = {"_D.PNG", "_U.PNG", "_B.PNG"};
    // Clamping keeps the table index valid: -1 gives _D and 7 gives _B.
    return FloorsSrcDir + QLatin1Char('/') + Base +
           QLatin1String(Suffix[std::clamp(Direction, 0, 2)]);
}

QString AdPictureSource(const QString &Name, int Idx) {
    QString Base;
    bool Custom = false;
    AdSource(Name, Idx, Base, Custom);
    return Base + QStringLiteral(".PNG");
}

QString LogoPictureSource(const QString &CurPath) {
    const QString Own = CurPath + QStringLiteral("/I001.PNG");
    // The template path is returned unchecked; if that file is absent too, CardArea reports it.
    return QFileInfo(Own).isFile() ? Own : CustomDir + QStringLiteral("/SITE/I001.PNG");
}

namespace {

// Fits an area's picture into its place of the screen; a missing or damaged file gets its marker.
void DrawArea(QPainter &Painter, const QRect &Place, const TScreenArea &Area) {
    // A picture that was read wins over File and State. One of the right size is drawn without
    // resampling; others are stretched without keeping their proportions.
    if (!Area.Picture.isNull()) {
        Painter.drawImage(Place, Area.Picture.size() == Place.size()
                                     ? Area.Picture
                                     : Area.Picture.scaled(Place.size(), Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation));
    } else if (!Area.File.isEmpty() && Area.State != CardPicture::Good) {
        CardPicture::DrawMarker(Painter, Place, Area.File, Area.State);
    }
}

// Where the glyphs stand in the strip, in device pixels: a margin, then month, day and year,
// a wider gap, then hour, minute and AM/PM.
constexpr int GlyphMargin = 8, GlyphGap = 4, GroupGap = 16;

void DrawClock(QPainter &Painter, const TLanternScreen &S) {
    const QRect Strip(150, 350, 490, 34);
    if (!S.ClockStrip.Picture.isNull() || !S.ClockStrip.File.isEmpty())
        DrawArea(Painter, Strip, S.ClockStrip);
    else
        Painter.fillRect(Strip, QColor(32, 32, 32));
    // A width of zero would make the scale below a division by zero, so an empty size is replaced
    // by the strip's size on the screen. A card strip 980 pixels wide gives a scale of 0.5.
    const QSize Card = S.ClockStripCardSize.isEmpty() ? Strip.size() : S.ClockStripCardSize;
    const double Scale = double(Strip.width()) / Card.width();
    // X runs in device pixels and is scaled only when a glyph is placed, so rounding does not add
    // up along the row.
    double X = GlyphMargin;
    for (int I = 0; I < S.ClockGlyphs.size(); ++I) {
        const TScreenArea &Glyph = S.ClockGlyphs[I];
        // A glyph that cannot be read keeps the place of a two-digit glyph for its marker.
        const QSize Size =
            Glyph.Picture.isNull() ? QSize(40, std::min(32, Card.height())) : Glyph.Picture.size();
        // Centres the glyph in the strip's height: 32 pixels in a strip of 34 start at 1.
        const double Y = (Card.height() - Size.height()) / 2.0;
        const QRect Place(Strip.left() + int(X * Scale), Strip.top() + int(Y * Scale),
                          std::max(1, int(Size.width() * Scale)),
                          std::max(1, int(Size.height() * Scale)));
        DrawArea(Painter, Place, Glyph);
        // The wider gap follows the third glyph, the year. With glyphs 40 pixels wide X runs 8,
        // 52, 96, 152.
        X += Size.width() + (I == 2 ? GroupGap : GlyphGap);
    }
}

} // namespace

QStringList ClockSampleGlyphs() {
    return {QStringLiteral("3M12"), QStringLiteral("3D19"), QStringLiteral("3Y26"),
            QStringLiteral("3H04"), QStringLiteral("3N30"), QStringLiteral("3HPM")};
}

QImage ComposeLanternScreen(const TLanternScreen &S) {
    QImage Screen(PreviewWidth, PreviewHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the plain glow colour covers them even when the glow
    // picture is missing.
    Screen.fill(GlowColour(S.GlowIndex).Colour);
    QPainter Painter(&Screen);
    const QImage Glow(BackgroundsDir +
                      QStringLiteral("/%1.PNG").arg(std::clamp(S.GlowIndex, 0, 15)));
    if (!Glow.isNull())
        Painter.drawImage(QRect(0, 0, PreviewWidth, PreviewHeight), Glow);
    DrawArea(Painter, QRect(0, 0, 150, 116), S.Logo);
    DrawArea(Painter, QRect(0, 116, 150, 268), S.PI);
    // Without the clock the advertisement also takes the strip's rows: 350 + 34 = 384.
    DrawArea(Painter, QRect(150, 0, 490, S.Clock ? 350 : 384), S.Ad);
    if (S.Clock)
        DrawClock(Painter, S);
    // Painted last, so the banner lies over the logo and the advertisement.
    if (!S.Banner.isEmpty()) {
        const QRect Band(0, 0, PreviewWidth, 40);
        CardPicture::DrawMarker(Painter, Band, S.Banner, CardPicture::Damaged);
    }
    // The painter has to let go of the image before it is returned.
    Painter.end();
    return Screen;
}

namespace {

// Makes one picture as the card will carry it in the scratch folder and reads it back.
TScreenArea CardArea(const TCardContext &C, const QString &Source, QSize CardSize, bool Unchanged,
                     const QString &Base, const QString &Scratch, const QString &Title,
                     QStringList &Errors) {
    TScreenArea Area;
    // An empty source is a choice, not a failure, so nothing is added to Errors.
    if (Source.isEmpty())
        return Area;
    QString Reason;
    if (!QFileInfo(Source).isFile()) {
        Reason = QStringLiteral("The Source does NOT exist!");
    } else if (MakeCardPicture(C, Source, CardSize, Unchanged, Base, Scratch, Reason)) {
        // The extension to read back depends on the model. File and State of the area stay unset,
        // so DrawArea paints no marker when the read fails.
        const CardPicture::TRead Read = CardPicture::Read(
            Scratch, Base + (C.TQN() ? QStringLiteral(".PNG") : QStringLiteral(".SZZ")));
        Area.Picture = Read.Picture;
        Reason = Read.Reason;
    }
    // Reason comes from the step that failed: the missing source, the making or the reading back.
    // An empty Title keeps the failure silent.
    if (Area.Picture.isNull() && !Title.isEmpty())
        Errors << Title + QStringLiteral(" file Error\r\n") + Reason;
    return Area;
}

} // namespace

TPreview ComposePreview(const TCardContext &C, const TPreviewParts &Parts) {
    TPreview P;
    // A scratch folder of this preview alone: a card being written meanwhile keeps its own.
    const QString Id =
        QStringLiteral("Preview-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString Scratch = TempDir + QLatin1Char('/') + Id;
    QDir().mkpath(Scratch);
    const TPictureSizes Card = C.Sizes();
    TLanternScreen S;
    S.GlowIndex = Parts.GlowIndex;
    S.Clock = C.Clock;
    S.Logo = CardArea(C, Parts.Logo, Card.Logo, C.Use10, Id + QStringLiteral("-I001"), Scratch,
                      QStringLiteral("Logo"), P.Errors);
    // PI pictures are always resized, also for the 10-inch display.
    S.PI = CardArea(C, Parts.PI, Card.PI, false, Id + QStringLiteral("-L0PI"), Scratch,
                    QStringLiteral("PI"), P.Errors);
    S.Ad = CardArea(C, Parts.Ad, Card.Ad, C.Use10, Id + QStringLiteral("-C0AD"), Scratch,
                    QStringLiteral("Ad"), P.Errors);
    if (C.Clock) {
        // The device's own date/time background and glyphs where the library has them.
        QStringList Quiet;
        S.ClockStripCardSize = Card.ClockStrip;
        const QString Strip = DateTimeSrcDir + QStringLiteral("/I017.PNG");
        // Without this file ClockStrip keeps neither picture nor file, and DrawClock fills the
        // strip with dark grey.
        if (QFileInfo(Strip).isFile())
            S.ClockStrip = CardArea(C, Strip, Card.ClockStrip, C.Use10,
                                    Id + QStringLiteral("-I017"), Scratch, QString(), Quiet);
        for (const QString &Glyph : ClockSampleGlyphs()) {
            const QString Target = Scratch + QLatin1Char('/') + Glyph + QStringLiteral(".SZZ");
            TScreenArea Area;
            if (MakeCardGlyph(C, Glyph, Target))
                Area.Picture = CardPicture::Read(Scratch, Glyph + QStringLiteral(".SZZ")).Picture;
            // A failed glyph is added too, because DrawClock tells the groups apart by position;
            // leaving one out would move the wide gap.
            S.ClockGlyphs << Area;
        }
    }
    // The pictures are held in memory by now, so the folder can go before the screen is composed.
    QDir(Scratch).removeRecursively();
    P.Screen = ComposeLanternScreen(S);
    return P;
}
