// The cubic resampler against a double-precision reference of the same filter: Catmull-Rom,
// support stretched by the shrink factor, half-pixel centres, clamped edges, weights summing to
// one, premultiplied alpha, a pixel whose alpha rounds to 0 made fully transparent.
#include "imaging/Resample.h"

#include "imaging/PictureOps.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The two pieces meet at 0 for X = 1, and the second ends at 0 for X = 2, while Kernel(0) is 1.
// Between 1 and 2 the value is negative, for example -0.0625 at 1.5. Those negative weights
// sharpen edges and are why results can leave the range 0 to 255.
double Kernel(double X) {
    X = std::fabs(X);
    if (X < 1)
        return 1.5 * X * X * X - 2.5 * X * X + 1;
    if (X < 2)
        return -0.5 * X * X * X + 2.5 * X * X - 4 * X + 2;
    return 0;
}

// Weights[Out][In] of one axis.
std::vector<std::vector<double>> ReferenceWeights(int In, int Out) {
    // Shrinking 96 to 49 stretches the filter by 96 / 49, about 1.96, so that each source pixel
    // still counts. When enlarging, Stretch stays 1 and the filter keeps its own width.
    const double Scale = double(Out) / In, Stretch = std::max(1.0, 1.0 / Scale);
    std::vector<std::vector<double>> W(size_t(Out), std::vector<double>(size_t(In), 0.0));
    for (int I = 0; I < Out; ++I) {
        // The middle of the output pixel in source coordinates. For 96 to 49 the first is at 0.98
        // and the last at 95.02, equally far from both edges; without the 0.5 the picture would
        // shift.
        const double Centre = (I + 0.5) / Scale;
        double Total = 0;
        // The kernel ends at 2 * Stretch. Going to 3 adds zeros but spares exact bounds.
        for (int N = int(std::floor(Centre - 3 * Stretch)); N <= int(Centre + 3 * Stretch); ++N) {
            const double V = Kernel((N + 0.5 - Centre) / Stretch);
            // Positions outside the picture are charged to the edge pixel, so several N can land
            // on one entry and the weights must be added. With a one-pixel source they all land on
            // entry 0.
            W[size_t(I)][size_t(std::clamp(N, 0, In - 1))] += V;
            Total += V;
        }
        // Samples of a stretched kernel do not add up to exactly 1. Dividing by their sum keeps a
        // flat picture flat.
        for (double &V : W[size_t(I)])
            V /= Total;
    }
    return W;
}

QImage Reference(const QImage &Source, int Width, int Height) {
    const QImage In = Source.convertToFormat(QImage::Format_ARGB32);
    const int W0 = In.width(), H0 = In.height();
    const auto WX = ReferenceWeights(W0, Width), WY = ReferenceWeights(H0, Height);
    // Premultiplied channels b, g, r (colour x alpha) and alpha x 255.
    std::vector<double> P(size_t(W0 * H0 * 4)), Mid(size_t(Width * H0 * 4));
    for (int Y = 0; Y < H0; ++Y)
        for (int X = 0; X < W0; ++X) {
            const QRgb C = In.pixel(X, Y);
            double *D = &P[size_t((Y * W0 + X) * 4)];
            D[0] = qBlue(C) * qAlpha(C);
            D[1] = qGreen(C) * qAlpha(C);
            D[2] = qRed(C) * qAlpha(C);
            // Alpha is multiplied by 255 to put it on the scale of the colours: an opaque white
            // pixel holds 255 * 255 = 65025 in all four channels.
            D[3] = qAlpha(C) * 255.0;
        }
    for (int Y = 0; Y < H0; ++Y)
        for (int X = 0; X < Width; ++X)
            for (int C = 0; C < 4; ++C) {
                // Columns are filtered first, over the source's full height, and rows afterwards.
                // Nothing is rounded or clamped in between, so negative values and overshoot reach
                // the second pass intact.
                double S = 0;
                for (int N = 0; N < W0; ++N)
                    S += WX[size_t(X)][size_t(N)] * P[size_t((Y * W0 + N) * 4 + C)];
                Mid[size_t((Y * Width + X) * 4 + C)] = S;
            }
    QImage Out(Width, Height, QImage::Format_ARGB32);
    auto Byte = [](double V) { return int(std::clamp(std::floor(V + 0.5), 0.0, 255.0)); };
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            double S[4] = {};
            for (int C = 0; C < 4; ++C)
                for (int N = 0; N < H0; ++N)
                    S[C] += WY[size_t(Y)][size_t(N)] * Mid[size_t((N * Width + X) * 4 + C)];
            // 127.5 is half of one alpha step on this scale (1 * 255), so alpha would round to 0
            // below it. Negative sums end here too, and the division that follows never meets a
            // zero.
            if (S[3] < 127.5) {
                Out.setPixel(X, Y, 0);
                continue;
            }
            // Undoes the premultiplication. Blue 200 at alpha 100 is held as 20000 and its alpha
            // as 25500, so Inv is 0.01 and blue returns as 200.
            const double Inv = 255.0 / S[3];
            Out.setPixel(
                X, Y,
                qRgba(Byte(S[2] * Inv), Byte(S[1] * Inv), Byte(S[0] * Inv), Byte(S[3] / 255.0)));
        }
    return Out;
}

