// ResizePNG, FlattenPNG, BMPToPNG and MergePNG on real files.
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestFolders.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The value is stored raw and ARGB32 is not premultiplied, so 0x00FF0000 stays red at alpha 0. The
// test on colour bleeding depends on that.
QImage Filled(int W, int H, QRgb Colour) {
    QImage I(W, H, QImage::Format_ARGB32);
    I.fill(Colour);
    return I;
}

// gtest builds a new fixture for each test, so each starts with an empty folder of its own. Tests
// can therefore reuse names such as out.png, and a check that a file does not exist speaks of that
// test's calls alone.
class PNGOps : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QString Png(const QString &Name, const QImage &Picture) {
        WriteTestFile(Path(Name), MakeRGBAPNG(Picture));
        return Path(Name);
    }
};

TEST_F(PNGOps, ResizeRefusals) {
    const QString Src = Png(QStringLiteral("src.png"), Filled(4, 4, 0x80FF0000));
    // The third argument is the PNG colour type: 2 is RGB, three bytes for the single pixel, and 0
    // on the next line is grey, one byte. Neither carries alpha.
    WriteTestFile(Path("rgb.png"), MakePNG(1, 1, 2, QByteArray(3, '\x10')));
    WriteTestFile(Path("grey.png"), MakePNG(1, 1, 0, QByteArray(1, '\x10')));
    WriteTestFile(Path("text.png"), "no picture at all");
    // Each row breaks one rule. The second reaches the same file through /./, so comparing the two
    // strings would not show that Source and Dest are one file.
    const struct {
        QString Source, Dest, Message;
    } Cases[] = {
        {Src, Src, QStringLiteral("The Source cannot also be the Dest!")},
        {Src, Dir.path() + QStringLiteral("/./src.png"),
         QStringLiteral("The Source cannot also be the Dest!")},
        {Path("none.png"), Path("out.png"), QStringLiteral("The Source does NOT exist!")},
        {Src, Path("nofolder/out.png"), QStringLiteral("The Dest path does NOT exist!")},
        {Path("rgb.png"), Path("out.png"), QStringLiteral("The Source MUST be 32bpp!")},
        {Path("grey.png"), Path("out.png"), QStringLiteral("The Source MUST be 32bpp!")},
        {Path("text.png"), Path("out.png"),
         Path("text.png") + QStringLiteral("\r\nis not a valid PNG image!")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Message.toStdString());
        WriteTestFile(Path("out.png"), "kept");
        int W = -9, H = -9;
        QString Message;
        EXPECT_FALSE(ResizePNG(C.Source, C.Dest, 2, 2, W, H, Message));
        EXPECT_EQ(Message, C.Message);
        EXPECT_EQ(ReadTestFile(Path("out.png")), "kept"); // nothing replaced on a refusal
        // In the first two rows Dest is the source itself. Opening the target for writing before
        // comparing the paths would cut src.png to 0 bytes, and this would catch it.
        EXPECT_TRUE(QFileInfo(Src).size() > 0);
    }
    int W = 0, H = 0;
    QString Message;
    // Zero beside a positive side is refused, whereas -1 there means in proportion. Two sides of
    // zero or less keep the source's size, as ResizeSizesAndByteForByteCopies shows.
    EXPECT_FALSE(ResizePNG(Src, Path("out.png"), 0, 5, W, H, Message)); // a zero side
    EXPECT_TRUE(Message.contains(QStringLiteral("cannot be made")));
    // At 4 bytes a pixel this is 40,000,000,000 bytes, more than a 32-bit size can count.
    EXPECT_FALSE(ResizePNG(Src, Path("out.png"), 100000, 100000, W, H, Message));
}

