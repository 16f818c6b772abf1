/*
 * Packs rows of 32-bit pixels into RGB565 words and unpacks them again, counting the words that
 * are not zero on the way. Encode and Decode pick a kernel by what the build supports and, for
 * AVX2, by what the processor reports. A vector kernel handles whole blocks and passes the rest on
 * to a narrower one, ending in the scalar loop. The kernels must therefore agree on each word and
 * on the count, or the right edge of a picture could differ from the rest.
 */
#include "imaging/SZZPixels.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The target attribute and __builtin_cpu_supports are GCC and Clang extensions, hence the compiler
// test. x86-64 also guarantees SSE2, which EncodeAVX2 needs for its remainder.
#define PLV_SZZ_AVX2 1
#endif

namespace SZZPixels {

namespace {

int EncodeScalar(const quint32 *In, uchar *Out, int Count) {
    int NonBlack = 0;
    for (int I = 0; I < Count; ++I) {
        // Orange 0xFFFF8000 has red 31, green 32 and blue 0 after the shifts, giving 0xFC00,
        // stored as the bytes 00 FC.
        const quint16 Word = ToRGB565(In[I]);
        qToLittleEndian<quint16>(Word, Out + 2 * I);
        NonBlack += Word != 0;
    }
    return NonBlack;
}

int DecodeScalar(const uchar *In, quint32 *Out, int Count) {
    int NonBlack = 0;
    for (int I = 0; I < Count; ++I) {
        const quint16 Word = qFromLittleEndian<quint16>(In + 2 * I);
        // 0xFC00 comes back as 0xFFFF8200: green 32 becomes 128 | 2 = 130. The top bits survive,
        // so encoding the pixel again gives the same word.
        Out[I] = FromRGB565(Word);
        NonBlack += Word != 0;
    }
    return NonBlack;
}

#if defined(__SSE2__)
// Eight pixels per step. Every x86-64 processor has SSE2, and x86 is little-endian, so the
// words go to memory as they are.

inline __m128i PackedRGB565(__m128i Pixels) {
    const __m128i R = _mm_and_si128(_mm_srli_epi32(Pixels, 8), _mm_set1_epi32(0xF800));
    const __m128i G = _mm_and_si128(_mm_srli_epi32(Pixels, 5), _mm_set1_epi32(0x07E0));
    const __m128i B = _mm_and_si128(_mm_srli_epi32(Pixels, 3), _mm_set1_epi32(0x001F));
    const __m128i Word = _mm_or_si128(_mm_or_si128(R, G), B);
    // Sign-extended, so that the signed 32-to-16-bit pack keeps the low 16 bits unchanged.
    return _mm_srai_epi32(_mm_slli_epi32(Word, 16), 16);
}

int EncodeSSE2(const quint32 *In, uchar *Out, int Count) {
    const __m128i Zero = _mm_setzero_si128();
    __m128i BlackCount = Zero; // each word that packs to black adds -1 to its lane
    int I = 0;
    for (; I + 8 <= Count; I += 8) {
        const __m128i A = PackedRGB565(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In + I)));
        const __m128i B =
            PackedRGB565(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In + I + 4)));
        // The pack saturates at 32767: 0xFC00 held as 64512 would be stored as 0x7FFF, while its
        // sign-extended form, -1024, keeps the bits FC00.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + 2 * I), _mm_packs_epi32(A, B));
        BlackCount = _mm_add_epi32(BlackCount, _mm_cmpeq_epi32(A, Zero));
        BlackCount = _mm_add_epi32(BlackCount, _mm_cmpeq_epi32(B, Zero));
    }
    alignas(16) qint32 Lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(Lanes), BlackCount);
    const int Black = -(Lanes[0] + Lanes[1] + Lanes[2] + Lanes[3]);
    return I - Black + EncodeScalar(In + I, Out + 2 * I, Count - I);
}

#if defined(PLV_SZZ_AVX2)
// Sixteen pixels per step on processors with AVX2, chosen at run time.
__attribute__((target("avx2"))) inline __m256i PackedRGB565x8(__m256i Pixels) {
    const __m256i R = _mm256_and_si256(_mm256_srli_epi32(Pixels, 8), _mm256_set1_epi32(0xF800));
    const __m256i G = _mm256_and_si256(_mm256_srli_epi32(Pixels, 5), _mm256_set1_epi32(0x07E0));
    const __m256i B = _mm256_and_si256(_mm256_srli_epi32(Pixels, 3), _mm256_set1_epi32(0x001F));
    const __m256i Word = _mm256_or_si256(_mm256_or_si256(R, G), B);
    return _mm256_srai_epi32(_mm256_slli_epi32(Word, 16), 16);
}

