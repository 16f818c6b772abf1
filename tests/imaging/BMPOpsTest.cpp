// ResizeBMP and CropBMP on real files.
#include "common/Progress.h"
#include "imaging/PictureOps.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestFolders.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The bilinear rule in exact rational arithmetic: sx = x (W - 1) / w as Num / Den, weights
// products of fractions over Den, the sum rounded to nearest with halves to even.
quint32 ExactBilinear(const QImage &In, int X, int Y, int W, int H) {
    // Keeping the target sizes as denominators leaves both the position and the weights in whole
    // numbers, so the expected value carries no floating-point error of its own.
    const qint64 DX = W, DY = H;
    // For a source 5 wide resized to 8, X = 3 gives NX = 3 x 4 = 12, so X0 = 12 / 8 = 1 and FX =
    // 4, halfway between columns 1 and 2. X stops at W - 1, so the last source column never gets
    // full weight.
    const qint64 NX = qint64(X) * (In.width() - 1), NY = qint64(Y) * (In.height() - 1);
    const int X0 = int(NX / DX), Y0 = int(NY / DY);
    const qint64 FX = NX - X0 * DX, FY = NY - Y0 * DY; // fractions FX / DX, FY / DY
    // The result starts opaque because it is compared with QImage::pixel, which reports alpha 0xFF
    // for pictures without an alpha channel.
    quint32 Out = 0xFF000000u;
    for (int Shift = 0; Shift <= 16; Shift += 8) {
        qint64 Sum = 0; // over DX * DY
        for (int J = 0; J < 2; ++J)
            for (int I = 0; I < 2; ++I) {
                const qint64 WX = I ? FX : DX - FX, WY = J ? FY : DY - FY;
                // Skipping zero weights is more than a shortcut: with a source one pixel wide, X0
                // + 1 lies outside the picture, and its weight FX is then 0.
                if (WX == 0 || WY == 0)
                    continue;
                Sum += qint64((In.pixel(X0 + I, Y0 + J) >> Shift) & 0xFF) * WX * WY;
            }
        const qint64 Den = DX * DY;
        qint64 Value = Sum / Den;
        // Doubling the remainder compares it with one half without dividing. With Den = 2, Sum = 5
        // gives Value 2 and a tie, and stays 2 as it is even; Sum = 7 gives 3 and a tie, and
        // becomes 4.
        const qint64 Rest = 2 * (Sum % Den);
        if (Rest > Den || (Rest == Den && Value % 2 == 1))
            ++Value;
        Out |= quint32(Value) << Shift;
    }
    return Out;
}

class BMPOps : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
};

struct TYieldCounter : IProgress {
    int Yields = 0;
    void Yield() override { ++Yields; }
};

TEST_F(BMPOps, BilinearMatchesAnExactComputation) {
    // A small picture with unrelated channel values; sizes chosen to hit halves (x 3/2) and
    // thirds, growing and shrinking.
    const int SW = 5, SH = 4;
    QList<quint32> Px;
    for (int I = 0; I < SW * SH; ++I)
        Px.append(quint32((I * 53 + 7) % 256) << 16 | quint32((I * 101 + 3) % 256) << 8 |
                  quint32((I * 29) % 256));
    WriteTestFile(Path("src.bmp"), MakeBMP(24, SW, SH, Px));
    const QImage In = LoadPicture(Path("src.bmp"));
    // From 5 x 4, a width of 8 steps by 4/8 and a width of 3 by 4/3, while a width of 4 steps by
    // exactly 1 and takes columns 0 to 3 unblended. The 1 x 1 target takes just the top left
    // pixel.
    const QSize Sizes[] = {{2, 2}, {3, 3}, {8, 6}, {4, 5}, {1, 1}, {11, 2}};
    for (const QSize &S : Sizes) {
        SCOPED_TRACE(testing::Message() << S.width() << " x " << S.height());
        int W = 0, H = 0;
        QString Message;
        TYieldCounter Progress;
        ASSERT_TRUE(ResizeBMP(Path("src.bmp"), Path("out.bmp"), S.width(), S.height(), W, H,
                              Message, &Progress));
        EXPECT_EQ(QSize(W, H), S);
        EXPECT_EQ(Progress.Yields, S.height()); // once per row
        const QImage Out = LoadPicture(Path("out.bmp"));
        // This has to stop the test on a mismatch, since the loops below read pixels up to S.
        ASSERT_EQ(Out.size(), S);
        for (int Y = 0; Y < S.height(); ++Y)
            for (int X = 0; X < S.width(); ++X)
                EXPECT_EQ(Out.pixel(X, Y), ExactBilinear(In, X, Y, S.width(), S.height()))
                    << X << "," << Y;
    }
}