enum class TKind { Smooth, AlphaEdges, Noise };

// Deterministic pictures: soft gradients with partial alpha, hard transparent/opaque edges of
// unrelated colours, and full-range noise (the worst case for ringing).
QImage Picture(int W, int H, TKind Kind) {
    QImage I(W, H, QImage::Format_ARGB32);
    quint32 Seed = 12345;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            Seed = Seed * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            const int R = int(Seed >> 24);
            switch (Kind) {
            case TKind::Smooth:
                // max(1, ...) prevents a division by zero in pictures one pixel wide or high,
                // which the tables below contain.
                I.setPixel(X, Y,
                           qRgba(X * 255 / std::max(1, W - 1), Y * 255 / std::max(1, H - 1),
                                 (X + Y) % 256, (X * 3 + Y * 5) % 256));
                break;
            case TKind::AlphaEdges:
                // Blocks of 3 x 2 pixels alternate. The transparent ones hold red 250, which would
                // tint the blue edges if colours were filtered without their alpha. In the blue
                // blocks each fifth column has alpha 128.
                I.setPixel(X, Y,
                           (X / 3 + Y / 2) % 2 ? qRgba(250, 10, 10, 0)
                                               : qRgba(10, 10, 250, (X % 5) ? 255 : 128));
                break;
            case TKind::Noise:
                I.setPixel(X, Y, qRgba(R, (R * 7) % 256, 255 - R, (R * 13) % 256));
                break;
            }
        }
    return I;
}

struct TCase {
    int InW, InH, OutW, OutH;
    TKind Kind;
};

