#pragma once
// Device images of graphical PI backgrounds: the import of a custom background (every symbol
// in every arrow variant for the four model/orientation targets) and the symbol refresh that
// brings custom backgrounds up to date when new extra symbols arrive.
//
// Each image is independent, so they are made on all cores; the files written are exactly those
// of the one-by-one chain compose (MergePNG) -> bitmap (FlattenPNG on black) -> BMPToSZZ, and
// for the ZR-35 the bitmap resized with ResizeBMP before BMPToSZZ.
#include "common/Progress.h"

#include <QString>
#include <QStringList>

namespace GPIImages {
inline const QString ImportQuestion = QStringLiteral(
    "This adds a new Background to the Custom folders.\r\nThe images MUST be 800x480 (horz) and "
    "480x800 (vert).\r\n\r\nDo you want to proceed?");
inline const QString TakesTime = QStringLiteral(
    "This process will take some time\r\n  to create all the graphics;\r\n  just warning you!");

// Source and device sizes.
constexpr int FullLong = 800, FullShort = 480, ZRLong = 480, ZRShort = 272;

// One symbol in one arrow variant: its overlays and its four targets.
struct TEntry {
    QString OverlayH, OverlayV;
    QString KP73H, KP73V, ZR35H, ZR35V;
};

// The work list of an import (symbols M01-M50 then X01-X<Extra>, arrow digits 0-2) or of a
// refresh (the given extra symbol numbers), for background Name.
QList<TEntry> WorkList(const QString &Name, int ExtraSymbols);
QList<TEntry> WorkList(const QString &Name, const QList<int> &ExtraNumbers);

// A background name may hold at most 8 letters, digits, blanks and underscores.
bool IsValidBackgroundName(const QString &Name);

// Imports HSource and VSource as background Name: both are resized into GPIAdsH/GPIAdsV, then
// the bare backgrounds and every image of the work list are written. False with the reason
// when a source or an overlay is refused; images made before the failure stay. Images receives
// the number of device images written.
bool ImportBackground(const QString &Name, const QString &HSource, const QString &VSource,
                      int ExtraSymbols, IProgress *Progress, QString &ErrStr,
                      int *Images = nullptr);

// The numbers of the new extra symbols above Known: the unbroken run Known+1, Known+2 ... of
// horizontal overlays "X0nn.PNG" in GPIPIsH.
QList<int> NewExtraSymbols(int Known);
// The custom backgrounds: pictures in GPIAdsH whose name is not an integer below 29.
QStringList CustomBackgrounds();

// The symbol refresh: finds new extra symbols, raises PIListExtra and saves the settings, makes
// their images for every custom background (skipping a background that already has them),
// clears NewGraphics and saves the settings. NewSymbols receives how many were found.
bool RefreshSymbols(IProgress *Progress, int &NewSymbols, QString &ErrStr);

// Makes the images of the entries over the two backgrounds (on all cores). StopOnFailure:
// a refused overlay ends the work the way a one-by-one run from the last entry down would.
// Returns the number of images written; Failure receives the first reason.
int MakeImages(const QList<TEntry> &Entries, const QString &HBack, const QString &VBack,
               bool StopOnFailure, IProgress *Progress, QString &Failure);
} // namespace GPIImages
