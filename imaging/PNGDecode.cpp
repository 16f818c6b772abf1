// The fast PNG decoder. Compiled with -O3: the unfiltering loops are the hot part after inflate.
#include "imaging/PNGDecode.h"

#include "common/MemoryReuse.h"

#include <QtEndian>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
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

#if defined(__SSE2__)
// Four-byte pixels (RGBA) are unfiltered one whole pixel per step in a vector register; the
// byte-wise loops below carry a dependency from byte to byte four times as long.
inline __m128i Load4(const uchar *P) {
    int V;
    std::memcpy(&V, P, 4);
    return _mm_cvtsi32_si128(V);
}

inline void Store4(uchar *P, __m128i V) {
    const int X = _mm_cvtsi128_si32(V);
    std::memcpy(P, &X, 4);
}

inline __m128i Abs16(__m128i X) {
    return _mm_max_epi16(X, _mm_sub_epi16(_mm_setzero_si128(), X));
}

inline __m128i Select(__m128i Mask, __m128i Yes, __m128i No) {
    return _mm_or_si128(_mm_and_si128(Mask, Yes), _mm_andnot_si128(Mask, No));
}

bool Unfilter4(int Filter, uchar *__restrict Row, const uchar *__restrict Prior, int Size) {
    const __m128i Zero = _mm_setzero_si128();
    __m128i A = Zero;
    switch (Filter) {
    case 1:
        for (int I = 0; I < Size; I += 4) {
            A = _mm_add_epi8(A, Load4(Row + I));
            Store4(Row + I, A);
        }
        return true;
    case 3: {
        // The pixel is Raw + floor((A + B) / 2). The vector average rounds up, but on
        // complements it gives the complement of the rounded-down one:
        // avg(~A, ~B) = 255 - floor((A + B) / 2). So the complement ~X of each pixel follows
        // from the one before it in two steps, ~X = avg(~A, ~B) - Raw, where the direct way
        // takes three; that chain is what limits this loop.
        const __m128i Ones = _mm_set1_epi8(-1);
        __m128i NotA = Ones; // the pixel left of the first is 0
        for (int I = 0; I < Size; I += 4) {
            const __m128i NotB = _mm_xor_si128(Load4(Prior + I), Ones);
            NotA = _mm_sub_epi8(_mm_avg_epu8(NotA, NotB), Load4(Row + I));
            Store4(Row + I, _mm_xor_si128(NotA, Ones));
        }
        return true;
    }
    case 4: {
        __m128i C = Zero; // the pixel above-left, as 16-bit lanes
        __m128i A16 = Zero;
        for (int I = 0; I < Size; I += 4) {
            const __m128i B = _mm_unpacklo_epi8(Load4(Prior + I), Zero);
            const __m128i P = _mm_sub_epi16(B, C), Q = _mm_sub_epi16(A16, C);
            const __m128i PA = Abs16(P), PB = Abs16(Q), PC = Abs16(_mm_add_epi16(P, Q));
            const __m128i Smallest = _mm_min_epi16(PC, _mm_min_epi16(PA, PB));
            // Ties go to the left pixel, then the one above.
            const __m128i Nearest = Select(_mm_cmpeq_epi16(Smallest, PA), A16,
                                           Select(_mm_cmpeq_epi16(Smallest, PB), B, C));
            const __m128i Out = _mm_add_epi8(Load4(Row + I), _mm_packus_epi16(Nearest, Nearest));
            Store4(Row + I, Out);
            A16 = _mm_unpacklo_epi8(Out, Zero);
            C = B;
        }
        return true;
    }
    default:
        return false;
    }
}
#endif

