/*
 * Turns a list of equal-sized pictures into a GIF byte stream in memory and stores it in a file.
 * WriteGif calls EncodeGif, which checks the input, writes header and palette, and passes the
 * pixel indexes of each frame to CompressIndices; TCodePacker packs the resulting codes. An empty
 * result signals failure, with the reason in ErrStr.
 */
#include "stock/GifWriter.h"

#include <QFile>
#include <unordered_map>

namespace {
constexpr int MaxLzwCode = 4095;

// Low byte first, as GIF requires: 300 is written as 2C 01. Higher bits are dropped, so values
// must fit 16 bits.
void PutWord(QByteArray &Out, int Value) {
    Out.append(char(Value & 0xFF));
    Out.append(char((Value >> 8) & 0xFF));
}

// Packs variable-width codes least significant bit first and cuts the result into the
// 255-byte sub-blocks of a GIF image.
class TCodePacker {
public:
    // Fewer than 8 bits remain between calls, so a 12-bit code needs at most 19 of the 32. Code
    // 256 in 9 bits emits a zero byte and leaves a single 1 bit.
    void Put(int Code, int Bits) {
        Accumulator |= uint32_t(Code) << Filled;
        Filled += Bits;
        while (Filled >= 8) {
            Bytes.append(char(Accumulator & 0xFF));
            Accumulator >>= 8;
            Filled -= 8;
        }
    }
    // The last byte is padded with zero bits. 600 bytes become blocks of 255, 255 and 90, each
    // after its length byte, then the zero-length block that ends the image data.
    QByteArray Finish() {
        if (Filled > 0)
            Bytes.append(char(Accumulator & 0xFF));
        QByteArray Blocks;
        for (qsizetype At = 0; At < Bytes.size(); At += 255) {
            const qsizetype Len = qMin<qsizetype>(255, Bytes.size() - At);
            Blocks.append(char(Len));
            Blocks.append(Bytes.mid(At, Len));
        }
        Blocks.append(char(0));
        return Blocks;
    }

private:
    QByteArray Bytes;
    uint32_t Accumulator = 0;
    int Filled = 0;
};

// LZW compression as GIF decoders expect it (same code-width rules as giflib's encoder).
QByteArray CompressIndices(const QByteArray &Indices, int MinCodeSize) {
    const int ClearCode = 1 << MinCodeSize;
    const int EndCode = ClearCode + 1;
    int NextCode = EndCode + 1;
    int Bits = MinCodeSize + 1;
    std::unordered_map<uint32_t, int> Table;
    TCodePacker Packer;
    // The width grows after the code is written, because the decoder's table runs one entry
    // behind. With NextCode at 512 this code still takes 9 bits and the next one 10.
    auto Output = [&](int Code) {
        Packer.Put(Code, Bits);
        if (NextCode >= (1 << Bits) && Bits < 12)
            ++Bits;
    };
    Output(ClearCode);
    // Indices must not be empty; EncodeGif ensures that by refusing empty frame sizes. Four pixels
    // of value 5 give the codes 256, 5, 258, 5, 257.
    int Prefix = uchar(Indices.at(0));
    for (qsizetype I = 1; I < Indices.size(); ++I) {
        const int Pixel = uchar(Indices.at(I));
        const uint32_t Key = (uint32_t(Prefix) << 8) | uint32_t(Pixel);
        const auto Found = Table.find(Key);
        if (Found != Table.end()) {
            Prefix = Found->second;
            continue;
        }
        Output(Prefix);
        Prefix = Pixel;
        // The clear code goes out at the old width, before Bits is reset, since the decoder is
        // still reading at that width.
        if (NextCode >= MaxLzwCode) {
            Output(ClearCode);
            Table.clear();
            NextCode = EndCode + 1;
            Bits = MinCodeSize + 1;
        } else {
            Table.emplace(Key, NextCode++);
        }
    }
    Output(Prefix);
    Output(EndCode);
    return Packer.Finish();
}
} // namespace

QByteArray EncodeGif(const TGifAnimation &Animation, QString &ErrStr) {
    ErrStr.clear();
    if (Animation.Frames.isEmpty()) {
        ErrStr = QStringLiteral("The animation has no frames.");
        return {};
    }
    if (Animation.Palette.isEmpty() || Animation.Palette.size() > 256) {
        ErrStr = QStringLiteral("The animation needs a palette of 1 to 256 colours.");
        return {};
    }
    const QSize Size = Animation.Frames.first().size();
    if (Size.isEmpty() || Size.width() > 0xFFFF || Size.height() > 0xFFFF) {
        ErrStr = QStringLiteral("The animation frames have an unusable size.");
        return {};
    }
    QList<QRgb> Palette = Animation.Palette;
    // The header announces 256 colours, so the table is filled up with black. The padding also
    // takes part in the colour matching below.
    while (Palette.size() < 256)
        Palette.append(qRgb(0, 0, 0));

    QByteArray Out("GIF89a");
    PutWord(Out, Size.width());
    PutWord(Out, Size.height());
    Out.append(char(0xF7)); // global table of 256 colours, 8 bits per primary
    Out.append(char(0));    // background colour index
    Out.append(char(0));    // no aspect ratio
    for (QRgb C : Palette) {
        Out.append(char(qRed(C)));
        Out.append(char(qGreen(C)));
        Out.append(char(qBlue(C)));
    }
    if (Animation.Loop) {
        Out.append("\x21\xFF\x0B"
                   "NETSCAPE2.0"
                   "\x03\x01",
                   16);
        PutWord(Out, 0); // repeat for ever
        Out.append(char(0));
    }
    for (const QImage &Frame : Animation.Frames) {
        if (Frame.size() != Size) {
            ErrStr = QStringLiteral("The animation frames differ in size.");
            return {};
        }
        // Going through RGB32 makes an indexed frame give up its own colour table, so its pixels
        // are matched to this palette.
        const QImage Indexed = Frame.convertToFormat(QImage::Format_RGB32)
                                   .convertToFormat(QImage::Format_Indexed8, Palette,
                                                    Qt::ThresholdDither | Qt::AvoidDither);
        // Graphic control: no disposal, no transparency, the frame delay.
        Out.append("\x21\xF9\x04\x00", 4);
        PutWord(Out, Animation.DelayCentiseconds);
        Out.append(char(0));
        Out.append(char(0));
        Out.append(char(0x2C));
        PutWord(Out, 0);
        PutWord(Out, 0);
        PutWord(Out, Size.width());
        PutWord(Out, Size.height());
        Out.append(char(0)); // no local table, not interlaced
        QByteArray Indices;
        Indices.reserve(qsizetype(Size.width()) * Size.height());
        // Copied row by row because QImage pads scan lines to 4 bytes: a row 5 pixels wide
        // occupies 8.
        for (int Y = 0; Y < Size.height(); ++Y)
            Indices.append(reinterpret_cast<const char *>(Indexed.constScanLine(Y)), Size.width());
        // The minimum code size stored here must equal the one passed to CompressIndices.
        Out.append(char(8));
        Out.append(CompressIndices(Indices, 8));
    }
    Out.append(char(0x3B));
    return Out;
}

bool WriteGif(const QString &FileName, const TGifAnimation &Animation, QString &ErrStr) {
    // Encoding comes before opening the file, so bad input doesn't truncate an existing one.
    const QByteArray Bytes = EncodeGif(Animation, ErrStr);
    if (Bytes.isEmpty())
        return false;
    QFile F(FileName);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Bytes) != Bytes.size()) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    return true;
}
