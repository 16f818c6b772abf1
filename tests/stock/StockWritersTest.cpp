// The three file writers of the stock generator, checked by reading their output back with
// independent readers (Qt's GIF and PNG readers) or against known header bytes.
#include "stock/GifWriter.h"
#include "stock/PngWriter.h"
#include "stock/WavWriter.h"
#include "tests/support/TestFolders.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A frame whose pixels follow a fixed pattern over NumColours palette entries.
QImage PatternFrame(QSize Size, const QList<QRgb> &Palette, uint32_t Seed) {
    QImage Image(Size, QImage::Format_RGB32);
    uint32_t State = Seed;
    for (int Y = 0; Y < Size.height(); ++Y)
        for (int X = 0; X < Size.width(); ++X) {
            State = State * 1103515245u + 12345u;
            const int Index = Seed == 0 ? (X + Y) % int(Palette.size())
                                        : int((State >> 16) % uint32_t(Palette.size()));
            Image.setPixel(X, Y, Palette.at(Index));
        }
    return Image;
}

QList<QRgb> GreyPalette(int Count) {
    QList<QRgb> P;
    for (int I = 0; I < Count; ++I)
        P << qRgb(I * 255 / qMax(1, Count - 1), (I * 37) % 256, 255 - I * 255 / qMax(1, Count - 1));
    return P;
}
} // namespace

TEST(GifWriter, FramesDecodeToTheSamePixels) {
    // Noise over 256 colours overflows the 4096-entry code table many times; the small cases
    // cover the narrowest code widths and a one-pixel picture.
    const struct {
        QSize Size;
        int Colours;
        uint32_t Seed;
        int Frames;
    } Cases[] = {
        {{1, 1}, 1, 0, 1}, {{7, 5}, 2, 3, 2}, {{300, 200}, 200, 0, 2}, {{256, 256}, 256, 99, 3}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2, %3 colours")
                         .arg(C.Size.width())
                         .arg(C.Size.height())
                         .arg(C.Colours)
                         .toStdString());
        TGifAnimation Animation;
        Animation.Palette = GreyPalette(C.Colours);
        for (int F = 0; F < C.Frames; ++F)
            Animation.Frames << PatternFrame(C.Size, Animation.Palette, C.Seed + uint32_t(F));
        Animation.DelayCentiseconds = 20;
        QString Err;
        QByteArray Bytes = EncodeGif(Animation, Err);
        ASSERT_FALSE(Bytes.isEmpty()) << Err.toStdString();
        QBuffer Buffer(&Bytes);
        QImageReader Reader(&Buffer, "gif");
        ASSERT_TRUE(Reader.canRead());
        EXPECT_EQ(Reader.imageCount(), C.Frames);
        for (int F = 0; F < C.Frames; ++F) {
            const QImage Read = Reader.read().convertToFormat(QImage::Format_RGB32);
            const int Delay = Reader.nextImageDelay(); // the delay of the frame just read
            ASSERT_FALSE(Read.isNull()) << Reader.errorString().toStdString();
            EXPECT_EQ(Delay, 200);
            EXPECT_EQ(Read, Animation.Frames.at(F)) << "frame " << F;
        }
    }
}

TEST(GifWriter, LoopingIsWrittenOnlyWhenAsked) {
    TGifAnimation Animation{{QImage(4, 4, QImage::Format_RGB32)}, {qRgb(0, 0, 0)}, 10, true};
    Animation.Frames.first().fill(Qt::black);
    QString Err;
    EXPECT_TRUE(EncodeGif(Animation, Err).contains("NETSCAPE2.0"));
    Animation.Loop = false;
    EXPECT_FALSE(EncodeGif(Animation, Err).contains("NETSCAPE2.0"));
}

TEST(GifWriter, RefusesBadInput) {
    QString Err;
    EXPECT_TRUE(EncodeGif({}, Err).isEmpty());
    EXPECT_FALSE(Err.isEmpty());
    QImage Small(4, 4, QImage::Format_RGB32), Large(5, 4, QImage::Format_RGB32);
    Small.fill(Qt::black);
    Large.fill(Qt::black);
    EXPECT_TRUE(EncodeGif({{Small, Large}, {qRgb(0, 0, 0)}, 10, false}, Err).isEmpty());
    EXPECT_TRUE(EncodeGif({{Small}, {}, 10, false}, Err).isEmpty());
}

TEST(WavWriter, WritesTheDevicesPromptHeader) {
    // The canonical header of 16 kHz, 16-bit, mono PCM with no samples.
    const QByteArray Empty = QByteArray::fromHex("524946462400000057415645666D7420100000000100"
                                                 "0100803E0000007D0000020010006461746100000000");
    EXPECT_EQ(EncodePromptWav({}), Empty);
    const QByteArray Two = EncodePromptWav({1, -2});
    ASSERT_EQ(Two.size(), 48);
    EXPECT_EQ(Two.mid(4, 4), QByteArray::fromHex("28000000"));
    EXPECT_EQ(Two.mid(40), QByteArray::fromHex("04000000"
                                               "0100"
                                               "FEFF"));
}

TEST(PngWriter, KeepsEveryPixelAndWritesColourType6) {
    QTemporaryDir Dir;
    QImage Image(3, 2, QImage::Format_ARGB32);
    Image.fill(Qt::transparent);
    Image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    Image.setPixel(1, 0, qRgba(10, 200, 30, 128)); // half transparent, straight alpha
    Image.setPixel(2, 1, qRgba(1, 2, 3, 255));
    const QString Path = Dir.filePath(QStringLiteral("t.PNG"));
    QString Err;
    ASSERT_TRUE(WritePngRgba(Path, Image, Err)) << Err.toStdString();
    const QByteArray Bytes = ReadTestFile(Path);
    ASSERT_GT(Bytes.size(), 26);
    EXPECT_EQ(Bytes.at(24), 8); // bit depth
    EXPECT_EQ(Bytes.at(25), 6); // RGB with alpha
    const QImage Read = QImage(Path).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(Read, Image);

    // An opaque picture keeps its alpha channel: the devices' picture chain demands 32 bits.
    QImage Opaque(2, 2, QImage::Format_RGB32);
    Opaque.fill(Qt::blue);
    ASSERT_TRUE(WritePngRgba(Path, Opaque, Err));
    EXPECT_EQ(ReadTestFile(Path).at(25), 6);
    EXPECT_FALSE(WritePngRgba(Dir.filePath(QStringLiteral("no/such/folder/x.PNG")), Opaque, Err));
    EXPECT_FALSE(Err.isEmpty());
}
