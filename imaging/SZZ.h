#pragma once
// The devices' SZZ bitmap file: two little-endian words (width 1-16384, height), then the rows
// top to bottom, each pixel one little-endian RGB565 word, no padding, nothing after the last row.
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
    int NonBlack = 0; // pixels whose colour is not black
};

// Mirror codes: 0 none, 1 left-right, 2 top-bottom, 3 both. Rotation codes as for RotateBitmap.
// The picture is rotated first, then mirrored.
int BMPToSZZ(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message);
int SZZToBMP(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message);
