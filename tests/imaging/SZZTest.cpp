// The SZZ device bitmap: pixel kernels, byte layout, orientation codes, width limit and bad files.
#include "imaging/SZZ.h"

#include "imaging/PictureOps.h"
#include "imaging/SZZPixels.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The format's arithmetic written out once more, independently of the kernels.
quint16 Word565(quint32 Rgb) {
    // The masks drop the alpha byte, so a pixel with stray high bits packs to the same word as its
    // plain colour.
    const quint32 R = (Rgb >> 16) & 0xFF, G = (Rgb >> 8) & 0xFF, B = Rgb & 0xFF;
    // Five bits of red, six of green and five of blue remain; the low 3, 2 and 3 bits are lost.
    // Red 0xFF0000 becomes 31 << 11 = 0xF800, while 0x070307 becomes 0.
    return quint16((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
}
quint32 Expanded(quint16 W) {
    const quint32 R5 = W >> 11, G6 = (W >> 5) & 63, B5 = W & 31;
    // The top bits of each channel are repeated in its low bits, so full scale stays full scale:
    // 31 gives 248 + 7 = 255 and 63 gives 252 + 3 = 255. A plain shift would turn white into
    // 0xF8FCF8. Alpha is set to opaque.
    return 0xFF000000u | (R5 * 8 + R5 / 4) << 16 | (G6 * 4 + G6 / 16) << 8 | (B5 * 8 + B5 / 4);
}

// gtest builds a new fixture for each test, so each one starts in an empty temporary folder of its
// own, removed with the fixture. Tests may therefore reuse file names without seeing one another's
// output.
class SZZTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QString WriteBMP(const QString &Name, int W, int H, const QList<quint32> &Px, int Bits = 24) {
        WriteTestFile(Path(Name), MakeBMP(Bits, W, H, Px));
        return Path(Name);
    }
};

// Compares the two kernels with Word565 and Expanded above, which share no code with them, so a
// slip in a kernel cannot hide in its own expectation.
TEST_F(SZZTest, KernelsMatchTheFormatForEveryColourAndWord) {
    // Every 24-bit colour once (in slices), with stray alpha bits that must not matter; the
    // odd slice length exercises the vector loops' tails.
    constexpr int Slice = (1 << 20) + 5;
    std::vector<quint32> In(Slice);
    std::vector<uchar> Out(2 * Slice);
    for (quint32 Start = 0; Start < (1u << 24); Start += Slice) {
        // 2^24 is not a multiple of the slice length: fifteen full slices leave 1048501 colours
        // for the sixteenth, again an odd count.
        const int Count = int(std::min<quint32>(Slice, (1u << 24) - Start));
        int ExpectedNonBlack = 0;
        for (int I = 0; I < Count; ++I) {
            // The colour stays below 2^24, so the cycling value 0 to 255 lands in the alpha byte
            // alone.
            In[size_t(I)] = (Start + quint32(I)) | (quint32(I) & 0xFF) << 24;
            // Counts words that are not 0, not colours that are not 0: the 8 * 4 * 8 = 256 darkest
            // colours pack to 0 and must be left out.
            ExpectedNonBlack += Word565(Start + quint32(I)) != 0;
        }
        ASSERT_EQ(SZZPixels::Encode(In.data(), Out.data(), Count), ExpectedNonBlack);
        for (int I = 0; I < Count; ++I)
            ASSERT_EQ(quint16(Out[2 * I] | Out[2 * I + 1] << 8), Word565(Start + quint32(I)))
                << "colour " << std::hex << Start + quint32(I);
    }

    std::vector<uchar> Words(2 * 65536 + 6);
    // Three words past 65535 wrap to 0, 1 and 2, which makes the length odd for the decoder's
    // loops too. Bytes are stored low first, as in the file.
    for (int W = 0; W < 65536 + 3; ++W) {
        Words[size_t(2 * W)] = uchar(W & 0xFF);
        Words[size_t(2 * W + 1)] = uchar((W >> 8) & 0xFF);
    }
    std::vector<quint32> Decoded(65539);
    // Decode returns how many words are not 0. Word 0 occurs at index 0 and again at 65536, hence
    // the 2 taken off.
    EXPECT_EQ(SZZPixels::Decode(Words.data(), Decoded.data(), 65539), 65539 - 2); // 0 twice
    for (int W = 0; W < 65539; ++W)
        ASSERT_EQ(Decoded[size_t(W)], Expanded(quint16(W))) << "word " << W;
}

TEST_F(SZZTest, RedPixelWhitePixelAndTheDarkGreyWord) {
    // A 1 x 1 red PNG, flattened and written.
    WriteTestFile(Path("red.png"), MakeRGBAPNG([] {
                      QImage I(1, 1, QImage::Format_ARGB32);
                      I.setPixel(0, 0, 0xFFFF0000);
                      return I;
                  }()));
    int H = 0, W = 0;
    QString Message;
    ASSERT_TRUE(FlattenPNG(Path("red.png"), Path("red.bmp"), 0x000000, H, W, Message))
        << Message.toStdString();
    TSZZResult R;
    ASSERT_EQ(BMPToSZZ(Path("red.bmp"), Path("RED.SZZ"), 0, 0, R, Message), szzOK);
    // The header is width then height, each 16 bits with the low byte first, so 0100 0100 means 1
    // x 1. The red word 0xF800 follows as 00 F8.
    EXPECT_EQ(ReadTestFile(Path("RED.SZZ")), QByteArray::fromHex("01000100"
                                                                 "00F8"));
    EXPECT_EQ(R.Width, 1);
    EXPECT_EQ(R.NonBlack, 1);
    EXPECT_TRUE(Message.isEmpty());

    WriteBMP("white.bmp", 1, 1, {0xFFFFFF});
    ASSERT_EQ(BMPToSZZ(Path("white.bmp"), Path("WHITE.SZZ"), 0, 0, R, Message), szzOK);
    EXPECT_EQ(ReadTestFile(Path("WHITE.SZZ")), QByteArray::fromHex("01000100"
                                                                   "FFFF"));
    ASSERT_EQ(SZZToBMP(Path("WHITE.SZZ"), Path("back.bmp"), 0, 0, R, Message), szzOK);
    EXPECT_EQ(LoadPicture(Path("back.bmp")).pixel(0, 0), 0xFFFFFFFFu);

    // Bytes 41 08 are the word 0x0841: red 1, green 2, blue 1. They expand to 1 * 8, 2 * 4 and 1 *
    // 8, so the three channels are 8.
    WriteTestFile(Path("GREY.SZZ"), QByteArray::fromHex("01000100"
                                                        "4108"
                                                        "AAAA")); // extra bytes are ignored
    ASSERT_EQ(SZZToBMP(Path("GREY.SZZ"), Path("grey.bmp"), 0, 0, R, Message), szzOK);
    EXPECT_EQ(LoadPicture(Path("grey.bmp")).pixel(0, 0), qRgb(8, 8, 8));
    // The pixel count comes from the 1 x 1 in the header; the trailing AAAA would otherwise have
    // made it 2.
    EXPECT_EQ(R.Pixels, 1);
    EXPECT_EQ(R.NonBlack, 1);
}

TEST_F(SZZTest, NonBlackCountIsTheDevicesCountBothWays) {
    // Dark pixels that pack to the word 0 are black on the device and not counted, by the
    // writer as by the reader.
    const struct {
        // The values sit on either side of each channel's cut: blue 7 and green 3 shift out to 0,
        // while blue 8, green 4 and red 8 are the smallest that leave a bit in the word.
        quint32 Pixel;
        int NonBlack;
    } Cases[] = {{0x000000, 0}, {0x000007, 0}, {0x070307, 0}, {0x000008, 1},
                 {0x000400, 1}, {0x080000, 1}, {0xFFFFFF, 1}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << std::hex << C.Pixel);
        WriteBMP("dark.bmp", 1, 1, {C.Pixel});
        TSZZResult To, From;
        QString Message;
        ASSERT_EQ(BMPToSZZ(Path("dark.bmp"), Path("DARK.SZZ"), 0, 0, To, Message), szzOK);
        ASSERT_EQ(SZZToBMP(Path("DARK.SZZ"), Path("back.bmp"), 0, 0, From, Message), szzOK);
        EXPECT_EQ(To.NonBlack, C.NonBlack);
        EXPECT_EQ(From.NonBlack, C.NonBlack);
    }
}

