#pragma once
// Device images of graphical PI backgrounds: the import of a custom background (every symbol
// in every arrow variant for the four model/orientation targets) and the symbol refresh that
// brings custom backgrounds up to date when new extra symbols arrive.
//
// Each image is independent, so they are made on all cores; the files written are exactly those
// of the one-by-one chain compose (MergePNG) -> bitmap (FlattenPNG on black) -> BMPToSZZ, and
// for the ZR-35 the bitmap resized with ResizeBMP before BMPToSZZ.
#include "common/Progress.h"
#include "gpi/GPIRecords.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace GPIImages {
inline const QString ImportQuestion = QStringLiteral(
    "This adds a new Background to the Custom folders.\r\nThe images MUST be 800x480 (horz) and "
    "480x800 (vert).\r\n\r\nDo you want to proceed?");
inline const QString TakesTime = QStringLiteral(
    "This process will take some time\r\n  to create all the graphics;\r\n  just warning you!");

// The bare background of a background folder: no symbol, no arrow. A folder that holds it holds
// all the background's images (it is placed last).
inline const QString BareImage = QStringLiteral("M200.SZZ");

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

// Shows a device picture just written: the picture as the device shows it (before the turn of
// its mounting) and the file it is written to. The work calls it on its own calling thread with
// the latest picture written, at most once every PreviewInterval milliseconds and once more
// with the last picture at the end, so a preview costs the same however fast images are made.
using TShowPicture = std::function<void(const QImage &Picture, const QString &File)>;
constexpr int PreviewInterval = 50;

// A background name may hold at most 8 letters, digits, blanks and underscores.
bool IsValidBackgroundName(const QString &Name);
// The message of an import or refresh that the user aborted.
inline const QString Aborted = QStringLiteral("Aborted: no background was changed.");

// Imports HSource and VSource as background Name (refused when it is the name of a standard
// background): the images are made in staging folders beside the targets, then the bare
// backgrounds and every image of the work list take their places together with the resized
// sources in GPIAdsH/GPIAdsV. False with the reason when a source or an overlay is refused
// (images made before the failure stay, as a one-by-one run leaves them). When Abort becomes
// true the work stops and nothing of the background is kept. Images receives the number of
// device images written; Preview, when given, is shown the pictures as they are written (with
// the file each ends up in once the background's images take their places).
bool ImportBackground(const QString &Name, const QString &HSource, const QString &VSource,
                      int ExtraSymbols, IProgress *Progress, QString &ErrStr, int *Images = nullptr,
                      const std::atomic_bool *Abort = nullptr,
                      const TShowPicture &Preview = TShowPicture());

// Device images made the first time a card needs them. The standard backgrounds and the sample
// system screens are shipped as source pictures only (the device images of one background are
// 343 per model and orientation); what a graphics update brings is used as it stands and never
// made again.

// True when the background folder of the model and orientation holds Name's bare background.
bool HasDeviceImages(const QString &Name, bool KP73, bool Horizontal);
// Makes every device image of background Name (all four targets, exactly as an import leaves
// them; extra symbols up to PIListExtra) from its pictures in GPIAdsH and GPIAdsV when the
// folder of the model and orientation lacks them. Nothing is done when they are there, or when
// the pictures are missing too (the card check then refuses the background). False with the
// reason when the pictures or an overlay are refused; nothing of the background is kept then.
bool MakeMissingBackground(const QString &Name, bool KP73, bool Horizontal, IProgress *Progress,
                           QString &ErrStr, int *Images = nullptr);

// The system screens of a card: JNCM.SZZ in the Sys folder and the bare background of each
// screen folder. Their sample pictures are "<screen>.PNG" in GPISysH and GPISysV.
inline const QStringList SystemScreens{QStringLiteral("JNCM"), QStringLiteral("JFSR"),
                                       QStringLiteral("JINS"), QStringLiteral("JOOS"),
                                       QStringLiteral("JEMS"), QStringLiteral("JLND")};
// The device image a screen's picture is made into for the model and orientation.
QString SystemScreenImage(const QString &Screen, bool KP73, bool Horizontal);
// Makes the device image of each system screen the model and orientation lacks from its sample
// picture; a screen that has one (from a graphics update or made before) is left as it is.
bool MakeMissingSystemScreens(bool KP73, bool Horizontal, IProgress *Progress, QString &ErrStr,
                              int *Images = nullptr);
// Both of the above for the profile's model and orientation and the background it uses.
bool MakeMissingCardImages(const TGPISetup4 &Setup, const QString &Background, IProgress *Progress,
                           QString &ErrStr);

// The numbers of the new extra symbols above Known: the unbroken run Known+1, Known+2 ... of
// horizontal overlays "X0nn.PNG" in GPIPIsH.
QList<int> NewExtraSymbols(int Known);
// The custom backgrounds: pictures in GPIAdsH whose name is not an integer below 29.
QStringList CustomBackgrounds();

// The symbol refresh: finds new extra symbols, raises PIListExtra and saves the settings, makes
// their images for every custom background (skipping a background that already has them),
// clears NewGraphics and saves the settings. NewSymbols receives how many were found. Each
// background gets its new images all at once; an Abort keeps the backgrounds already completed,
// makes nothing of the others, and leaves PIListExtra and NewGraphics as they were so that the
// next refresh finishes the work.
bool RefreshSymbols(IProgress *Progress, int &NewSymbols, QString &ErrStr,
                    const std::atomic_bool *Abort = nullptr);

// Makes the images of the entries over the two backgrounds (on all cores). StopOnFailure:
// a refused overlay ends the work the way a one-by-one run from the last entry down would.
// Returns the number of images written; Failure receives the first reason. Entries not yet
// started when Abort becomes true are skipped. Preview, when given, is shown the pictures as
// they are written.
int MakeImages(const QList<TEntry> &Entries, const QString &HBack, const QString &VBack,
               bool StopOnFailure, IProgress *Progress, QString &Failure,
               const std::atomic_bool *Abort = nullptr,
               const TShowPicture &Preview = TShowPicture());
} // namespace GPIImages