TEST(Resample, MatchesTheDoublePrecisionReferenceOnATableOfSizes) {
    const TCase Cases[] = {
        {96, 80, 49, 38, TKind::Smooth},     {96, 80, 49, 38, TKind::Noise},      // shrink about 2x
        {64, 64, 7, 7, TKind::Noise},        {64, 64, 7, 7, TKind::AlphaEdges},   // shrink 9x
        {40, 25, 97, 61, TKind::Smooth},     {40, 25, 97, 61, TKind::AlphaEdges}, // enlarge
        {1, 1, 5, 3, TKind::Noise},          {7, 5, 1, 1, TKind::Noise},          // one pixel
        {13, 1, 4, 1, TKind::Smooth},        {1, 9, 3, 20, TKind::Noise},         // one row/column
        {37, 23, 20, 12, TKind::AlphaEdges}, {31, 190, 300, 21, TKind::Noise},    // odd, mixed
        {33, 17, 33, 17, TKind::Noise},      {5, 3, 8, 2, TKind::AlphaEdges},
    };
    int Largest = 0;
    double DiffSum = 0, Channels = 0;
    for (const TCase &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.InW << "x" << C.InH << " -> " << C.OutW << "x"
                                        << C.OutH << " kind " << int(C.Kind));
        const QImage Src = Picture(C.InW, C.InH, C.Kind);
        const QImage Ours = PictureKernels::ResampleCubic(Src, C.OutW, C.OutH);
        const QImage Ref = Reference(Src, C.OutW, C.OutH);
        // Stops before the pixel loops, which would read outside a picture of the wrong size.
        ASSERT_EQ(Ours.size(), QSize(C.OutW, C.OutH));
        for (int Y = 0; Y < C.OutH; ++Y)
            for (int X = 0; X < C.OutW; ++X) {
                const QRgb A = Ours.pixel(X, Y), B = Ref.pixel(X, Y);
                const int Diffs[] = {std::abs(qAlpha(A) - qAlpha(B)), std::abs(qRed(A) - qRed(B)),
                                     std::abs(qGreen(A) - qGreen(B)),
                                     std::abs(qBlue(A) - qBlue(B))};
                // The colour of a fully transparent pixel is 0 by rule; where only one side
                // rounds its alpha to 0 the alpha difference alone counts.
                const int Counted = (qAlpha(A) == 0) != (qAlpha(B) == 0) ? 1 : 4;
                // Alpha is first in Diffs, so a count of 1 compares alpha alone. With alpha 0 on
                // one side and 1 on the other, the colours may be far apart without meaning
                // anything.
                for (int I = 0; I < Counted; ++I) {
                    EXPECT_LE(Diffs[I], 1) << X << "," << Y << " channel " << I;
                    Largest = std::max(Largest, Diffs[I]);
                    DiffSum += Diffs[I];
                    Channels += 1;
                }
            }
    }
    // Where no difference exceeds 1, the mean is the share of channels that are off by one, so the
    // limit of 0.01 allows fewer than one in a hundred.
    const double Mean = DiffSum / Channels;
    std::printf("resampler vs double reference: largest channel difference %d, mean %.5f over "
                "%.0f channels\n",
                Largest, Mean, Channels);
    EXPECT_LT(Mean, 0.01);
}

// SHA-256 of the pixel rows, the first 16 hex digits.
std::string RowsDigest(const QImage &Image) {
    // The bytes are hashed as they lie in memory, blue first on a little-endian machine, so the
    // digests hold for that byte order.
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    for (int Y = 0; Y < Image.height(); ++Y)
        Hash.addData(QByteArrayView(Image.constScanLine(Y), qsizetype(Image.width()) * 4));
    return Hash.result().toHex().left(16).toStdString();
}

// The resampler's exact output bytes, pinned: converted pictures are cached under the engine
// version, so any change of a byte here needs a new version (imaging/ConversionCache.cpp).
TEST(Resample, OutputBytesAreThoseOfThisEngineVersion) {
    const struct {
        TCase Case;
        const char *Digest;
    } Cases[] = {
        {{960, 800, 490, 384, TKind::Smooth}, "c7450bac78255bc5"},
        {{960, 800, 490, 384, TKind::Noise}, "0268a3db36db5e42"},
        {{96, 80, 49, 38, TKind::AlphaEdges}, "c2c834f6f64b0360"},
        {{64, 64, 7, 7, TKind::Noise}, "5826de16d675c322"},
        {{40, 25, 97, 61, TKind::Smooth}, "cfeb9f44262fcfce"},
        {{40, 25, 97, 61, TKind::AlphaEdges}, "0222bab912ac4fbc"},
        {{1, 1, 5, 3, TKind::Noise}, "7285b7689b0701ce"},
        {{13, 1, 4, 1, TKind::Smooth}, "40bc60f1294d8b02"},
        {{1, 9, 3, 20, TKind::Noise}, "afeb25ff952dc4c5"},
        {{31, 190, 300, 21, TKind::Noise}, "1b6d7e78ab62696d"},
        {{33, 17, 33, 17, TKind::Noise}, "f7c43a7e97cd9a94"},
        {{301, 203, 100, 300, TKind::AlphaEdges}, "648f67c5a4cb676c"},
    };
    // Every instruction set the processor has gives these bytes.
    for (const Resample::TInstructions With :
         {Resample::TInstructions::Best, Resample::TInstructions::Baseline,
          Resample::TInstructions::AVX2}) {
        // A set the processor lacks is passed over, not failed. The others must match the same
        // digest, so no set has pinned values of its own.
        if (!Resample::Supported(With))
            continue;
        for (const auto &C : Cases) {
            const TCase &P = C.Case;
            SCOPED_TRACE(testing::Message()
                         << P.InW << "x" << P.InH << " -> " << P.OutW << "x" << P.OutH << " kind "
                         << int(P.Kind) << " instructions " << int(With));
            const QImage Out = Resample::Cubic(Picture(P.InW, P.InH, P.Kind), P.OutW, P.OutH, With);
            ASSERT_EQ(Out.size(), QSize(P.OutW, P.OutH));
            EXPECT_EQ(RowsDigest(Out), C.Digest);
        }
    }
}

