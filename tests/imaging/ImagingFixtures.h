#pragma once
// Small picture files written byte by byte, so each test controls exactly what a decoder sees:
// BMPs of every colour depth and PNGs of every colour type.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// A bottom-up BMP of Width x Height with the given depth (1, 4, 8, 16, 24, 32). Pixels are
// 0xRRGGBB values in rows top to bottom; for 1, 4 and 8 bits they index a grey palette.
// Sixteen bits are written 5-5-5 unless Masks565 is set (then with 5-6-5 colour masks).
QByteArray MakeBMP(int Bits, int Width, int Height, const QList<quint32> &Pixels,
                   bool Masks565 = false);

// A PNG of 8 bits per sample; Samples holds the filtered-free row bytes of the colour type
// (0 grey, 2 RGB, 4 grey + alpha, 6 RGBA), rows top to bottom.
QByteArray MakePNG(int Width, int Height, int ColourType, const QByteArray &Samples);
// An RGBA PNG of the picture's pixels (straight alpha).
QByteArray MakeRGBAPNG(const QImage &Picture);

// Pixels of a file as straight-alpha ARGB words, rows top to bottom.
QList<quint32> Pixels(const QImage &Picture);
QImage LoadPicture(const QString &Path);
// The colour type byte of a PNG file.
int FileColourType(const QString &Path);
