// The fast PNG decoder gives exactly the pixels of the general decoder, for every row filter, and
// declines what it does not handle (the caller then decodes as before).
#include "imaging/PNGDecode.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>
#include <libdeflate.h>

namespace {

// Type must have four characters. The CRC comes from libdeflate and covers the type and the data,
// but not the length in front.
QByteArray Chunk(const char *Type, const QByteArray &Data) {
    QByteArray Out(4, '\0');
    qToBigEndian<quint32>(quint32(Data.size()), Out.data());
    Out += QByteArray(Type, 4) + Data;
    const QByteArray Crc = QByteArray(Type, 4) + Data;
    QByteArray Tail(4, '\0');
    qToBigEndian<quint32>(libdeflate_crc32(0, Crc.constData(), size_t(Crc.size())), Tail.data());
    return Out + Tail;
}

// The test tables fill this by position, so the order of the fields must not change without
// changing every table.
struct TPNG {
    int Width = 1, Height = 1, Colour = 6, Depth = 8, Interlace = 0;
    // The filter type of row Y is Filters[Y % size]; the pixel bytes are a fixed pattern.
    QList<int> Filters{0};
    // Appended inside the IDAT chunk after the end of the zlib stream, so the chunk's length and
    // CRC stay valid.
    QByteArray ExtraAfterStream;
    bool SplitData = false, WithEnd = true;
};

// A PNG whose rows are filtered as asked (the filters are applied, so the picture is the same
// pattern whatever the filters).
QByteArray MakePNG(const TPNG &P) {
    // Bytes per pixel, the distance to the left neighbour that the filters use: RGBA is 4 at depth
    // 8 and 8 at depth 16.
    const int Bpp = (P.Colour == 6 ? 4 : P.Colour == 4 ? 2 : 3) * P.Depth / 8;
    const int RowBytes = P.Width * Bpp;
    QByteArray Plain(qsizetype(RowBytes) * P.Height, '\0');
    // Mixes column, row and a period of 7 so that neighbouring bytes differ; on a flat picture a
    // wrong filter could go unnoticed.
    for (int I = 0; I < Plain.size(); ++I)
        Plain[I] = char((I * 37 + (I / RowBytes) * 11 + (I % 7) * 53) & 0xFF);
    QByteArray Raw;
    for (int Y = 0; Y < P.Height; ++Y) {
        const int F = P.Filters[Y % P.Filters.size()];
        Raw.append(char(F));
        for (int X = 0; X < RowBytes; ++X) {
            const int Cur = uchar(Plain[Y * RowBytes + X]);
            // A is the byte to the left, B the one above and C the one above left, all unfiltered;
            // outside the picture they count as 0.
            const int A = X >= Bpp ? uchar(Plain[Y * RowBytes + X - Bpp]) : 0;
            const int B = Y > 0 ? uchar(Plain[(Y - 1) * RowBytes + X]) : 0;
            const int C = X >= Bpp && Y > 0 ? uchar(Plain[(Y - 1) * RowBytes + X - Bpp]) : 0;
            // Stays 0 for filter 0 and also for an unknown type such as 5, whose number is still
            // written at the start of the row.
            int Pred = 0;
            if (F == 1)
                Pred = A;
            else if (F == 2)
                Pred = B;
            else if (F == 3)
                Pred = (A + B) / 2;
            else if (F == 4) {
                // Distances of the Paeth estimate A + B - C from A, B and C, simplified. With A =
                // 10, B = 20, C = 12 they are 8, 2 and 6, so B is taken. On a tie the order is A,
                // B, C, as the decoder must do too.
                const int Pa = std::abs(B - C), Pb = std::abs(A - C), Pc = std::abs(A + B - 2 * C);
                Pred = Pa <= Pb && Pa <= Pc ? A : Pb <= Pc ? B : C;
            }
            Raw.append(char((Cur - Pred) & 0xFF));
        }
    }
    const QByteArray Stream = qCompress(Raw, 6).mid(4) + P.ExtraAfterStream;
    // Bytes 10 and 11, the compression and filter methods, stay 0, the only values PNG defines.
    QByteArray Header(13, '\0');
    qToBigEndian<quint32>(quint32(P.Width), Header.data());
    qToBigEndian<quint32>(quint32(P.Height), Header.data() + 4);
    Header[8] = char(P.Depth);
    Header[9] = char(P.Colour);
    Header[12] = char(P.Interlace);
    // The text chunk is one the decoder has to pass over before the image data. Its length is
    // given because the text holds a zero byte: 7 + 1 + 4 = 12.
    QByteArray Png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) +
                     Chunk("tEXt", QByteArray("Comment\0test", 12));
    // Five bytes end in the middle of the zlib stream, so the parts must be joined before
    // unpacking.
    if (P.SplitData)
        Png += Chunk("IDAT", Stream.left(5)) + Chunk("IDAT", Stream.mid(5));
    else
        Png += Chunk("IDAT", Stream);
    return P.WithEnd ? Png + Chunk("IEND", {}) : Png;
}