TEST_F(BMPOps, ResizeCopiesProportionsAndOnePixelSources) {
    WriteTestFile(Path("src.bmp"), MakeBMP(8, 6, 4, QList<quint32>(24, 100)));
    // A single -1 is worked out from the other side and the 6 x 4 proportions: width 3 gives
    // height 3 x 4 / 6 = 2. Both 0 or both -1 keep the source size, and a final size equal to the
    // source's means a plain copy.
    const struct {
        int W, H, FinalW, FinalH;
        bool Copied;
    } Cases[] = {
        {6, 4, 6, 4, true},   {0, 0, 6, 4, true},   {-1, -1, 6, 4, true},
        {3, -1, 3, 2, false}, {-1, 2, 3, 2, false}, {-1, 1, 2, 1, false}, // 1.5 rounds to 2
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
        int W = 0, H = 0;
        QString Message;
        ASSERT_TRUE(ResizeBMP(Path("src.bmp"), Path("out.bmp"), C.W, C.H, W, H, Message));
        EXPECT_EQ(QSize(W, H), QSize(C.FinalW, C.FinalH));
        // Comparing whole files shows that the 8-bit source was not re-encoded; a resized picture
        // is checked by size alone.
        if (C.Copied)
            EXPECT_EQ(ReadTestFile(Path("out.bmp")), ReadTestFile(Path("src.bmp")));
        else
            EXPECT_EQ(LoadPicture(Path("out.bmp")).size(), QSize(C.FinalW, C.FinalH));
    }

    // A one-pixel-wide or -high source has no neighbour to blend with.
    WriteTestFile(Path("thin.bmp"), MakeBMP(24, 1, 3, {0x102030, 0x405060, 0x708090}));
    int W = 0, H = 0;
    QString Message;
    ASSERT_TRUE(ResizeBMP(Path("thin.bmp"), Path("out.bmp"), 4, 2, W, H, Message));
    const QImage Out = LoadPicture(Path("out.bmp"));
    // Each column has sx = x x 0 / 4 = 0, so even the last one repeats the single source column.
    EXPECT_EQ(Out.pixel(3, 0), 0xFF102030u);
    EXPECT_EQ(Out.pixel(3, 1), 0xFF405060u); // sy = 1 x 2 / 2

    EXPECT_FALSE(ResizeBMP(Path("src.bmp"), Path("src.bmp"), 2, 2, W, H, Message));
    EXPECT_EQ(Message, QStringLiteral("The Source cannot also be the Dest!"));
    EXPECT_FALSE(ResizeBMP(Path("none.bmp"), Path("out.bmp"), 2, 2, W, H, Message));
    EXPECT_EQ(Message, QStringLiteral("The Source does NOT exist!"));
    // A zero is accepted only when both sides are zero; next to a real width it is refused.
    EXPECT_FALSE(ResizeBMP(Path("src.bmp"), Path("out.bmp"), 5, 0, W, H, Message));
}

TEST_F(BMPOps, CropCopiesTheRectangleOrRefusesOutside) {
    QList<quint32> Px;
    for (int I = 0; I < 12; ++I)
        Px.append(quint32(I * 0x101010));
    WriteTestFile(Path("src.bmp"), MakeBMP(24, 4, 3, Px));
    QString Message;
    ASSERT_TRUE(CropBMP(Path("src.bmp"), Path("out.bmp"), 1, 1, 3, 2, Message));
    EXPECT_EQ(Pixels(LoadPicture(Path("out.bmp"))),
              (QList<quint32>{0xFF000000 | Px[5], 0xFF000000 | Px[6], 0xFF000000 | Px[7],
                              0xFF000000 | Px[9], 0xFF000000 | Px[10], 0xFF000000 | Px[11]}));
    // Against 4 x 3 these fail in turn by right edge (2 + 3 = 5), bottom edge (2 + 2 = 4),
    // negative left and zero width.
    const int Outside[][4] = {{2, 0, 3, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}};
    for (const auto &R : Outside) {
        // The destination is written anew for each case, to show that a refused crop leaves an
        // existing file untouched.
        WriteTestFile(Path("kept.bmp"), "kept");
        EXPECT_FALSE(CropBMP(Path("src.bmp"), Path("kept.bmp"), R[0], R[1], R[2], R[3], Message));
        EXPECT_EQ(ReadTestFile(Path("kept.bmp")), "kept");
    }
    EXPECT_FALSE(CropBMP(Path("none.bmp"), Path("out.bmp"), 0, 0, 1, 1, Message));
    // The rectangle is valid here, so the failure comes from the destination's folder, which does
    // not exist.
    EXPECT_FALSE(CropBMP(Path("src.bmp"), Path("no/out.bmp"), 0, 0, 1, 1, Message));
}

} // namespace