// Undoes the filter of one row in place. Prior is the row above, already unfiltered (zeros for
// the first row); Bpp the bytes per pixel.
bool Unfilter(int Filter, uchar *__restrict Row, const uchar *__restrict Prior, int Size, int Bpp) {
#if defined(__SSE2__)
    if (Bpp == 4 && (Filter == 1 || Filter == 3 || Filter == 4))
        return Unfilter4(Filter, Row, Prior, Size);
#endif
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
// chunks must carry a correct CRC, as the general decoder requires. Stream must hold
// Bytes.size() bytes; StreamSize receives the joined length.
bool ReadChunks(const QByteArray &Bytes, THeader &H, uchar *Stream, size_t &StreamSize) {
    static const uchar Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto *P = reinterpret_cast<const uchar *>(Bytes.constData());
    const qint64 Size = Bytes.size();
    StreamSize = 0;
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
            std::memcpy(Stream + StreamSize, Data, Length);
            StreamSize += Length;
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

bool TRowReader::Open(const QByteArray &Bytes) {
    // A library user that has not made the allocator keep freed pictures (the program and plv
    // do at their start) gets it at the first picture.
    static const bool Tuned = (SetUpProcessMemory(), true);
    Q_UNUSED(Tuned);
    FWidth = FHeight = FBpp = 0;
    FReady = 0;
    THeader H;
    size_t StreamSize = 0;
    uchar *Stream = FStream.Reserve(size_t(Bytes.size()));
    if (!Stream || !ReadChunks(Bytes, H, Stream, StreamSize))
        return false;
    const size_t RowBytes = size_t(H.Width) * size_t(H.Bpp);
    const size_t Expected = (RowBytes + 1) * size_t(H.Height);
    // Not cleared: the inflate writes every byte or the picture is declined.
    uchar *Raw = FRaw.Reserve(Expected);
    libdeflate_decompressor *D = Decompressor();
    size_t In = 0, Out = 0;
    if (!D || !Raw ||
        libdeflate_zlib_decompress_ex(D, Stream, StreamSize, Raw, Expected, &In, &Out) !=
            LIBDEFLATE_SUCCESS ||
        In != StreamSize || Out != Expected)
        return false;
    // Every row's filter type is checked here, so that the rows can be unfiltered later
    // without a way to fail.
    for (int Y = 0; Y < H.Height; ++Y)
        if (Raw[size_t(Y) * (RowBytes + 1)] > 4)
            return false;
    // The joined stream is not needed any more; its block can serve the next holder.
    FStream.Release();
    FZeros.assign(RowBytes, 0);
    FWidth = H.Width;
    FHeight = H.Height;
    FBpp = H.Bpp;
    FRowBytes = RowBytes;
    return true;
}

const uchar *TRowReader::Row(int Y) {
    if (Y < 0 || Y >= FHeight)
        return nullptr;
    uchar *Raw = FRaw.Data();
    for (; FReady <= Y; ++FReady) {
        uchar *Row = Raw + size_t(FReady) * (FRowBytes + 1);
        const uchar *Prior = FReady == 0 ? FZeros.data() : Row - FRowBytes;
        Unfilter(Row[0], Row + 1, Prior, int(FRowBytes), FBpp);
    }
    return Raw + size_t(Y) * (FRowBytes + 1) + 1;
}

bool DecodeRGBA(const QByteArray &Bytes, QImage &Picture) {
    TRowReader Reader;
    if (!Reader.Open(Bytes))
        return false;
    QImage Image(Reader.Width(), Reader.Height(), QImage::Format_ARGB32);
    if (Image.isNull())
        return false;
    for (int Y = 0; Y < Reader.Height(); ++Y) {
        const uchar *From = Reader.Row(Y);
        auto *To = reinterpret_cast<quint32 *>(Image.scanLine(Y));
        if (!Reader.GreyAlpha()) {
            for (int X = 0; X < Reader.Width(); ++X, From += 4)
                To[X] = quint32(From[3]) << 24 | quint32(From[0]) << 16 | quint32(From[1]) << 8 |
                        From[2];
        } else {
            for (int X = 0; X < Reader.Width(); ++X, From += 2)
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
