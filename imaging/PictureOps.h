#pragma once
// Whole-file picture operations used when pictures are prepared for the devices. Each takes a
// source and a destination path and reports a failure through its result and message; none
// shows a dialog. An existing destination is replaced, never the source itself.
#include "common/Progress.h"

#include <QImage>
#include <QRgb>
#include <QString>

// Resizes a PNG with an alpha channel (colour type 4 or 6) to Width x Height with cubic
// resampling on premultiplied alpha and half-pixel centres. A side of -1 keeps the
// proportions. The file is copied byte for byte when the size is already right or when neither
// side is positive. FinalWidth/FinalHeight receive the size of the result.
bool ResizePNG(const QString &Source, const QString &Dest, int Width, int Height, int &FinalWidth,
               int &FinalHeight, QString &Message);

// Resizes a BMP by bilinear interpolation into a 24-bit BMP (rules for -1 and for the copy as
// for ResizePNG). Yields to Progress after every row.
bool ResizeBMP(const QString &Source, const QString &Dest, int Width, int Height, int &FinalWidth,
               int &FinalHeight, QString &Message, IProgress *Progress = nullptr);

// Copies the rectangle (Left, Top, Width, Height) of a BMP into a new BMP.
bool CropBMP(const QString &Source, const QString &Dest, int Left, int Top, int Width, int Height,
             QString &Message);

// Draws a PNG over a picture filled with Colour (0xRRGGBB) and saves the result as a BMP.
bool FlattenPNG(const QString &Source, const QString &Dest, QRgb Colour, int &Height, int &Width,
                QString &Message);

// Saves a BMP as an RGBA PNG whose alpha is 255 everywhere.
bool BMPToPNG(const QString &Source, const QString &Dest, int &Width, int &Height,
              QString &Message);

// Draws the Merge PNG over the Source PNG at (X, Y) and saves the result at Dest. In the
// covered rectangle the alpha becomes min(255, source alpha + merge alpha).
bool MergePNG(const QString &Source, const QString &Merge, const QString &Dest, int X, int Y,
              int &Height, int &Width, QString &Message);

// Pixel work of the operations above, on pictures in memory (QImage::Format_ARGB32 in and out
// unless stated).
namespace PictureKernels {
// Cubic resampling with alpha weighting; an empty image when it cannot be made.
QImage ResampleCubic(const QImage &Source, int Width, int Height);
// The picture over an opaque Colour, as QImage::Format_RGB32.
QImage Flatten(const QImage &Source, QRgb Colour);
// The same for one row of Count straight-alpha ARGB32 words (To may be From).
void FlattenRow(const quint32 *From, quint32 *To, int Count, QRgb Colour);
// Blends Merge over Target at (X, Y), clipped to Target, and sums the alpha there.
void Merge(QImage &Target, const QImage &Merge, int X, int Y);
// Bilinear interpolation of a QImage::Format_RGB32 picture into one of Width x Height.
QImage ResampleBilinear(const QImage &Source, int Width, int Height, IProgress *Progress = nullptr);
} // namespace PictureKernels

namespace ImagingText {
inline const QString SourceIsDest = QStringLiteral("The Source cannot also be the Dest!");
inline const QString NoSource = QStringLiteral("The Source does NOT exist!");
inline const QString NoMerge = QStringLiteral("The Merge does NOT exist!");
inline const QString NoDestPath = QStringLiteral("The Dest path does NOT exist!");
inline const QString SourceNot32 = QStringLiteral("The Source MUST be 32bpp!");
inline const QString MergeNot32 = QStringLiteral("The Merge MUST be 32bpp!");
inline const QString MergeTooBig = QStringLiteral("The Merge is bigger than the Source!");
inline const QString ResizeFailed = QStringLiteral("Failed to resize PNG!");
} // namespace ImagingText
