#pragma once
// In-memory bitmaps as the conversions see them: the pixels plus the colour depth the picture
// was stored with, which decides whether a picture is accepted. Rotation and mirroring work on
// 24-bit pictures (held as QImage::Format_RGB32, one 0xFFRRGGBB word per pixel).
#include <QByteArray>
#include <QImage>
#include <QString>

struct TBitmap {
    QImage Image;
    // Bits per pixel as stored: 1, 4, 8, 15, 16, 24 or 32 (15 is a 16-bit picture with
    // 5-5-5 colour masks).
    int PixelBits = 0;

    bool IsEmpty() const { return Image.isNull(); }
    // A bitmap made in memory; its depth follows the image format.
    static TBitmap FromImage(const QImage &Image);
};

// The colour depth of BMP file bytes (see TBitmap::PixelBits); 0 when they are no bitmap.
int BMPPixelBits(const QByteArray &Bytes);

// Decodes BMP file bytes. False with a message when they are no readable bitmap.
bool DecodeBMP(const QByteArray &Bytes, const QString &FileName, TBitmap &Bitmap, QString &Message);
bool LoadBMP(const QString &FileName, TBitmap &Bitmap, QString &Message);
// Writes a 24-bit BMP file. False with a message when it cannot be written.
bool SaveBMP(const QImage &Image, const QString &FileName, QString &Message);

// The 24-bit picture of a bitmap; refuses 1-, 4- and 15-bit pictures with the depth message.
bool To24Bit(const TBitmap &Source, QImage &Out, QString &Message);

// Rotation codes: 0 none (a copy), 1 a quarter turn counter-clockwise, 2 a half turn, 3 a
// quarter turn clockwise.
bool RotateBitmap(int Rotation, const TBitmap *Source, TBitmap &Dest, QString &Message);
// Reverses the row order (TopBottom) and/or the pixels of every row (LeftRight).
bool FlipBitmap(bool TopBottom, bool LeftRight, const TBitmap *Source, QString &Message,
                TBitmap &Dest);

namespace ImagingText {
inline const QString NoImage = QStringLiteral("Error, no image specified!");
inline const QString BadDepth =
    QStringLiteral("Error, the bitmap image Must\r\nbe 8, 16, 24 or 32 bits color!");
inline const QString FlipFailed = QStringLiteral("Error flipping the bitmap!");
} // namespace ImagingText