// The wide and the baseline instruction sets agree byte for byte on random pictures of sizes
// that leave every remainder of the vector steps (widths around multiples of 8, one pixel,
// strong shrinking and enlarging).
TEST(Resample, InstructionSetsGiveTheSameBytes) {
    if (!Resample::Supported(Resample::TInstructions::AVX2))
        GTEST_SKIP() << "this processor has no AVX2";
    quint32 Seed = 2024;
    // Gives 0 to Range - 1 and moves Seed on, so the sizes and pixels of a case depend on the
    // calls made before it.
    const auto Next = [&Seed](int Range) {
        Seed = Seed * 1664525u + 1013904223u;
        return int((Seed >> 8) % quint32(Range));
    };
    for (int Case = 0; Case < 60; ++Case) {
        const int InW = 1 + Next(Case < 30 ? 40 : 400), InH = 1 + Next(Case < 30 ? 40 : 300);
        // Each third case is at most 17 wide and each fourth at most 9 high, which brings in the
        // strong shrinking; the rest mix both directions.
        const int OutW = 1 + Next(Case % 3 == 0 ? 17 : 260),
                  OutH = 1 + Next(Case % 4 == 0 ? 9 : 200);
        QImage In(InW, InH, QImage::Format_ARGB32);
        for (int Y = 0; Y < InH; ++Y)
            for (int X = 0; X < InW; ++X) {
                // One case in five is fully opaque. In the others about a quarter of the pixels
                // get alpha 0, so the rule for transparent pixels is exercised as well.
                const int A = Case % 5 == 0 ? 255 : (Next(4) == 0 ? 0 : Next(256));
                In.setPixel(X, Y, qRgba(Next(256), Next(256), Next(256), A));
            }
        SCOPED_TRACE(testing::Message() << InW << "x" << InH << " -> " << OutW << "x" << OutH);
        const QImage Base = Resample::Cubic(In, OutW, OutH, Resample::TInstructions::Baseline);
        const QImage Wide = Resample::Cubic(In, OutW, OutH, Resample::TInstructions::AVX2);
        ASSERT_EQ(Base.size(), QSize(OutW, OutH));
        EXPECT_EQ(Wide, Base);
    }
}