// Compiled for AVX2 whatever the build's own flags are, so it may be called only after HasAVX2 has
// returned true; on other processors its instructions would fault.
__attribute__((target("avx2"))) int EncodeAVX2(const quint32 *In, uchar *Out, int Count) {
    const __m256i Zero = _mm256_setzero_si256();
    __m256i BlackCount = Zero;
    int I = 0;
    for (; I + 16 <= Count; I += 16) {
        const __m256i A =
            PackedRGB565x8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(In + I)));
        const __m256i B =
            PackedRGB565x8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(In + I + 8)));
        // The pack works within 128-bit halves; the permute puts the four quarters in order.
        const __m256i Packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(A, B), 0xD8);
        // The pack leaves A0-3, B0-3, A4-7, B4-7; 0xD8 picks quarters 0, 2, 1, 3, so all of A
        // precedes B.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(Out + 2 * I), Packed);
        BlackCount = _mm256_add_epi32(BlackCount, _mm256_cmpeq_epi32(A, Zero));
        BlackCount = _mm256_add_epi32(BlackCount, _mm256_cmpeq_epi32(B, Zero));
    }
    alignas(32) qint32 Lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(Lanes), BlackCount);
    // Clean upper register halves, or the SSE code that runs next pays for them.
    _mm256_zeroupper();
    int Black = 0;
    for (const qint32 Lane : Lanes)
        Black -= Lane;
    // 45 pixels split into 32 here, 8 in EncodeSSE2 and 5 in EncodeScalar.
    return I - Black + EncodeSSE2(In + I, Out + 2 * I, Count - I);
}

bool HasAVX2() {
    static const bool Has = __builtin_cpu_supports("avx2");
    return Has;
}
#endif

inline __m128i ExpandRGB565(__m128i Words) {
    // No mask is needed: the caller widens the words with zeros, so nothing lies above red's five
    // bits.
    const __m128i R5 = _mm_srli_epi32(Words, 11);
    const __m128i G6 = _mm_and_si128(_mm_srli_epi32(Words, 5), _mm_set1_epi32(0x3F));
    const __m128i B5 = _mm_and_si128(Words, _mm_set1_epi32(0x1F));
    const __m128i R8 = _mm_or_si128(_mm_slli_epi32(R5, 3), _mm_srli_epi32(R5, 2));
    const __m128i G8 = _mm_or_si128(_mm_slli_epi32(G6, 2), _mm_srli_epi32(G6, 4));
    const __m128i B8 = _mm_or_si128(_mm_slli_epi32(B5, 3), _mm_srli_epi32(B5, 2));
    return _mm_or_si128(_mm_or_si128(_mm_set1_epi32(int(0xFF000000u)), _mm_slli_epi32(R8, 16)),
                        _mm_or_si128(_mm_slli_epi32(G8, 8), B8));
}

int DecodeSSE2(const uchar *In, quint32 *Out, int Count) {
    const __m128i Zero = _mm_setzero_si128();
    __m128i BlackCount = Zero;
    int I = 0;
    for (; I + 8 <= Count; I += 8) {
        const __m128i Words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(In + 2 * I));
        const __m128i Low = _mm_unpacklo_epi16(Words, Zero);
        const __m128i High = _mm_unpackhi_epi16(Words, Zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + I), ExpandRGB565(Low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + I + 4), ExpandRGB565(High));
        // The words are tested before expansion, because an expanded pixel carries 0xFF in its top
        // byte and is never zero.
        BlackCount = _mm_add_epi32(BlackCount, _mm_cmpeq_epi32(Low, Zero));
        BlackCount = _mm_add_epi32(BlackCount, _mm_cmpeq_epi32(High, Zero));
    }
    alignas(16) qint32 Lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(Lanes), BlackCount);
    const int Black = -(Lanes[0] + Lanes[1] + Lanes[2] + Lanes[3]);
    return I - Black + DecodeScalar(In + 2 * I, Out + I, Count - I);
}
#endif

} // namespace

int Encode(const quint32 *In, uchar *Out, int Count) {
#if defined(PLV_SZZ_AVX2)
    if (HasAVX2())
        return EncodeAVX2(In, Out, Count);
#endif
#if defined(__SSE2__)
    return EncodeSSE2(In, Out, Count);
#else
    return EncodeScalar(In, Out, Count);
#endif
}

int Decode(const uchar *In, quint32 *Out, int Count) {
#if defined(__SSE2__)
    return DecodeSSE2(In, Out, Count);
#else
    return DecodeScalar(In, Out, Count);
#endif
}

} // namespace SZZPixels
