#pragma once
// The sample pictures of the stock content, drawn with QPainter. Every picture the devices take
// as a source is a 32-bit ARGB image (saved as an RGBA PNG); symbols, glyphs and overlays are
// drawn on a transparent ground so that the card writer's flattening puts them on the unit's
// glow colour.
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

enum class TArrow { Down, Up, None };

// Advertisement NN of the standard set (00 is the default advertisement), 960 x 800.
QImage AdPicture(int Number);
// A PI symbol for the lantern line: the floor Label with the arrow of the direction, 320 x 568.
// An empty Label draws the arrow alone (the BLANK symbol).
QImage FloorPicture(const QString &Label, TArrow Arrow);
// System picture I0nn of the lantern line at its largest device size (I014 is logo-sized).
QImage SystemPicture(int Number);
QSize SystemPictureSize(int Number);
// The clock strip I017, 960 x 64.
QImage ClockStrip();
// A date/time glyph ("3M01", "3HAM" ...): the text it stands for, white on transparent.
QImage DateTimeGlyph(const QString &Name);
// The default car logo I001 and the blank logo frame it is built on, both 320 x 232.
QImage LogoPicture();
QImage LogoBlankTemplate();
// A blank template of the given size with its size and use written on it.
QImage TemplatePicture(QSize Size, const QString &Caption);
// The About box picture, 64 x 64.
QImage AboutPicture();
// Background glow picture 0-15 in the glow colours of the lantern line, 640 x 384.
QImage GlowBackground(int Index);
QRgb GlowColour(int Index);
// Standard graphical PI background NN, 800 x 480 (horizontal) or 480 x 800 (vertical).
QImage GpiBackground(int Number, bool Horizontal);
// Sample graphical PI system screen ("JNCM", "JFSR", "JINS", "JOOS", "JEMS" or "JLND", the
// bright green landing screen), 800 x 480 or 480 x 800.
QImage GpiSystemScreen(const QString &Screen, bool Horizontal);
// Graphical PI symbol overlay: the symbol Label with its arrow on a transparent picture of the
// background's size. An empty Label draws the arrow alone.
QImage GpiSymbolOverlay(const QString &Label, TArrow Arrow, bool Horizontal);
// The tester's start-button glyphs: "stop", "single" or "cycle", 32 x 32.
QImage ButtonGlyph(const QString &Kind);

// Frames of the two animations with the palettes they are drawn in.
QList<QImage> BusyFrames();
QList<QRgb> BusyPalette();
QList<QImage> DoorFrames();
QList<QRgb> DoorPalette();

// The text a PI code is drawn with: "07" shows 7, "X05" with name "X05_Penthouse" shows
// "Penthouse" (camel-case names are split into words, underscores become blanks).
QString FloorLabel(const QString &Code, const QString &Name);