TEST_F(SZZTest, ReadingAnSZZOntoItselfIsRefused) {
    WriteTestFile(Path("SAME.SZZ"), QByteArray::fromHex("01000100FFFF"));
    TSZZResult R;
    QString Message;
    // The second spelling names the same file through "/./", so comparing the two path strings as
    // text would not notice it.
    for (const QString &Dest : {Path("SAME.SZZ"), Dir.path() + QStringLiteral("/./SAME.SZZ")}) {
        EXPECT_EQ(SZZToBMP(Path("SAME.SZZ"), Dest, 0, 0, R, Message), szzMissing);
        EXPECT_EQ(Message, ImagingText::SourceIsDest);
        // The bytes must survive the refusal. The reader removes an old destination before it
        // reads, so a check made after that step would lose the source.
        EXPECT_EQ(ReadTestFile(Path("SAME.SZZ")), QByteArray::fromHex("01000100FFFF"));
    }
}

TEST_F(SZZTest, EveryRotationAndMirrorOfAnAsymmetricPicture) {
    // 3 x 2, every pixel different:  a b c
    //                                d e f
    const int W = 3, H = 2;
    // The six colours also pack to six different words, so a pixel that lands in the wrong place
    // cannot pass for its neighbour.
    const QList<quint32> Src = {0x100000, 0x200000, 0x300000, 0x000800, 0x001000, 0x000018};
    WriteBMP("src.bmp", W, H, Src);
    for (int Rotation = 0; Rotation < 4; ++Rotation) {
        for (int Mirror = 0; Mirror < 4; ++Mirror) {
            SCOPED_TRACE(testing::Message() << "rotation " << Rotation << " mirror " << Mirror);
            // Where each source pixel lands, straight from the code definitions.
            const bool Quarter = Rotation % 2 == 1;
            // A quarter turn swaps the sides: the 3 x 2 source comes out as 2 x 3, and the header
            // and row length must follow.
            const int OW = Quarter ? H : W, OH = Quarter ? W : H;
            QList<quint32> Expect(OW * OH);
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X) {
                    int TX = X, TY = Y;
                    // Code 1 turns counter-clockwise: c moves to the top left and the rows read c
                    // f, b e, a d. Code 3 turns clockwise and gives d a, e b, f c.
                    if (Rotation == 1) {
                        TX = Y;
                        TY = W - 1 - X;
                    } else if (Rotation == 2) {
                        TX = W - 1 - X;
                        TY = H - 1 - Y;
                    } else if (Rotation == 3) {
                        TX = H - 1 - Y;
                        TY = X;
                    }
                    // Mirroring comes after the turn and uses the turned size; bit 0 swaps left
                    // and right, bit 1 top and bottom. For rotation 1 with mirror 1 the rows are f
                    // c, e b, d a; mirroring first would give a d, b e, c f instead.
                    if (Mirror & 1)
                        TX = OW - 1 - TX;
                    if (Mirror & 2)
                        TY = OH - 1 - TY;
                    Expect[TY * OW + TX] = Src[Y * W + X];
                }
            // Builds the four header bytes as hex text, with "00" as each high byte. This holds
            // only while both sides are below 256; 2 x 3 gives 02000300.
            QByteArray Bytes =
                QByteArray::fromHex(QByteArray::number(OW, 16).rightJustified(2, '0') + "00" +
                                    QByteArray::number(OH, 16).rightJustified(2, '0') + "00");
            for (const quint32 P : Expect) {
                const quint16 Word = Word565(P);
                Bytes.append(char(Word & 0xFF)).append(char(Word >> 8));
            }
            TSZZResult R;
            QString Message;
            ASSERT_EQ(BMPToSZZ(Path("src.bmp"), Path("OUT.SZZ"), Mirror, Rotation, R, Message),
                      szzOK);
            EXPECT_EQ(ReadTestFile(Path("OUT.SZZ")).toHex(), Bytes.toHex());
            EXPECT_EQ(R.Width, OW);
            EXPECT_EQ(R.Height, OH);

            // Reading the plain SZZ back with the same codes gives the same picture.
            ASSERT_EQ(BMPToSZZ(Path("src.bmp"), Path("PLAIN.SZZ"), 0, 0, R, Message), szzOK);
            ASSERT_EQ(SZZToBMP(Path("PLAIN.SZZ"), Path("back.bmp"), Mirror, Rotation, R, Message),
                      szzOK);
            const QImage Back = LoadPicture(Path("back.bmp"));
            ASSERT_EQ(Back.size(), QSize(OW, OH));
            // The picture read back is compared with the colour after packing, not with the
            // source, because the lost bits do not return: 0x300000 packs to red 6 and comes back
            // as 6 * 8 + 6 / 4 = 49, or 0x31.
            for (int I = 0; I < OW * OH; ++I)
                EXPECT_EQ(Back.pixel(I % OW, I / OW), Expanded(Word565(Expect[I])));
        }
    }
}