TEST_F(PNGOps, AbsurdOrTruncatedHeadersAreRefusedOnTheResizePath) {
    // A valid picture that the rows below spoil in one place each. Signature (8 bytes), chunk
    // length (4), chunk type (4) and header data (13) make 29 bytes, so left(30) keeps the width
    // and height whole and cuts the 4-byte checksum after its first byte.
    const QByteArray Good = MakeRGBAPNG(Filled(2, 1, 0xFF00FF00));
    // The header's width and height sit at bytes 16 and 20.
    auto WithSize = [&Good](quint32 W, quint32 H) {
        QByteArray Bytes = Good;
        for (int I = 0; I < 4; ++I) {
            // PNG numbers are stored high byte first: the shifts run 24, 16, 8, 0, so 0x7FFFFFFF
            // becomes 7F FF FF FF.
            Bytes[16 + I] = char(W >> (24 - 8 * I));
            Bytes[20 + I] = char(H >> (24 - 8 * I));
        }
        return Bytes;
    };
    const QString NotPNG = QStringLiteral("\r\nis not a valid PNG image!");
    // A side of -1 is worked out from the other, which is where the last two rows overflow:
    // 2147483647 x 1 at height 1000 would be 2147483647 * 1000 wide. The message shows that side
    // held at the largest int instead of wrapped.
    const struct {
        const char *Name;
        QByteArray Bytes;
        int Width, Height;
        QString Message; // after the file name, or the whole "cannot be made" text
    } Cases[] = {
        {"zero width", WithSize(0, 1), 4, -1, NotPNG},
        {"zero height", WithSize(2, 0), -1, 4, NotPNG},
        {"width above 2^31-1", WithSize(0x80000000u, 1), 4, -1, NotPNG},
        {"height above 2^31-1", WithSize(2, 0xFFFFFFFFu), -1, 4, NotPNG},
        {"header cut short", Good.left(30), 4, 4, NotPNG},
        {"header length not 13",
         [&] {
             QByteArray B = Good;
             // Bytes 8 to 11 hold the first chunk's length, high byte first, so this turns 13 into
             // 12 while the header data stays whole.
             B[11] = 12;
             return B;
         }(),
         4, 4, NotPNG},
        {"proportional width overflows", WithSize(0x7FFFFFFFu, 1), -1, 1000,
         QStringLiteral("Error, a picture of 2147483647 x 1000\r\npixels cannot be made!")},
        {"proportional height overflows", WithSize(1, 0x7FFFFFFFu), 1000, -1,
         QStringLiteral("Error, a picture of 1000 x 2147483647\r\npixels cannot be made!")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteTestFile(Path("bad.png"), C.Bytes);
        int W = -9, H = -9;
        QString Message;
        EXPECT_FALSE(ResizePNG(Path("bad.png"), Path("out.png"), C.Width, C.Height, W, H, Message));
        EXPECT_EQ(Message, C.Message.startsWith(QLatin1String("Error"))
                               ? C.Message
                               : Path("bad.png") + C.Message);
        EXPECT_FALSE(QFileInfo::exists(Path("out.png")));
        TSZZResult Result;
        // The one-pass route must refuse the same bytes and sizes. Which failure code it gives is
        // left open here.
        EXPECT_NE(PNGToSZZ(Path("bad.png"), Path("out.szz"), C.Width, C.Height, 0, Result, Message),
                  szzOK);
        EXPECT_FALSE(QFileInfo::exists(Path("out.szz")));
    }
}

TEST_F(PNGOps, ResizeSizesAndByteForByteCopies) {
    const QString Src = Png(QStringLiteral("src.png"), Filled(300, 536, 0xFF336699));
    // Grey with alpha is accepted as well.
    WriteTestFile(Path("ga.png"), MakePNG(5, 2, 4, QByteArray(20, '\x7F')));
    // With both sides at zero or less the size stays, so Copied is true. Rounding half to even
    // sends 2.5 down to 2 but 7.5 up to 8; rounding halves up would give 3 for the first.
    const struct {
        QString Source;
        int W, H, FinalW, FinalH;
        bool Copied;
    } Cases[] = {
        {Src, 300, 536, 300, 536, true},
        {Src, 0, 0, 300, 536, true},
        {Src, -1, -1, 300, 536, true},
        {Src, -1, 0, 300, 536, true},
        {Src, 150, -1, 150, 268, false},
        {Src, -1, 268, 150, 268, false},
        {Src, 10, 20, 10, 20, false},
        // Proportional halves round to even: 5 x 2 at height 1 is 2.5 wide.
        {Path("ga.png"), -1, 1, 2, 1, false},
        {Path("ga.png"), -1, 3, 8, 3, false}, // 7.5
        {Path("ga.png"), 3, -1, 3, 1, false}, // 1.2
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
        WriteTestFile(Path("out.png"), "old");
        int W = 0, H = 0;
        // Starts with text, so the check for an empty message proves that a successful call clears
        // it.
        QString Message = QStringLiteral("stale");
        ASSERT_TRUE(ResizePNG(C.Source, Path("out.png"), C.W, C.H, W, H, Message));
        EXPECT_TRUE(Message.isEmpty());
        EXPECT_EQ(W, C.FinalW);
        EXPECT_EQ(H, C.FinalH);
        // At an unchanged size the target must hold the source's own bytes; a fresh encoding of
        // equal pixels might not match. A resized file is judged by its size and by colour type 6,
        // RGBA, even for ga.png, which went in as type 4.
        if (C.Copied) {
            EXPECT_EQ(ReadTestFile(Path("out.png")), ReadTestFile(C.Source));
        } else {
            EXPECT_EQ(LoadPicture(Path("out.png")).size(), QSize(C.FinalW, C.FinalH));
            EXPECT_EQ(FileColourType(Path("out.png")), 6);
        }
    }
}

TEST_F(PNGOps, ResizeKeepsFlatColourAndTransparentPixelsDoNotBleed) {
    // Left half fully transparent red, right half opaque blue.
    QImage Src = Filled(40, 20, 0x00FF0000);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 20; X < 40; ++X)
            Src.setPixel(X, Y, 0xFF0000FF);
    Png(QStringLiteral("half.png"), Src);
    int W = 0, H = 0;
    QString Message;
    // The shrink factor is 40 / 13, about 3.08, so the cubic filter reaches about 6.15 source
    // pixels to each side. Output column 0 is centred near 1.5 and column 12 near 38.5, both clear
    // of the edge at 20, while column 6 is centred on that edge and mixes the halves.
    ASSERT_TRUE(ResizePNG(Path("half.png"), Path("out.png"), 13, 7, W, H, Message));
    const QImage Out = LoadPicture(Path("out.png"));
    for (int Y = 0; Y < Out.height(); ++Y) {
        EXPECT_EQ(qAlpha(Out.pixel(0, Y)), 0);
        EXPECT_EQ(Out.pixel(12, Y), 0xFF0000FFu);
        for (int X = 0; X < Out.width(); ++X) {
            // Red must be exactly 0: weighted by its alpha of 0, the red half adds nothing to a
            // mixed pixel.
            if (qAlpha(Out.pixel(X, Y)) > 0) {
                EXPECT_EQ(qRed(Out.pixel(X, Y)), 0) << X << "," << Y;
            }
        }
    }
}

