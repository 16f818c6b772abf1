// Colour depths accepted by rotation and mirroring, and the two operations on their own.
#include "imaging/Bitmap.h"

#include "tests/imaging/ImagingFixtures.h"

#include <gtest/gtest.h>

namespace {

// Runs small in-memory bitmaps through decoding, rotation and mirroring, and checks pixels,
// reported depth and exact error texts. Decoding accepts more depths than rotation does: here each
// file decodes, and it is RotateBitmap that refuses some of them. A turn of 0 still converts an
// accepted picture to 24 bits, which is how the expected colours are read back. The other tests
// cover the direction of turning and mirroring, absent pictures and bytes that are no bitmap.
TEST(Bitmap, DepthsAreAcceptedOrRefused) {
    const QString Refused =
        QStringLiteral("Error, the bitmap image Must\r\nbe 8, 16, 24 or 32 bits color!");
    // 2 x 1 pictures; the palette depths index a grey palette.
    const struct {
        int Bits;
        // Tells the two 16-bit layouts apart: without the masks the file counts as 15 bits and is
        // refused, with them as 16 and is accepted. A full 5-bit channel widens to 255, so 0xF8
        // comes back as 0xFF.
        bool Masks565;
        int Expected; // PixelBits
        bool Accepted;
        QList<quint32> Pixels;
        QList<quint32> Colours; // what a 24-bit copy holds
    } Cases[] = {
        {1, false, 1, false, {0, 1}, {}},
        {4, false, 4, false, {0, 15}, {}},
        {8, false, 8, true, {0, 255}, {0xFF000000, 0xFFFFFFFF}},
        {16, false, 15, false, {0xF8F8F8, 0}, {}},
        {16, true, 16, true, {0xF80000, 0x0000F8}, {0xFFF80000, 0xFF0000F8}},
        {24, false, 24, true, {0x123456, 0xABCDEF}, {0xFF123456, 0xFFABCDEF}},
        // The alpha byte of a 32-bit picture is dropped, not blended.
        {32, false, 32, true, {0x80123456, 0x00ABCDEF}, {0xFF123456, 0xFFABCDEF}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Bits << " bits" << (C.Masks565 ? " 5-6-5" : ""));
        const QByteArray File = MakeBMP(C.Bits, 2, 1, C.Pixels, C.Masks565);
        EXPECT_EQ(BMPPixelBits(File), C.Expected);
        TBitmap Source, Rotated;
        QString Message;
        ASSERT_TRUE(DecodeBMP(File, QStringLiteral("x.bmp"), Source, Message));
        EXPECT_EQ(RotateBitmap(0, &Source, Rotated, Message), C.Accepted);
        if (!C.Accepted) {
            EXPECT_EQ(Message, Refused);
            continue;
        }
        EXPECT_EQ(Rotated.PixelBits, 24);
        EXPECT_EQ(Pixels(Rotated.Image), C.Colours);
    }
}

TEST(Bitmap, RotationOfTwoPixelsAndMissingPictures) {
    TBitmap AB = TBitmap::FromImage(QImage(2, 1, QImage::Format_RGB32));
    AB.Image.setPixel(0, 0, 0xFFAA0000); // A
    AB.Image.setPixel(1, 0, 0xFF0000BB); // B
    TBitmap Out;
    QString Message;
    // One step is a quarter turn counter-clockwise: the right-hand pixel B ends on top.
    ASSERT_TRUE(RotateBitmap(1, &AB, Out, Message));
    EXPECT_EQ(Out.Image.size(), QSize(1, 2));
    EXPECT_EQ(Pixels(Out.Image), (QList<quint32>{0xFF0000BB, 0xFFAA0000})); // B above A

    // The second flag mirrors left to right; on a single row a top-to-bottom flip would change
    // nothing. Message and Out also come in the opposite order to RotateBitmap.
    ASSERT_TRUE(FlipBitmap(false, true, &AB, Message, Out));
    EXPECT_EQ(Pixels(Out.Image), (QList<quint32>{0xFF0000BB, 0xFFAA0000}));
    EXPECT_TRUE(Message.isEmpty());

    // A bitmap object without a picture gets the same answer as a null pointer.
    const TBitmap Empty;
    EXPECT_FALSE(RotateBitmap(0, nullptr, Out, Message));
    EXPECT_EQ(Message, QStringLiteral("Error, no image specified!"));
    EXPECT_FALSE(RotateBitmap(2, &Empty, Out, Message));
    EXPECT_EQ(Message, QStringLiteral("Error, no image specified!"));
    EXPECT_FALSE(FlipBitmap(true, true, nullptr, Message, Out));
    EXPECT_EQ(Message, QStringLiteral("Error, no image specified!"));

    // Mirroring a 1-bit picture fails with a text of its own, not the depth message that rotation
    // gives.
    TBitmap Mono = TBitmap::FromImage(QImage(4, 4, QImage::Format_Mono));
    EXPECT_FALSE(FlipBitmap(true, false, &Mono, Message, Out));
    EXPECT_EQ(Message, QStringLiteral("Error flipping the bitmap!"));
}

TEST(Bitmap, NonBitmapBytesAreNotDecoded) {
    TBitmap B;
    QString Message;
    // The cases are no bytes, the signature alone, another format's signature, and a real bitmap
    // cut to 40 bytes, fewer than its 4 x 4 x 3 = 48 bytes of pixels. The name passed in serves
    // only for the message.
    for (const QByteArray &Bytes :
         {QByteArray(), QByteArray("BM"), QByteArray("\x89PNG\r\n\x1a\n........"),
          MakeBMP(24, 4, 4, QList<quint32>(16, 0)).left(40)}) {
        EXPECT_FALSE(DecodeBMP(Bytes, QStringLiteral("pic.bmp"), B, Message));
        EXPECT_EQ(Message, QStringLiteral("pic.bmp\r\nis not a valid bitmap image!"));
    }
}

} // namespace