TEST_F(SZZTest, WidthLimitOnBothSides) {
    TSZZResult R;
    QString Message;
    WriteBMP("wide.bmp", SZZ::MaxWidth + 1, 1, QList<quint32>(SZZ::MaxWidth + 1, 0x00FF00));
    EXPECT_EQ(BMPToSZZ(Path("wide.bmp"), Path("WIDE.SZZ"), 0, 0, R, Message), szzTooWide);
    EXPECT_EQ(Message, QStringLiteral("Error, file > 16384 wide!"));
    EXPECT_FALSE(QFileInfo::exists(Path("WIDE.SZZ")));

    // A tall picture turned a quarter becomes too wide as well.
    WriteBMP("tall.bmp", 1, SZZ::MaxWidth + 1, QList<quint32>(SZZ::MaxWidth + 1, 0x00FF00));
    // The source is only 1 wide, so the limit has to be tested against the width after the turn,
    // here 16385.
    EXPECT_EQ(BMPToSZZ(Path("tall.bmp"), Path("TALL.SZZ"), 0, 3, R, Message), szzTooWide);

    // Exactly the limit is still accepted. The single blue pixel packs to 0x001F, so the non-black
    // count must be 1 in a row that is otherwise black.
    QList<quint32> Row(SZZ::MaxWidth, 0);
    Row[7] = 0x0000FF;
    WriteBMP("limit.bmp", SZZ::MaxWidth, 1, Row);
    ASSERT_EQ(BMPToSZZ(Path("limit.bmp"), Path("LIMIT.SZZ"), 0, 0, R, Message), szzOK);
    // Four header bytes and two per pixel, with no padding at the end of the row.
    EXPECT_EQ(QFileInfo(Path("LIMIT.SZZ")).size(), 4 + 2 * SZZ::MaxWidth);
    EXPECT_EQ(R.Pixels, SZZ::MaxWidth);
    EXPECT_EQ(R.NonBlack, 1);
    ASSERT_EQ(SZZToBMP(Path("LIMIT.SZZ"), Path("limit-back.bmp"), 0, 0, R, Message), szzOK);
    EXPECT_EQ(R.Width, SZZ::MaxWidth);

    // 01 40 is 0x4001 = 16385. The pixel data is complete, so the width is the only reason to
    // refuse this file, not a short read.
    WriteTestFile(Path("WIDE2.SZZ"), QByteArray::fromHex("01400100") + QByteArray(2 * 16385, 0));
    EXPECT_EQ(SZZToBMP(Path("WIDE2.SZZ"), Path("wide2.bmp"), 0, 0, R, Message), szzTooWide);
    EXPECT_EQ(Message, QStringLiteral("Error, file > 16384 wide!"));
}

