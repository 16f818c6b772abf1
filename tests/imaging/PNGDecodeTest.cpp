// The fast PNG decoder gives exactly the pixels of the general decoder, for every row filter, and
// declines what it does not handle (the caller then decodes as before).
#include "imaging/PNGDecode.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>
#include <libdeflate.h>

namespace {

QByteArray Chunk(const char *Type, const QByteArray &Data) {
    QByteArray Out(4, '\0');
    qToBigEndian<quint32>(quint32(Data.size()), Out.data());
    Out += QByteArray(Type, 4) + Data;
    const QByteArray Crc = QByteArray(Type, 4) + Data;
    QByteArray Tail(4, '\0');
    qToBigEndian<quint32>(libdeflate_crc32(0, Crc.constData(), size_t(Crc.size())), Tail.data());
    return Out + Tail;
}

struct TPNG {
    int Width = 1, Height = 1, Colour = 6, Depth = 8, Interlace = 0;
    // The filter type of row Y is Filters[Y % size]; the pixel bytes are a fixed pattern.
    QList<int> Filters{0};
    QByteArray ExtraAfterStream;
    bool SplitData = false, WithEnd = true;
};

// A PNG whose rows are filtered as asked (the filters are applied, so the picture is the same
// pattern whatever the filters).
QByteArray MakePNG(const TPNG &P) {
    const int Bpp = (P.Colour == 6 ? 4 : P.Colour == 4 ? 2 : 3) * P.Depth / 8;
    const int RowBytes = P.Width * Bpp;
    QByteArray Plain(qsizetype(RowBytes) * P.Height, '\0');
    for (int I = 0; I < Plain.size(); ++I)
        Plain[I] = char((I * 37 + (I / RowBytes) * 11 + (I % 7) * 53) & 0xFF);
    QByteArray Raw;
    for (int Y = 0; Y < P.Height; ++Y) {
        const int F = P.Filters[Y % P.Filters.size()];
        Raw.append(char(F));
        for (int X = 0; X < RowBytes; ++X) {
            const int Cur = uchar(Plain[Y * RowBytes + X]);
            const int A = X >= Bpp ? uchar(Plain[Y * RowBytes + X - Bpp]) : 0;
            const int B = Y > 0 ? uchar(Plain[(Y - 1) * RowBytes + X]) : 0;
            const int C = X >= Bpp && Y > 0 ? uchar(Plain[(Y - 1) * RowBytes + X - Bpp]) : 0;
            int Pred = 0;
            if (F == 1)
                Pred = A;
            else if (F == 2)
                Pred = B;
            else if (F == 3)
                Pred = (A + B) / 2;
            else if (F == 4) {
                const int Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
                Pred = Pa <= Pb && Pa <= Pc ? A : Pb <= Pc ? B : C;
            }
            Raw.append(char((Cur - Pred) & 0xFF));
        }
    }
    const QByteArray Stream = qCompress(Raw, 6).mid(4) + P.ExtraAfterStream;
    QByteArray Header(13, '\0');
    qToBigEndian<quint32>(quint32(P.Width), Header.data());
    qToBigEndian<quint32>(quint32(P.Height), Header.data() + 4);
    Header[8] = char(P.Depth);
    Header[9] = char(P.Colour);
    Header[12] = char(P.Interlace);
    QByteArray Png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) +
                     Chunk("tEXt", QByteArray("Comment\0test", 12));
    if (P.SplitData)
        Png += Chunk("IDAT", Stream.left(5)) + Chunk("IDAT", Stream.mid(5));
    else
        Png += Chunk("IDAT", Stream);
    return P.WithEnd ? Png + Chunk("IEND", {}) : Png;
}

QImage Reference(const QByteArray &Bytes) {
    return QImage::fromData(Bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(PNGDecode, EveryFilterAndLayoutGivesTheGeneralDecodersPixels) {
    const struct {
        const char *What;
        TPNG P;
    } Cases[] = {
        {"one pixel", {1, 1, 6, 8, 0, {0}, {}, false, true}},
        {"RGBA, filters 0-4 by row", {37, 23, 6, 8, 0, {0, 1, 2, 3, 4}, {}, false, true}},
        {"RGBA, Paeth only", {64, 9, 6, 8, 0, {4}, {}, false, true}},
        {"RGBA, average only", {5, 40, 6, 8, 0, {3}, {}, false, true}},
        {"grey + alpha, filters 0-4", {33, 17, 4, 8, 0, {4, 3, 2, 1, 0}, {}, false, true}},
        {"data split over two chunks", {19, 11, 6, 8, 0, {1, 4}, {}, true, true}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const QByteArray Bytes = MakePNG(C.P);
        const QImage Ref = Reference(Bytes);
        ASSERT_FALSE(Ref.isNull());
        QImage Fast;
        ASSERT_TRUE(PNGDecode::DecodeRGBA(Bytes, Fast));
        EXPECT_EQ(Fast.format(), QImage::Format_ARGB32);
        EXPECT_EQ(Fast, Ref);
    }
    // A picture written by Qt's own encoder (its adaptive filters) comes back unchanged.
    QImage Picture(203, 101, QImage::Format_ARGB32);
    for (int Y = 0; Y < Picture.height(); ++Y)
        for (int X = 0; X < Picture.width(); ++X)
            Picture.setPixel(X, Y, qRgba(X * 5, Y * 3, (X * Y) & 0xFF, (X + Y) & 0xFF));
    QByteArray Saved;
    QBuffer Buffer(&Saved);
    Buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&Buffer, "PNG").write(Picture));
    QImage Fast;
    ASSERT_TRUE(PNGDecode::DecodeRGBA(Saved, Fast));
    EXPECT_EQ(Fast, Picture);
}

TEST(PNGDecode, WhatItDoesNotHandleIsDeclinedAndDecodedAsBefore) {
    QByteArray BadCrc = MakePNG({8, 8, 6, 8, 0, {1}, {}, false, true});
    BadCrc[BadCrc.indexOf("IDAT") + 10] = char(BadCrc[BadCrc.indexOf("IDAT") + 10] ^ 0x40);
    const struct {
        const char *What;
        QByteArray Bytes;
    } Cases[] = {
        {"16-bit RGBA", MakePNG({6, 4, 6, 16, 0, {0}, {}, false, true})},
        {"RGB without alpha", MakePNG({6, 4, 2, 8, 0, {0}, {}, false, true})},
        {"interlaced", MakePNG({6, 4, 6, 8, 1, {0}, {}, false, true})},
        {"damaged image data", BadCrc},
        {"no end chunk", MakePNG({8, 8, 6, 8, 0, {2}, {}, false, false})},
        {"bytes after the stream", MakePNG({8, 8, 6, 8, 0, {2}, "xyz", false, true})},
        {"unknown filter", MakePNG({8, 8, 6, 8, 0, {0, 5}, {}, false, true})},
        {"not a PNG", QByteArray("GIF89a and more")},
        {"cut short", MakePNG({8, 8, 6, 8, 0, {0}, {}, false, true}).left(40)},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        QImage Fast;
        EXPECT_FALSE(PNGDecode::DecodeRGBA(C.Bytes, Fast));
        EXPECT_EQ(PNGDecode::Decode(C.Bytes), Reference(C.Bytes));
    }
}
