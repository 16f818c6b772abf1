/*
 * Loads, saves, turns and mirrors bitmaps, carrying the stored colour depth beside the pixels
 * because the format Qt decodes to need not match it. The depth comes from the file bytes when a
 * BMP is loaded and from the pixel format when a picture is made in memory. Rotation and mirroring
 * both pass their source through To24Bit, which judges that depth and hands back one 32-bit word
 * per pixel to move around. Failures come back as false with a message, and an output TBitmap is
 * assigned only once the work has succeeded.
 */
#include "imaging/Bitmap.h"

#include <QFile>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>

namespace {

// Neither reader checks bounds: the caller must first make sure that the whole field lies inside
// Bytes.
quint32 ReadLE32(const QByteArray &Bytes, int Offset) {
    return qFromLittleEndian<quint32>(Bytes.constData() + Offset);
}
quint16 ReadLE16(const QByteArray &Bytes, int Offset) {
    return qFromLittleEndian<quint16>(Bytes.constData() + Offset);
}

constexpr int FileHeaderSize = 14;
constexpr quint32 BitFields = 3, AlphaBitFields = 6;
constexpr quint32 Green565Mask = 0x07E0;

} // namespace

// Keeps the pixels unconverted and derives only the depth. Null, 1-bit and 15-bit formats get
// depths that To24Bit later refuses.
TBitmap TBitmap::FromImage(const QImage &Image) {
    TBitmap B;
    B.Image = Image;
    switch (Image.format()) {
    case QImage::Format_Invalid:
        B.PixelBits = 0;
        break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        B.PixelBits = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        B.PixelBits = 8;
        break;
    case QImage::Format_RGB555:
    case QImage::Format_RGB444:
        B.PixelBits = 15;
        break;
    case QImage::Format_RGB16:
        B.PixelBits = 16;
        break;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
        B.PixelBits = 24;
        break;
    // Formats not named above, ARGB32 among them, count as 32 bits and so are accepted by To24Bit.
    default:
        B.PixelBits = 32;
        break;
    }
    return B;
}

int BMPPixelBits(const QByteArray &Bytes) {
    // These 30 bytes cover the depth field of either header: bytes 24-25 in the core header, 28-29
    // in the longer one.
    if (Bytes.size() < FileHeaderSize + 16 || !Bytes.startsWith("BM"))
        return 0;
    const quint32 InfoSize = ReadLE32(Bytes, FileHeaderSize);
    if (InfoSize == 12) // the old core header: no compression, no masks
        return ReadLE16(Bytes, FileHeaderSize + 10);
    if (InfoSize < 40 || Bytes.size() < FileHeaderSize + 40)
        return 0;
    const int Bits = ReadLE16(Bytes, FileHeaderSize + 14);
    if (Bits != 16)
        return Bits;
    // A 16-bit picture is 5-6-5 only when its colour masks say so; plain ones are 5-5-5.
    const quint32 Compression = ReadLE32(Bytes, FileHeaderSize + 16);
    // The red mask starts at byte 54 and the green one at 58, so a file needs 62 bytes to prove
    // 5-6-5; a shorter one counts as 15 bits.
    const int GreenMaskAt = FileHeaderSize + 40 + 4; // masks follow (or end) the 40-byte header
    if ((Compression == BitFields || Compression == AlphaBitFields) &&
        Bytes.size() >= GreenMaskAt + 4 && ReadLE32(Bytes, GreenMaskAt) == Green565Mask)
        return 16;
    return 15;
}

bool DecodeBMP(const QByteArray &Bytes, const QString &FileName, TBitmap &Bitmap,
               QString &Message) {
    // The depth is read from the bytes, not from the decoded image: a 4-bit file, for example,
    // becomes an 8-bit indexed QImage. A depth of 0 skips the decoder and ends in the same message
    // as a failed decode.
    const int Bits = BMPPixelBits(Bytes);
    QImage Image;
    if (Bits > 0)
        Image = QImage::fromData(Bytes, "BMP");
    if (Image.isNull()) {
        Message = FileName + QStringLiteral("\r\nis not a valid bitmap image!");
        return false;
    }
    Bitmap.Image = Image;
    Bitmap.PixelBits = Bits;
    return true;
}

bool LoadBMP(const QString &FileName, TBitmap &Bitmap, QString &Message) {
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly)) {
        Message = FileName + QStringLiteral("\r\ncannot be read!");
        return false;
    }
    return DecodeBMP(F.readAll(), FileName, Bitmap, Message);
}

bool SaveBMP(const QImage &Image, const QString &FileName, QString &Message) {
    // Qt writes every picture deeper than 8 bits as a 24-bit BMP.
    QImageWriter Writer(FileName, "BMP");
    // Alpha is removed first so that the writer gets an opaque picture.
    const QImage Opaque =
        Image.hasAlphaChannel() ? Image.convertToFormat(QImage::Format_RGB32) : Image;
    if (!Writer.write(Opaque)) {
        // Clears away what a failed write may have left, so that a cut-short file is not taken for
        // a picture.
        QFile::remove(FileName);
        Message = FileName + QStringLiteral("\r\ncannot be written!");
        return false;
    }
    return true;
}

