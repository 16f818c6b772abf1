#pragma once
// The devices' SZZ bitmap file: two little-endian words (width 1-16384, height), then the rows
// top to bottom, each pixel one little-endian RGB565 word, no padding, nothing after the last row.
#include <QImage>
#include <QString>

namespace SZZ {
constexpr int MaxWidth = 16384;
constexpr int MaxHeight = 65535; // the height word
constexpr int HeaderSize = 4;
} // namespace SZZ

// Result codes of BMPToSZZ and SZZToBMP.
enum TSZZCode {
    szzOK = 0,
    szzMissing = 1,   // source missing, destination folder or file not creatable
    szzIOError = 2,   // read or write failure
    szzTooWide = 3,   // wider than 16384 pixels
    szzRotation = 4,  // rotation failed
    szzMirroring = 5, // mirroring failed
};

struct TSZZResult {
    int Width = 0;
    int Height = 0;
    int Pixels = 0;   // width x height
    int NonBlack = 0; // pixels that are not black once packed into 16 bits (the same both ways)
};

// Mirror codes: 0 none, 1 left-right, 2 top-bottom, 3 both. Rotation codes as for RotateBitmap.
// The picture is rotated first, then mirrored.
int BMPToSZZ(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message);
int SZZToBMP(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message);

// Writes a picture's colour as an SZZ file (codes 0-3 as BMPToSZZ); a file that cannot be
// written completely is removed.
int WriteSZZ(const QImage &Picture, const QString &Dest, TSZZResult &Result, QString &Message);

// The whole preparation of a device picture in one pass: a PNG with an alpha channel resized as
// ResizePNG does (same rules and refusals), flattened onto Colour (0xRRGGBB) as FlattenPNG does
// and written as SZZ as BMPToSZZ does with codes 0. The file is byte for byte the one the three
// steps write through their scratch files; no scratch file is made. Returns a BMPToSZZ code
// (a refused source gives code 1 with the ResizePNG message).
int PNGToSZZ(const QString &Source, const QString &Dest, int Width, int Height, quint32 Colour,
             TSZZResult &Result, QString &Message);