// Qt's own decoder gives the expected picture. Bytes it can't read give a null image, which stays
// null through the conversion.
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
        // Makes sure the generated file is valid in itself before the fast decoder is judged by
        // it.
        ASSERT_FALSE(Ref.isNull());
        QImage Fast;
        ASSERT_TRUE(PNGDecode::DecodeRGBA(Bytes, Fast));
        EXPECT_EQ(Fast.format(), QImage::Format_ARGB32);
        EXPECT_EQ(Fast, Ref);
    }
    // A picture written by Qt's own encoder (its adaptive filters) comes back unchanged.
    QImage Picture(203, 101, QImage::Format_ARGB32);
    // Values above 255 wrap, since qRgba keeps the low eight bits: X = 60 gives red 300 - 256 =
    // 44.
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
    // Four bytes of type and six of data are skipped, so the flipped bit lies in the compressed
    // data behind the two bytes of zlib header, and the chunk's CRC no longer matches.
    BadCrc[BadCrc.indexOf("IDAT") + 10] = char(BadCrc[BadCrc.indexOf("IDAT") + 10] ^ 0x40);
    // In the unknown filter case rows alternate between 0 and 5, so the first row is still good.
    // The cut at 40 bytes falls within the text chunk: signature and header chunk take 8 + 25 =
    // 33.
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
        // Decode must agree with the general decoder even where that one fails: two null images
        // compare as equal.
        EXPECT_EQ(PNGDecode::Decode(C.Bytes), Reference(C.Bytes));
    }
}

// The row reader gives the rows of the decoded picture whichever row is asked for first, again
// or after skipping some, and nothing outside the picture.
TEST(PNGDecode, RowReaderGivesEachRowInAnyOrderAsked) {
    const struct {
        const char *What;
        TPNG P;
        int Bpp;
    } Cases[] = {
        {"RGBA, filters 0-4", {29, 14, 6, 8, 0, {4, 0, 1, 2, 3}, {}, false, true}, 4},
        {"grey + alpha, filters 0-4", {17, 9, 4, 8, 0, {1, 4, 3, 2, 0}, {}, false, true}, 2},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const QByteArray Bytes = MakePNG(C.P);
        const QImage Ref = Reference(Bytes);
        // The reader hands out the channels as stored in the file: four bytes per pixel for RGBA,
        // two for grey and alpha. Grey is compared with red only, as the reference has the same
        // value in all three colours.
        const auto Matches = [&](const uchar *Row, int Y) {
            for (int X = 0; X < Ref.width(); ++X) {
                const QRgb P = Ref.pixel(X, Y);
                const bool Same =
                    C.Bpp == 4 ? Row[4 * X] == qRed(P) && Row[4 * X + 1] == qGreen(P) &&
                                     Row[4 * X + 2] == qBlue(P) && Row[4 * X + 3] == qAlpha(P)
                               : Row[2 * X] == qRed(P) && Row[2 * X + 1] == qAlpha(P);
                if (!Same)
                    return false;
            }
            return true;
        };
        PNGDecode::TRowReader Reader;
        ASSERT_TRUE(Reader.Open(Bytes));
        EXPECT_EQ(QSize(Reader.Width(), Reader.Height()), Ref.size());
        EXPECT_EQ(Reader.GreyAlpha(), C.Bpp == 2);
        // Row 5 first (rows 0-4 are unfiltered on the way), then 2 again, then the rest.
        for (const int Y : {5, 2, 0, 6, 7, 8})
            EXPECT_TRUE(Matches(Reader.Row(Y), Y)) << "row " << Y;
        // For the 14-row picture this skips rows 9 to 12; for the 9-row one it asks for row 8 a
        // second time.
        EXPECT_TRUE(Matches(Reader.Row(Ref.height() - 1), Ref.height() - 1));
        EXPECT_EQ(Reader.Row(-1), nullptr);
        EXPECT_EQ(Reader.Row(Ref.height()), nullptr);
        // A second picture read by the same reader replaces the first.
        ASSERT_TRUE(Reader.Open(MakePNG({3, 2, 6, 8, 0, {4}, {}, false, true})));
        EXPECT_EQ(QSize(Reader.Width(), Reader.Height()), QSize(3, 2));
        // A failed Open also drops the picture opened before it, so row 0 is gone too.
        EXPECT_FALSE(Reader.Open(QByteArray("not a picture")));
        EXPECT_EQ(Reader.Row(0), nullptr);
    }
}
