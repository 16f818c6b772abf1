/*
 * Builds BMP and PNG files in memory and reads pictures back for checking. The BMP writer lays out
 * headers, palette or masks and padded rows through little-endian helpers, while the PNG writer
 * filters nothing, compresses the rows and wraps them in big-endian, checksummed chunks. A QImage
 * becomes a PNG by being turned into RGBA samples first and then passed to the general PNG writer.
 * The functions share no state, and the writers don't check their input, so the caller must supply
 * enough pixels or samples.
 */
#include "tests/imaging/ImagingFixtures.h"

#include <QFile>
#include <QtEndian>

namespace {

void Put16(QByteArray &B, quint16 V) {
    char Bytes[2];
    qToLittleEndian(V, Bytes);
    B.append(Bytes, 2);
}
void Put32(QByteArray &B, quint32 V) {
    char Bytes[4];
    qToLittleEndian(V, Bytes);
    B.append(Bytes, 4);
}
void PutBE32(QByteArray &B, quint32 V) {
    char Bytes[4];
    qToBigEndian(V, Bytes);
    B.append(Bytes, 4);
}

// The CRC that PNG prescribes, computed bit by bit. The inner expression 0 - (Crc & 1) is all ones
// when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
quint32 Crc32(const QByteArray &Bytes) {
    quint32 Crc = 0xFFFFFFFFu;
    for (const char C : Bytes) {
        Crc ^= quint8(C);
        for (int K = 0; K < 8; ++K)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

// The length counts only Data, while the CRC covers the type and Data; a decoder rejects or skips
// the chunk if the two are mixed up.
void PutChunk(QByteArray &Png, const char *Type, const QByteArray &Data) {
    PutBE32(Png, quint32(Data.size()));
    const QByteArray Body = QByteArray(Type) + Data;
    Png.append(Body);
    PutBE32(Png, Crc32(Body));
}

} // namespace

QByteArray MakeBMP(int Bits, int Width, int Height, const QList<quint32> &Pixels, bool Masks565) {
    const bool BitFields = Bits == 16 && Masks565;
    // Zero above 8 bits, which also skips the palette loop and its division by PaletteSize - 1.
    const int PaletteSize = Bits <= 8 ? (1 << Bits) : 0;
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 9 bytes and give
    // (72 + 31) / 32 * 4 = 12.
    const int Stride = ((Width * Bits + 31) / 32) * 4;
    const int HeaderBytes = 14 + 40 + (BitFields ? 12 : 0) + PaletteSize * 4;
    QByteArray B;
    B.append("BM");
    Put32(B, quint32(HeaderBytes + Stride * Height));
    Put32(B, 0);
    Put32(B, quint32(HeaderBytes));
    Put32(B, 40);
    Put32(B, quint32(Width));
    Put32(B, quint32(Height));
    Put16(B, 1);
    Put16(B, quint16(Bits));
    Put32(B, BitFields ? 3 : 0);
    Put32(B, quint32(Stride * Height));
    Put32(B, 2835);
    Put32(B, 2835);
    Put32(B, quint32(PaletteSize));
    Put32(B, 0);
    if (BitFields) {
        Put32(B, 0xF800);
        Put32(B, 0x07E0);
        Put32(B, 0x001F);
    }
    for (int I = 0; I < PaletteSize; ++I) {
        // Spreads the entries evenly from black to white: with 4 bits, index 1 is 255 / 15 = 17
        // and index 15 is 255.
        const quint32 Grey = quint32(I * 255 / (PaletteSize - 1));
        Put32(B, Grey << 16 | Grey << 8 | Grey);
    }
    // A positive height in the header means bottom-up, so the last row is written first.
    for (int Y = Height - 1; Y >= 0; --Y) {
        QByteArray Row(Stride, '\0');
        for (int X = 0; X < Width; ++X) {
            const quint32 P = Pixels[Y * Width + X];
            const quint32 R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, Bl = P & 0xFF;
            switch (Bits) {
            case 1:
                // The leftmost pixel takes the highest bit of the byte.
                Row[X / 8] = char(Row[X / 8] | (P & 1) << (7 - X % 8));
                break;
            case 4:
                // Even columns take the high half of the byte, odd ones the low half.
                Row[X / 2] = char(Row[X / 2] | (P & 0xF) << (X % 2 ? 0 : 4));
                break;
            case 8:
                Row[X] = char(P & 0xFF);
                break;
            case 16: {
                // Full red becomes 31 << 11 = 0xF800 with masks and 31 << 10 = 0x7C00 without.
                const quint16 W = Masks565 ? quint16((R >> 3) << 11 | (G >> 2) << 5 | Bl >> 3)
                                           : quint16((R >> 3) << 10 | (G >> 3) << 5 | Bl >> 3);
                qToLittleEndian(W, Row.data() + 2 * X);
                break;
            }
            case 24:
                Row[3 * X] = char(Bl);
                Row[3 * X + 1] = char(G);
                Row[3 * X + 2] = char(R);
                break;
            case 32:
                qToLittleEndian(P, Row.data() + 4 * X);
                break;
            }
        }
        B.append(Row);
    }
    return B;
}

QByteArray MakePNG(int Width, int Height, int ColourType, const QByteArray &Samples) {
    const int Channels = ColourType == 0 ? 1 : ColourType == 2 ? 3 : ColourType == 4 ? 2 : 4;
    QByteArray Raw;
    for (int Y = 0; Y < Height; ++Y) {
        Raw.append('\0'); // filter type None
        // mid() cuts off at the end of Samples, so too few bytes would silently give short rows.
        Raw.append(Samples.mid(Y * Width * Channels, Width * Channels));
    }
    QByteArray Header;
    PutBE32(Header, quint32(Width));
    PutBE32(Header, quint32(Height));
    Header.append(char(8));
    Header.append(char(ColourType));
    Header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    QByteArray Png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(Png, "IHDR", Header);
    PutChunk(Png, "IDAT", qCompress(Raw).mid(4)); // a zlib stream after Qt's length prefix
    PutChunk(Png, "IEND", QByteArray());
    return Png;
}

QByteArray MakeRGBAPNG(const QImage &Picture) {
    // Formats with premultiplied alpha are converted here, so the samples are straight alpha as
    // PNG requires.
    const QImage In = Picture.convertToFormat(QImage::Format_ARGB32);
    QByteArray Samples;
    for (int Y = 0; Y < In.height(); ++Y)
        for (int X = 0; X < In.width(); ++X) {
            const QRgb P = In.pixel(X, Y);
            Samples.append(char(qRed(P)));
            Samples.append(char(qGreen(P)));
            Samples.append(char(qBlue(P)));
            Samples.append(char(qAlpha(P)));
        }
    return MakePNG(In.width(), In.height(), 6, Samples);
}

QList<quint32> Pixels(const QImage &Picture) {
    const QImage In = Picture.convertToFormat(QImage::Format_ARGB32);
    QList<quint32> Out;
    for (int Y = 0; Y < In.height(); ++Y)
        for (int X = 0; X < In.width(); ++X)
            Out.append(In.pixel(X, Y));
    return Out;
}

QImage LoadPicture(const QString &Path) {
    return QImage(Path);
}

int FileColourType(const QString &Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return -1;
    // The signature takes 8 bytes, the chunk length and type 8, width and height 8, the depth 1;
    // the colour type is thus byte 25. A file that can't be opened or is shorter gives -1.
    const QByteArray Head = F.read(26);
    return Head.size() == 26 ? quint8(Head[25]) : -1;
}
