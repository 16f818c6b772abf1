// The fast PNG decoder. Compiled with -O3: the unfiltering loops are the hot part after inflate.
#include "imaging/PNGDecode.h"

#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

namespace PNGDecode {
namespace {

// Pictures above this many bytes of pixels are left to QImage, which applies its own
// allocation limit to them.
constexpr qint64 MaxPixelBytes = 128ll * 1024 * 1024;

struct TDecompressorFree {
    void operator()(libdeflate_decompressor *D) const { libdeflate_free_decompressor(D); }
};

libdeflate_decompressor *Decompressor() {
    // One per thread: the card writer decodes on several threads at once.
    thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> D(
        libdeflate_alloc_decompressor());
    return D.get();
}

quint32 Be32(const uchar *P) {
    return qFromBigEndian<quint32>(P);
}

bool TypeIs(const uchar *Type, const char *Name) {
    return std::memcmp(Type, Name, 4) == 0;
}

inline uchar Paeth(int A, int B, int C) {
    const int P = A + B - C;
    const int PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
    if (PA <= PB && PA <= PC)
        return uchar(A);
    return uchar(PB <= PC ? B : C);
}

// Undoes the filter of one row in place. Prior is the row above, already unfiltered (zeros for
// the first row); Bpp the bytes per pixel.
bool Unfilter(int Filter, uchar *__restrict Row, const uchar *__restrict Prior, int Size, int Bpp) {
    switch (Filter) {
    case 0:
        return true;
    case 1:
        for (int I = Bpp; I < Size; ++I)
            Row[I] = uchar(Row[I] + Row[I - Bpp]);
        return true;
    case 2:
        for (int I = 0; I < Size; ++I)
            Row[I] = uchar(Row[I] + Prior[I]);
        return true;
    case 3:
        for (int I = 0; I < Bpp; ++I)
            Row[I] = uchar(Row[I] + (Prior[I] >> 1));
        for (int I = Bpp; I < Size; ++I)
            Row[I] = uchar(Row[I] + ((Row[I - Bpp] + Prior[I]) >> 1));
        return true;
    case 4:
        for (int I = 0; I < Bpp; ++I)
            Row[I] = uchar(Row[I] + Prior[I]);
        for (int I = Bpp; I < Size; ++I)
            Row[I] = uchar(Row[I] + Paeth(Row[I - Bpp], Prior[I], Prior[I - Bpp]));
        return true;
    default:
        return false;
    }
}

// The header fields this decoder needs; false for anything it leaves to QImage.
struct THeader {
    int Width = 0, Height = 0, Bpp = 0;
};

bool ReadHeader(const uchar *Data, quint32 Length, THeader &H) {
    if (Length != 13)
        return false;
    const quint32 W = Be32(Data), Ht = Be32(Data + 4);
    const int Depth = Data[8], Colour = Data[9];
    if (W == 0 || Ht == 0 || W > 0x7FFFFFFFu || Ht > 0x7FFFFFFFu || Depth != 8 ||
        (Colour != 4 && Colour != 6) || Data[10] != 0 || Data[11] != 0 || Data[12] != 0)
        return false;
    H.Bpp = Colour == 6 ? 4 : 2;
    if (qint64(W) * qint64(Ht) * 4 > MaxPixelBytes)
        return false;
    H.Width = int(W);
    H.Height = int(Ht);
    return true;
}

// Walks the chunks: the header, the image data joined into one stream, and the end. Critical
// chunks must carry a correct CRC, as the general decoder requires.
bool ReadChunks(const QByteArray &Bytes, THeader &H, std::vector<uchar> &Stream) {
    static const uchar Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto *P = reinterpret_cast<const uchar *>(Bytes.constData());
    const qint64 Size = Bytes.size();
    if (Size < 8 || std::memcmp(P, Signature, 8) != 0)
        return false;
    qint64 At = 8;
    bool HaveHeader = false, InData = false, DataDone = false;
    while (At + 12 <= Size) {
        const quint32 Length = Be32(P + At);
        const uchar *Type = P + At + 4;
        if (Length > 0x7FFFFFFFu || At + 12 + qint64(Length) > Size)
            return false;
        const uchar *Data = Type + 4;
        const bool Critical = (Type[0] & 0x20) == 0;
        if (Critical &&
            libdeflate_crc32(libdeflate_crc32(0, Type, 4), Data, Length) != Be32(Data + Length))
            return false;
        if (!HaveHeader) {
            if (!TypeIs(Type, "IHDR") || !ReadHeader(Data, Length, H))
                return false;
            HaveHeader = true;
        } else if (TypeIs(Type, "IDAT")) {
            if (DataDone)
                return false;
            InData = true;
            Stream.insert(Stream.end(), Data, Data + Length);
        } else if (TypeIs(Type, "IEND")) {
            return InData;
        } else {
            if (InData)
                DataDone = true;
            // A palette is only a suggestion for these colour types; any other critical chunk
            // is one this decoder does not know.
            if (Critical && !TypeIs(Type, "PLTE"))
                return false;
        }
        At += 12 + qint64(Length);
    }
    return false; // no end chunk
}

} // namespace

bool DecodeRGBA(const QByteArray &Bytes, QImage &Picture) {
    THeader H;
    std::vector<uchar> Stream;
    if (!ReadChunks(Bytes, H, Stream))
        return false;
    const size_t RowBytes = size_t(H.Width) * size_t(H.Bpp);
    const size_t Expected = (RowBytes + 1) * size_t(H.Height);
    std::vector<uchar> Raw(Expected);
    libdeflate_decompressor *D = Decompressor();
    size_t In = 0, Out = 0;
    if (!D ||
        libdeflate_zlib_decompress_ex(D, Stream.data(), Stream.size(), Raw.data(), Raw.size(), &In,
                                      &Out) != LIBDEFLATE_SUCCESS ||
        In != Stream.size() || Out != Expected)
        return false;
    QImage Image(H.Width, H.Height, QImage::Format_ARGB32);
    if (Image.isNull())
        return false;
    std::vector<uchar> Zeros(RowBytes, 0);
    const uchar *Prior = Zeros.data();
    for (int Y = 0; Y < H.Height; ++Y) {
        uchar *Row = Raw.data() + size_t(Y) * (RowBytes + 1);
        if (!Unfilter(Row[0], Row + 1, Prior, int(RowBytes), H.Bpp))
            return false;
        Prior = Row + 1;
        auto *To = reinterpret_cast<quint32 *>(Image.scanLine(Y));
        const uchar *From = Row + 1;
        if (H.Bpp == 4) {
            for (int X = 0; X < H.Width; ++X, From += 4)
                To[X] = quint32(From[3]) << 24 | quint32(From[0]) << 16 | quint32(From[1]) << 8 |
                        From[2];
        } else {
            for (int X = 0; X < H.Width; ++X, From += 2)
                To[X] = quint32(From[1]) << 24 | quint32(From[0]) * 0x010101u;
        }
    }
    Picture = std::move(Image);
    return true;
}

QImage Decode(const QByteArray &Bytes) {
    QImage Picture;
    if (DecodeRGBA(Bytes, Picture))
        return Picture;
    return QImage::fromData(Bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
}

} // namespace PNGDecode
