#pragma once
// The screen of a lantern unit (640 x 384): the logo (150 x 116) at the top left, the PI
// (150 x 268) under it and the advertisement (490 x 384, or 490 x 350 over the 490 x 34 clock
// strip) to the right, on the glow picture BackgroundsDir/<colour>.PNG.
//
// Each area shows the picture the card carries for the same row: the source is chosen by the
// card's rules (PIPictureSource, AdPictureSource use the same lookups as PrepPI and PrepAd) and
// made exactly as card preparation makes it for the car's model (TQN and its 10-inch display
// included), then fitted into the screen's area. The card viewer draws a card's own files
// through the same composition, so a card shows what the preview of its car showed.
#include "imaging/CardPicture.h"
#include "lantern/CardFiles.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

inline constexpr int PreviewWidth = 640, PreviewHeight = 384;

// PI direction of the "Direction" selector: 0 "Down", 1 "Up", 2 "End Of Call".
enum TPIDirection { pdDown = 0, pdUp = 1, pdEndOfCall = 2 };

// The PI picture of a row: FloorsSrcDir/<base>_D/_U/_B.PNG. NAME empty: the stop's own number;
// "BLANK": "00"; otherwise the PI name list's code, or the stop's own number when the list lacks
// the name (NameCleared is then set: the row's NAME must be cleared).
QString PIPictureSource(int Idx, const QString &Name, const TPINames &Names, int Direction,
                        bool &NameCleared);
// The advertisement picture the card carries for a row (AdSource of the card files).
QString AdPictureSource(const QString &Name, int Idx);
// The car's logo, else the template logo.
QString LogoPictureSource(const QString &CurPath);

// One area of a screen: the card's picture at its card size, or the card file that could not
// give it (File with State Missing or Damaged draws a marker naming the file; neither leaves
// the area showing the glow).
struct TScreenArea {
    QImage Picture;
    QString File;
    CardPicture::TState State = CardPicture::Good;
};
// Everything one lantern screen is drawn from.
struct TLanternScreen {
    TScreenArea Logo, PI, Ad;
    bool Clock = false;
    TScreenArea ClockStrip;            // no picture and no file: a dark grey strip
    QList<TScreenArea> ClockGlyphs;    // ClockSampleGlyphs, in order
    QSize ClockStripCardSize{490, 34}; // device pixels of the strip: the glyphs' scale
    int GlowIndex = 0;                 // BackgroundsDir/<GlowIndex>.PNG
    QString Banner; // a problem of the whole card, written across the top (empty: none)
};
// The composition of a lantern screen (640 x 384), shared by the setup window's preview and the
// card viewer: glow, then logo, PI and advertisement fitted into their areas, then the clock
// strip with the glyphs at the device's own scale.
QImage ComposeLanternScreen(const TLanternScreen &Screen);
// The glyphs of the date and time the strip shows in the preview and the viewer (a fixed
// moment, so that two drawings of a screen agree): month, day, year, hour, minute, AM/PM.
QStringList ClockSampleGlyphs();

struct TPreviewParts {
    QString Logo, PI, Ad; // picture sources; empty: the area stays empty
    int GlowIndex = 0;    // BackgroundsDir/<GlowIndex>.PNG
};
struct TPreview {
    QImage Screen; // 640 x 384
    QStringList
        Errors; // "Logo file Error\r\n" / "PI file Error\r\n" / "Ad file Error\r\n" + reason
};
// The preview of the car: each source made into the picture the card will carry (the card
// preparation's own chain, through the picture cache) and read back as the viewer reads a card,
// then composed by ComposeLanternScreen. An area whose picture cannot be made stays empty and
// its reason is returned.
TPreview ComposePreview(const TCardContext &C, const TPreviewParts &Parts);

// The announcement "Play PI" plays for a row: FloorPromptsDir/<code>.WAV for a NAME of the PI
// name list, else the stop's own number (NameCleared as for PIPictureSource).
QString PIPromptFile(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared);