TEST_F(PNGOps, FlattenBlendsOverTheColourAtEveryAlpha) {
    // One row of pixels of colour (200, 100, 0) at alpha 0, 1, 128, 254, 255 over (10, 20, 30).
    const int Alphas[] = {0, 1, 128, 254, 255};
    QImage Src(5, 1, QImage::Format_ARGB32);
    for (int I = 0; I < 5; ++I)
        Src.setPixel(I, 0, qRgba(200, 100, 0, Alphas[I]));
    Png(QStringLiteral("row.png"), Src);
    int H = 0, W = 0;
    QString Message;
    // The height comes back before the width, the other way round from ResizePNG. The compiler
    // accepts a swap, but the 5 x 1 picture shows it.
    ASSERT_TRUE(FlattenPNG(Path("row.png"), Path("row.bmp"), 0x0A141E, H, W, Message));
    EXPECT_EQ(W, 5);
    EXPECT_EQ(H, 1);
    const QImage Out = LoadPicture(Path("row.bmp"));
    for (int I = 0; I < 5; ++I) {
        const int A = Alphas[I];
        // The exact blend, rounded to nearest. Red at alpha 128 is (200 * 128 + 10 * 127) / 255 =
        // 105.37, so 105. At alpha 1 it is 2740 / 255 = 10.75, so 11, where dropping the fraction
        // would give 10.
        auto Over = [A](int S, int B) { return int(std::lround((S * A + B * (255 - A)) / 255.0)); };
        EXPECT_EQ(Out.pixel(I, 0), qRgb(Over(200, 10), Over(100, 20), Over(0, 30)))
            << "alpha " << A;
    }
    EXPECT_EQ(Out.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(Out.pixel(4, 0), qRgb(200, 100, 0));

    EXPECT_FALSE(FlattenPNG(Path("none.png"), Path("x.bmp"), 0, H, W, Message));
    EXPECT_FALSE(FlattenPNG(Path("row.png"), Path("no/x.bmp"), 0, H, W, Message));
    WriteTestFile(Path("bad.png"), "GIF89a");
    EXPECT_FALSE(FlattenPNG(Path("bad.png"), Path("x.bmp"), 0, H, W, Message));
    EXPECT_FALSE(QFileInfo::exists(Path("x.bmp")));
}

// Every colour value at every alpha over a table of backgrounds, in rows of a length that
// leaves a remainder after the four-pixel steps, written apart and in place.
TEST(PictureKernels, FlattenRowRoundsEveryValueAtEveryAlpha) {
    std::vector<quint32> Row;
    // Red is V, green 255 - V and blue the low byte of V * 7. As 7 is odd, blue also takes each
    // value from 0 to 255 once, so each channel meets each value at each alpha.
    for (int A = 0; A < 256; ++A)
        for (int V = 0; V < 256; ++V)
            Row.push_back(quint32(A) << 24 | quint32(V) << 16 | quint32(255 - V) << 8 |
                          quint32((V * 7) & 0xFF));
    Row.push_back(0x80FF7F01u); // 65537 pixels: one past the last step of four
    for (const QRgb Back : {0x000000u, 0xFFFFFFu, 0x0A141Eu, 0xFF00FFu, 0x7F8081u}) {
        SCOPED_TRACE(testing::Message() << std::hex << Back);
        std::vector<quint32> Out(Row.size()), InPlace = Row;
        PictureKernels::FlattenRow(Row.data(), Out.data(), int(Row.size()), Back);
        // Source and target are the same memory, so the kernel has to read a group of pixels
        // before it writes over them.
        PictureKernels::FlattenRow(InPlace.data(), InPlace.data(), int(Row.size()), Back);
        EXPECT_EQ(InPlace, Out);
        for (size_t I = 0; I < Row.size(); ++I) {
            const int A = int(Row[I] >> 24);
            // No tie can occur: the numerator is whole and 255 is odd, so the quotient is never
            // exactly half way and each input has one right answer. The last pixel's red over
            // 0x7F8081 is (255 * 128 + 127 * 127) / 255 = 191.25, so 191.
            const auto Over = [A](int S, int B) {
                return int(std::lround((S * A + B * (255 - A)) / 255.0));
            };
            const QRgb Expected =
                qRgb(Over(qRed(Row[I]), qRed(Back)), Over(qGreen(Row[I]), qGreen(Back)),
                     Over(qBlue(Row[I]), qBlue(Back)));
            ASSERT_EQ(Out[I], Expected) << "pixel " << I << std::hex << " " << Row[I];
        }
    }
}

TEST_F(PNGOps, BMPToPNGIsOpaqueRGBA) {
    // The pixels' top bytes, 00 and 80, would make them transparent if read as alpha. Both must
    // come out as FF.
    WriteTestFile(Path("in.bmp"), MakeBMP(32, 2, 1, {0x00112233, 0x80445566}));
    int W = 0, H = 0;
    QString Message;
    ASSERT_TRUE(BMPToPNG(Path("in.bmp"), Path("out.png"), W, H, Message));
    EXPECT_EQ(W, 2);
    EXPECT_EQ(H, 1);
    EXPECT_EQ(FileColourType(Path("out.png")), 6);
    EXPECT_EQ(Pixels(LoadPicture(Path("out.png"))), (QList<quint32>{0xFF112233, 0xFF445566}));
    EXPECT_FALSE(BMPToPNG(Path("none.bmp"), Path("out.png"), W, H, Message));
    EXPECT_FALSE(BMPToPNG(Path("in.bmp"), Path("none/out.png"), W, H, Message));
}

TEST_F(PNGOps, MergeRefusals) {
    Png(QStringLiteral("src.png"), Filled(4, 4, 0xFF000000));
    Png(QStringLiteral("small.png"), Filled(2, 2, 0xFF000000));
    WriteTestFile(Path("rgb.png"), MakePNG(1, 1, 2, QByteArray(3, '\x10')));
    // The merge has to lie wholly inside the source. The 2 x 2 picture at X = 3 would end at 5,
    // past the width of 4, while X = 2 would still fit. The last row swaps the pictures, so the
    // merge is too big even at 0, 0.
    const struct {
        QString Source, Merge, Dest;
        int X, Y;
        QString Message;
    } Cases[] = {
        {Path("none.png"), Path("small.png"), Path("o.png"), 0, 0,
         QStringLiteral("The Source does NOT exist!")},
        {Path("src.png"), Path("none.png"), Path("o.png"), 0, 0,
         QStringLiteral("The Merge does NOT exist!")},
        {Path("src.png"), Path("small.png"), Path("no/o.png"), 0, 0,
         QStringLiteral("The Dest path does NOT exist!")},
        {Path("rgb.png"), Path("small.png"), Path("o.png"), 0, 0,
         QStringLiteral("The Source MUST be 32bpp!")},
        {Path("src.png"), Path("rgb.png"), Path("o.png"), 0, 0,
         QStringLiteral("The Merge MUST be 32bpp!")},
        {Path("src.png"), Path("small.png"), Path("o.png"), 3, 0,
         QStringLiteral("The Merge is bigger than the Source!")},
        {Path("src.png"), Path("small.png"), Path("o.png"), 0, 3,
         QStringLiteral("The Merge is bigger than the Source!")},
        {Path("small.png"), Path("src.png"), Path("o.png"), 0, 0,
         QStringLiteral("The Merge is bigger than the Source!")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Message.toStdString());
        int H = 0, W = 0;
        QString Message;
        EXPECT_FALSE(MergePNG(C.Source, C.Merge, C.Dest, C.X, C.Y, H, W, Message));
        EXPECT_EQ(Message, C.Message);
        EXPECT_FALSE(QFileInfo::exists(Path("o.png")));
    }
}

TEST_F(PNGOps, MergeBlendsColoursAndSumsAlphaInTheCoveredRectangle) {
    // Source 4 x 1: (alpha, colour) pairs; the merge covers pixels 1-3.
    QImage Src(4, 1, QImage::Format_ARGB32);
    Src.setPixel(0, 0, qRgba(10, 10, 10, 200)); // not covered
    Src.setPixel(1, 0, qRgba(100, 50, 0, 200));
    // Has a colour at alpha 0, so Out[2] shows whether hidden colour takes part in the mix. Its
    // weight has to be 0.
    Src.setPixel(2, 0, qRgba(100, 50, 0, 0));
    Src.setPixel(3, 0, qRgba(100, 50, 0, 100));
    // Three wide and placed at X = 1, it ends at 4, exactly on the source's right edge.
    QImage Over(3, 1, QImage::Format_ARGB32);
    Over.setPixel(0, 0, qRgba(0, 0, 255, 0));     // invisible
    Over.setPixel(1, 0, qRgba(0, 0, 255, 128));   // over nothing
    Over.setPixel(2, 0, qRgba(0, 200, 255, 200)); // over a half-covered pixel
    Png(QStringLiteral("src.png"), Src);
    Png(QStringLiteral("over.png"), Over);
    int H = 0, W = 0;
    QString Message;
    ASSERT_TRUE(MergePNG(Path("src.png"), Path("over.png"), Path("out.png"), 1, 0, H, W, Message));
    EXPECT_EQ(W, 4);
    EXPECT_EQ(H, 1);
    EXPECT_EQ(FileColourType(Path("out.png")), 6);
    const QList<quint32> Out = Pixels(LoadPicture(Path("out.png")));
    EXPECT_EQ(Out[0], qRgba(10, 10, 10, 200));
    EXPECT_EQ(Out[1], qRgba(100, 50, 0, 200)); // colour kept, alpha 200 + 0
    EXPECT_EQ(Out[2], qRgba(0, 0, 255, 128));  // merge colour, alpha 0 + 128
    // Source over destination: weights 200*255 and 100*55; alpha min(255, 100 + 200).
    const auto Mix = [](int S, int D) {
        return int(std::lround((S * 200.0 * 255 + D * 100.0 * 55) / (200.0 * 255 + 100.0 * 55)));
    };
    EXPECT_EQ(Out[3], qRgba(Mix(0, 100), Mix(200, 50), Mix(255, 0), 255));

    // Merged in place, at the very corner.
    ASSERT_TRUE(MergePNG(Path("src.png"), Path("over.png"), Path("src.png"), 1, 0, H, W, Message));
    // MergePNG accepts its source as Dest, which ResizePNG refuses, so it must finish reading
    // src.png before replacing it. This step comes last because it changes src.png; the pixels
    // read from out.png earlier are the expected answer.
    EXPECT_EQ(Pixels(LoadPicture(Path("src.png"))), Out);
}

} // namespace