bool To24Bit(const TBitmap &Source, QImage &Out, QString &Message) {
    // The stored depth decides here, not the QImage format, so a 4-bit file is refused even though
    // Qt holds it as 8-bit.
    switch (Source.PixelBits) {
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        Message = ImagingText::BadDepth;
        return false;
    }
    // From a 32-bit picture only the colour is kept; the alpha channel is dropped, not blended.
    Out = Source.Image.format() == QImage::Format_ARGB32_Premultiplied
              ? Source.Image.convertToFormat(QImage::Format_ARGB32)
              : Source.Image;
    // Going through ARGB32 first undoes the premultiplication: half-transparent white held as
    // 0x80808080 becomes 0x80FFFFFF and then 0xFFFFFFFF, where keeping the scaled values would
    // leave it grey.
    Out = Out.convertToFormat(QImage::Format_RGB32);
    if (Out.isNull()) {
        Message = ImagingText::BadDepth;
        return false;
    }
    return true;
}

bool RotateBitmap(int Rotation, const TBitmap *Source, TBitmap &Dest, QString &Message) {
    if (!Source || Source->IsEmpty()) {
        Message = ImagingText::NoImage;
        return false;
    }
    QImage In;
    // The depth is checked before the rotation code, so a picture with both faults reports its
    // depth.
    if (!To24Bit(*Source, In, Message))
        return false;
    if (Rotation < 0 || Rotation > 3) {
        Message = QStringLiteral("Error, invalid rotation code ") + QString::number(Rotation) +
                  QLatin1Char('!');
        return false;
    }
    const int W = In.width(), H = In.height();
    QImage Out;
    if (Rotation == 0) {
        Out = In.copy();
    } else {
        const bool Quarter = Rotation != 2;
        // A quarter turn swaps the sides: a 3 x 2 picture becomes 2 x 3.
        Out = QImage(Quarter ? H : W, Quarter ? W : H, QImage::Format_RGB32);
        if (Out.isNull()) {
            Message = QStringLiteral("Error, not enough memory to rotate the bitmap!");
            return false;
        }
        // Walks the source and computes each target. With W = 3 and H = 2, pixel (2, 0) goes to
        // (0, 0) for code 1, to (0, 1) for code 2 and to (1, 2) for code 3.
        for (int Y = 0; Y < H; ++Y) {
            const auto *Row = reinterpret_cast<const quint32 *>(In.constScanLine(Y));
            for (int X = 0; X < W; ++X) {
                int ToX, ToY;
                if (Rotation == 1) { // counter-clockwise: (x, y) -> (y, W - 1 - x)
                    ToX = Y;
                    ToY = W - 1 - X;
                } else if (Rotation == 2) {
                    ToX = W - 1 - X;
                    ToY = H - 1 - Y;
                } else { // clockwise: (x, y) -> (H - 1 - y, x)
                    ToX = H - 1 - Y;
                    ToY = X;
                }
                reinterpret_cast<quint32 *>(Out.scanLine(ToY))[ToX] = Row[X];
            }
        }
    }
    // Source is no longer needed here, so Dest may be the same bitmap.
    Dest.Image = Out;
    Dest.PixelBits = 24;
    return true;
}

bool FlipBitmap(bool TopBottom, bool LeftRight, const TBitmap *Source, QString &Message,
                TBitmap &Dest) {
    if (!Source || Source->IsEmpty()) {
        Message = ImagingText::NoImage;
        return false;
    }
    QImage In;
    QString Ignored;
    // The depth message is swallowed: callers of a flip see only FlipFailed, whatever To24Bit
    // objected to.
    if (!To24Bit(*Source, In, Ignored)) {
        Message = ImagingText::FlipFailed;
        return false;
    }
    const int W = In.width(), H = In.height();
    QImage Out(W, H, QImage::Format_RGB32);
    if (Out.isNull()) {
        Message = ImagingText::FlipFailed;
        return false;
    }
    for (int R = 0; R < H; ++R) {
        const auto *From = reinterpret_cast<const quint32 *>(In.constScanLine(R));
        // With H = 3, source row 0 lands in row 2 and row 1 stays. Both flags together give a half
        // turn, and neither gives a plain copy.
        auto *To = reinterpret_cast<quint32 *>(Out.scanLine(TopBottom ? H - 1 - R : R));
        if (LeftRight)
            std::reverse_copy(From, From + W, To);
        else
            std::copy(From, From + W, To);
    }
    Dest.Image = Out;
    Dest.PixelBits = 24;
    // Unlike RotateBitmap, a successful flip also empties the caller's message.
    Message.clear();
    return true;
}
