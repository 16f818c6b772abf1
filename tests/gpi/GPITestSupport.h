#pragma once
// Fixtures shared by the graphical PI tests: pictures, device image folders and profiles.
#include <QImage>
#include <QString>
#include <QStringList>

// A PNG with an alpha channel (or without one when Alpha is false) of the given size.
void MakePNG(const QString &Path, int Width, int Height, QRgb Colour, bool Alpha = true);
// Symbol overlays "M"/"X" + arrow + nn in GPIPIsH and GPIPIsV for M01-M50 and X01-X<Extra>
// (small transparent pictures with a coloured square).
void MakeOverlays(int Extra, int FirstExtra = 1);
// Small stand-in device images for the Sys screens and the background Name of every model and
// orientation, so card tests can see which files were chosen.
void MakeDeviceImages(const QString &Background, int Extra);
// Firmware files of both models.
void MakeFirmware();
// What the graphical PI window needs to open: firmware, device images, the blank background
// in both orientations and one extra symbol; no symbol refresh runs.
void MakeGPIWindowSources();
// The SZZ header (width, height) of a file; (0, 0) when unreadable.
QSize SZZSize(const QString &Path);
// Relative paths of all files below Folder, sorted.
QStringList RelativeFilesBelow(const QString &Folder);
