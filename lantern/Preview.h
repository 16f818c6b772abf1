#pragma once
// The preview of a lantern unit's screen (640 x 384): the logo (150 x 116) at the top left, the
// PI (150 x 268) under it and the advertisement (490 x 384, or 490 x 350 over the 490 x 34
// clock strip) to the right, on the glow picture BackgroundsDir/<colour>.PNG.
//
// Each area shows the picture the card carries for the same row: the source is chosen by the
// card's rules (PIPictureSource, AdPictureSource use the same lookups as PrepPI and PrepAd) and
// resized to the card's area of the car's model (TQN and its 10-inch display included) exactly
// as card preparation does, then fitted into the preview area. Call ComposePreview with the
// three sources; an area whose picture cannot be made stays empty and its reason is returned.
#include "lantern/CardFiles.h"

#include <QImage>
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

struct TPreviewParts {
    QString Logo, PI, Ad; // picture sources; empty: the area stays empty
    int GlowIndex = 0;    // BackgroundsDir/<GlowIndex>.PNG
};
struct TPreview {
    QImage Screen; // 640 x 384
    QStringList
        Errors; // "Logo file Error\r\n" / "PI file Error\r\n" / "Ad file Error\r\n" + reason
};
// The area's picture at its card size for the car, as card preparation resizes it.
QImage CardAreaPicture(const QString &Source, QSize CardSize, bool Unchanged, QString &Reason);
TPreview ComposePreview(const TCardContext &C, const TPreviewParts &Parts);

// The announcement "Play PI" plays for a row: FloorPromptsDir/<code>.WAV for a NAME of the PI
// name list, else the stop's own number (NameCleared as for PIPictureSource).
QString PIPromptFile(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared);