// Rows handed over one at a time in the PNG byte layouts give the bytes of the same picture as
// a whole QImage; a source that runs out of rows fails the resampling.
TEST(Resample, RowSourcesInEveryLayout) {
    const QImage Src = Picture(53, 41, TKind::Noise);
    QByteArray RGBA, GreyAlpha;
    QImage Grey(Src.size(), QImage::Format_ARGB32);
    for (int Y = 0; Y < Src.height(); ++Y)
        for (int X = 0; X < Src.width(); ++X) {
            // QRgb is a number, 0xAARRGGBB, while PNG rows hold bytes in the order R, G, B, A, so
            // the channels are appended one by one. The grey layout takes red as its grey, and
            // Grey repeats it in three channels as the expected picture.
            const QRgb P = Src.pixel(X, Y);
            RGBA.append(char(qRed(P))).append(char(qGreen(P))).append(char(qBlue(P)));
            RGBA.append(char(qAlpha(P)));
            GreyAlpha.append(char(qRed(P))).append(char(qAlpha(P)));
            Grey.setPixel(X, Y, qRgba(qRed(P), qRed(P), qRed(P), qAlpha(P)));
        }
    const struct {
        Resample::TLayout Layout;
        const QByteArray &Bytes;
        int Bpp;
        const QImage &Whole;
    } Cases[] = {
        {Resample::TLayout::RGBA8888, RGBA, 4, Src},
        {Resample::TLayout::GreyAlpha88, GreyAlpha, 2, Grey},
    };
    for (const auto &C : Cases) {
        for (const QSize Size : {QSize(20, 17), QSize(120, 90), QSize(53, 41)}) {
            SCOPED_TRACE(testing::Message() << "layout " << int(C.Layout) << " to " << Size.width()
                                            << "x" << Size.height());
            // Starts below row 0 so that the first request passes. A source reading a file
            // forwards could not go back, hence the strict order.
            int Asked = -1;
            const Resample::TSource Rows{
                Src.width(), Src.height(), C.Layout, [&](int Y) {
                    EXPECT_GT(Y, Asked); // each row once, from the top down
                    Asked = Y;
                    return reinterpret_cast<const uchar *>(C.Bytes.constData()) +
                           size_t(Y) * size_t(Src.width()) * size_t(C.Bpp);
                }};
            QImage Out(Size, QImage::Format_ARGB32);
            int NextRow = 0;
            // Output rows must arrive from 0 upwards without gaps. They are copied inside the
            // call, so the result does not depend on how long Pixels stays valid.
            ASSERT_TRUE(Resample::Cubic(
                Rows, Size.width(), Size.height(), [&](int Y, const quint32 *Pixels) {
                    EXPECT_EQ(Y, NextRow++);
                    std::memcpy(Out.scanLine(Y), Pixels, size_t(Size.width()) * 4);
                }));
            EXPECT_EQ(NextRow, Size.height());
            EXPECT_EQ(Out, PictureKernels::ResampleCubic(C.Whole, Size.width(), Size.height()));
        }
    }
    // Rows 0 to 29 of 41 exist, and a null pointer reports the end. The last of 17 output rows is
    // centred near source row 39.8, so the resampler has to ask beyond row 29 and fail.
    const Resample::TSource Short{
        Src.width(), Src.height(), Resample::TLayout::RGBA8888, [&](int Y) -> const uchar * {
            return Y < 30 ? reinterpret_cast<const uchar *>(RGBA.constData()) +
                                size_t(Y) * size_t(Src.width()) * 4
                          : nullptr;
        }};
    EXPECT_FALSE(Resample::Cubic(Short, 20, 17, [](int, const quint32 *) {}));
    EXPECT_FALSE(Resample::Cubic(Short, 0, 17, [](int, const quint32 *) {}));
}

TEST(Resample, FlatPicturesStayFlatAndEmptySizesAreRefused) {
    QImage Flat(50, 30, QImage::Format_ARGB32);
    Flat.fill(qRgba(17, 200, 99, 140));
    for (const QSize S : {QSize(1, 1), QSize(7, 3), QSize(200, 91), QSize(50, 30)}) {
        const QImage Out = PictureKernels::ResampleCubic(Flat, S.width(), S.height());
        // The pixels below are compared without tolerance: with weights that sum to one, neither
        // the negative weights nor the division by alpha 140 may shift a flat colour by a single
        // step.
        ASSERT_EQ(Out.size(), S);
        for (int Y = 0; Y < S.height(); ++Y)
            for (int X = 0; X < S.width(); ++X)
                ASSERT_EQ(Out.pixel(X, Y), qRgba(17, 200, 99, 140)) << X << "," << Y;
    }
    // Refusal shows as a null image, both for a zero size and for an empty source, so callers can
    // test isNull().
    EXPECT_TRUE(PictureKernels::ResampleCubic(Flat, 0, 5).isNull());
    EXPECT_TRUE(PictureKernels::ResampleCubic(QImage(), 5, 5).isNull());
}

} // namespace