namespace {

TEST_F(PNGOps, OnePassChainWritesTheSameBytesAsTheThreeSteps) {
    // Soft edges, partial alpha and colour everywhere, so any rounding difference shows.
    QImage Src(37, 23, QImage::Format_ARGB32);
    for (int Y = 0; Y < 23; ++Y)
        for (int X = 0; X < 37; ++X)
            Src.setPixel(X, Y, qRgba(X * 7, Y * 11, (X * Y) % 256, (X * 13 + Y * 5) % 256));
    Png(QStringLiteral("src.png"), Src);
    // The first two sizes keep the picture as it is. Width 20 gives height 12 (from 12.4), height
    // 40 gives width 64 (from 64.3), and 64 x 9 enlarges one axis while shrinking the other.
    const QSize Sizes[] = {{37, 23}, {-1, -1}, {20, -1}, {-1, 40}, {64, 9}};
    for (const QSize &S : Sizes) {
        SCOPED_TRACE(testing::Message() << S.width() << " x " << S.height());
        int W = 0, H = 0, FH = 0, FW = 0;
        QString Message;
        TSZZResult Steps, OnePass;
        ASSERT_TRUE(
            ResizePNG(Path("src.png"), Path("r.png"), S.width(), S.height(), W, H, Message));
        // Flattening follows resizing. The one-pass route has to give the results of that order
        // with the same rounding after each step, or the files compared below would differ.
        ASSERT_TRUE(FlattenPNG(Path("r.png"), Path("f.bmp"), 0x4080C0, FH, FW, Message));
        ASSERT_EQ(BMPToSZZ(Path("f.bmp"), Path("STEPS.SZZ"), 0, 0, Steps, Message), szzOK);
        ASSERT_EQ(PNGToSZZ(Path("src.png"), Path("ONE.SZZ"), S.width(), S.height(), 0x4080C0,
                           OnePass, Message),
                  szzOK);
        EXPECT_EQ(ReadTestFile(Path("ONE.SZZ")), ReadTestFile(Path("STEPS.SZZ")));
        EXPECT_EQ(OnePass.NonBlack, Steps.NonBlack);
        EXPECT_EQ(QSize(OnePass.Width, OnePass.Height), QSize(W, H));
    }
    TSZZResult R;
    QString Message;
    WriteTestFile(Path("rgb.png"), MakePNG(1, 1, 2, QByteArray(3, '\x10')));
    // A source that exists but has no alpha also ends in szzMissing, so the message is what gives
    // the reason.
    EXPECT_EQ(PNGToSZZ(Path("rgb.png"), Path("X.SZZ"), 1, 1, 0, R, Message), szzMissing);
    EXPECT_EQ(Message, QStringLiteral("The Source MUST be 32bpp!"));
    EXPECT_FALSE(QFileInfo::exists(Path("X.SZZ")));
}

// The bytes of the device pictures the chain writes, pinned (SHA-256, first 16 hex digits):
// converted pictures are cached under the engine version (imaging/ConversionCache.cpp), so a
// change of any byte needs a new version. The sources come in the layouts the chain reads
// straight (RGBA and grey + alpha with every row filter) and one it leaves to the general decoder.
TEST_F(PNGOps, ChainBytesAreThoseOfThisEngineVersion) {
    QImage Soft(203, 157, QImage::Format_ARGB32);
    quint32 Seed = 99;
    for (int Y = 0; Y < Soft.height(); ++Y)
        for (int X = 0; X < Soft.width(); ++X) {
            // Unsigned arithmetic wraps modulo 2^32, so seed 99 gives the same picture on each
            // run. The pinned digests need that.
            Seed = Seed * 1103515245u + 12345u;
            const int Noise = int(Seed >> 27);
            Soft.setPixel(X, Y,
                          qRgba((X * 5 + Noise) & 0xFF, (Y * 3) & 0xFF, (X * Y) & 0xFF,
                                (X + 2 * Y + Noise) & 0xFF));
        }
    // Qt's encoder chooses a filter per row (Paeth, average, up, sub, none).
    ASSERT_TRUE(QImageWriter(Path(QStringLiteral("soft.png")), "PNG").write(Soft));
    QByteArray GreyAlpha;
    for (int I = 0; I < 45 * 30; ++I)
        GreyAlpha.append(char((I * 7) & 0xFF)).append(char((I * 13 + I / 45) & 0xFF));
    WriteTestFile(Path(QStringLiteral("grey.png")), MakePNG(45, 30, 4, GreyAlpha));
    // 16 bits per sample: left to the general decoder.
    ASSERT_TRUE(QImageWriter(Path(QStringLiteral("deep.png")), "PNG")
                    .write(Soft.copy(0, 0, 40, 30).convertToFormat(QImage::Format_RGBA64)));
    // Byte 24 is the bit depth, straight after the width and height. This confirms that the
    // encoder wrote 16 bits, without which the deep.png row would not test the general decoder.
    ASSERT_EQ(ReadTestFile(Path(QStringLiteral("deep.png"))).at(24), char(16));
    const struct {
        const char *Source;
        int Width, Height;
        quint32 Colour;
        const char *Digest;
    } Cases[] = {
        {"soft.png", 490, 384, 0x102030, "bf104d7760b88b94"}, // enlarged
        {"soft.png", 97, 61, 0x4080C0, "1809a442abd3af1f"},   // shrunk
        {"soft.png", 203, 157, 0xFFFFFF, "d40fac28cb9ade57"}, // the size it has: flattened only
        {"grey.png", 90, 20, 0x000000, "d262b45e8552313f"},
        {"deep.png", 17, 9, 0x00FF00, "9afdd16f09574c93"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Source << " -> " << C.Width << "x" << C.Height);
        TSZZResult R;
        QString Message;
        ASSERT_EQ(PNGToSZZ(Path(QLatin1String(C.Source)), Path(QStringLiteral("OUT.SZZ")), C.Width,
                           C.Height, C.Colour, R, Message),
                  szzOK)
            << Message.toStdString();
        EXPECT_EQ(QSize(R.Width, R.Height), QSize(C.Width, C.Height));
        const QByteArray Bytes = ReadTestFile(Path(QStringLiteral("OUT.SZZ")));
        // Four bytes precede the pixels and each pixel takes two, so 490 x 384 gives 4 + 376320 =
        // 376324.
        EXPECT_EQ(Bytes.size(), 4 + 2 * C.Width * C.Height);
        // Sixteen hex digits are the first 8 of the 32 hash bytes. toStdString() makes this a
        // comparison of text, not of pointers.
        EXPECT_EQ(QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256)
                      .toHex()
                      .left(16)
                      .toStdString(),
                  C.Digest);
    }
}

} // namespace