TEST_F(SZZTest, BadSZZFilesGiveReadErrorsAndNoPicture) {
    // The lying header claims 16384 x 65535, which is within the width limit but needs about 2 GiB
    // of words where 64 bytes follow. The case before it claims 2 x 2, or 8 bytes, and has 4.
    const struct {
        const char *Name;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", QByteArray()},
        {"short header", QByteArray::fromHex("0200")},
        {"zero width", QByteArray::fromHex("00000100")},
        {"zero height", QByteArray::fromHex("01000000")},
        {"one row of two missing", QByteArray::fromHex("0200020011112222")},
        {"lying header", QByteArray::fromHex("0040FFFF") + QByteArray(64, 'x')},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteTestFile(Path("BAD.SZZ"), C.Bytes);
        // An old picture is planted before each case, so its absence afterwards shows that a
        // failed read cannot leave a stale picture looking like the result.
        WriteTestFile(Path("bad.bmp"), "old");
        TSZZResult R;
        QString Message;
        EXPECT_EQ(SZZToBMP(Path("BAD.SZZ"), Path("bad.bmp"), 0, 0, R, Message), szzIOError);
        EXPECT_EQ(Message, QStringLiteral("Error reading from the file!"));
        EXPECT_FALSE(QFileInfo::exists(Path("bad.bmp"))); // the old destination is removed first
    }
    TSZZResult R;
    QString Message;
    // A source that is not there has its own code and a message with its path, unlike one that
    // exists but cannot be read.
    EXPECT_EQ(SZZToBMP(Path("NONE.SZZ"), Path("x.bmp"), 0, 0, R, Message), szzMissing);
    EXPECT_EQ(Message, Path("NONE.SZZ") + QStringLiteral("\r\ndoes not exist!"));
}

TEST_F(SZZTest, BMPToSZZSourceAndDestinationProblems) {
    TSZZResult R;
    QString Message;
    EXPECT_EQ(BMPToSZZ(Path("none.bmp"), Path("N.SZZ"), 0, 0, R, Message), szzMissing);
    EXPECT_EQ(Message, Path("none.bmp") + QStringLiteral("\r\ndoes not exist!"));

    // A text file renamed .bmp: a clear failure, nothing written.
    WriteTestFile(Path("text.bmp"), "this is no picture");
    EXPECT_EQ(BMPToSZZ(Path("text.bmp"), Path("T.SZZ"), 0, 0, R, Message), szzIOError);
    EXPECT_TRUE(Message.contains(QStringLiteral("is not a valid bitmap")));
    EXPECT_FALSE(QFileInfo::exists(Path("T.SZZ")));

    // A 4-bit picture is refused by the rotation step.
    WriteBMP("four.bmp", 2, 1, {1, 2}, 4);
    // Both codes are 0 here, so the colour depth is checked even when nothing is to be turned.
    EXPECT_EQ(BMPToSZZ(Path("four.bmp"), Path("F.SZZ"), 0, 0, R, Message), szzRotation);
    EXPECT_EQ(Message,
              QStringLiteral("Error, the bitmap image Must\r\nbe 8, 16, 24 or 32 bits color!"));

    // Codes outside 0-3.
    WriteBMP("ok.bmp", 2, 1, {0x123456, 0});
    // The mirror code is passed before the rotation code: this call has rotation 4 and the next
    // has mirror 9, and each gets the error of its own step.
    EXPECT_EQ(BMPToSZZ(Path("ok.bmp"), Path("O.SZZ"), 0, 4, R, Message), szzRotation);
    EXPECT_EQ(BMPToSZZ(Path("ok.bmp"), Path("O.SZZ"), 9, 0, R, Message), szzMirroring);

    // A missing destination folder is made; one that cannot be made gives code 1.
    ASSERT_EQ(BMPToSZZ(Path("ok.bmp"), Path("new/deeper/O.SZZ"), 0, 0, R, Message), szzOK);
    EXPECT_EQ(R.NonBlack, 1);
    WriteTestFile(Path("afile"), "x");
    // "afile" is an ordinary file, so no folder can be made below it. The message names the
    // folder, not the destination file.
    EXPECT_EQ(BMPToSZZ(Path("ok.bmp"), Path("afile/sub/O.SZZ"), 0, 0, R, Message), szzMissing);
    EXPECT_EQ(Message, Path("afile/sub") + QStringLiteral("\r\ncannot be created!"));

    // The same file named twice is converted, not destroyed before it is read.
    WriteBMP("same.bmp", 1, 1, {0xFFFFFF});
    // Unlike SZZToBMP, this direction accepts its own source as destination, so the bitmap has to
    // be read in full before the file is replaced. Afterwards same.bmp holds the six SZZ bytes.
    ASSERT_EQ(
        BMPToSZZ(Path("same.bmp"), Dir.path() + QStringLiteral("/./same.bmp"), 0, 0, R, Message),
        szzOK);
    EXPECT_EQ(ReadTestFile(Path("same.bmp")), QByteArray::fromHex("01000100FFFF"));
}

} // namespace
