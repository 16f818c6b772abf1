// The cubic resampler. Compiled with -O3 and without contracting a multiply and an add into one
// fused operation (that rounds once instead of twice and would change result bytes between
// processors). The pixel arithmetic is four-float vector operations (GCC/Clang vector extensions)
// that map onto one SSE/NEON register each; on processors with AVX2 two of them run side by side
// in one register, each lane doing exactly the operations of the four-float code in the same
// order, so the bytes are the same.
#include "imaging/Resample.h"

#include "imaging/PictureOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PLV_RESAMPLE_AVX2 1
#endif

namespace Resample {
namespace {

// One pixel, premultiplied: blue, green, red (each colour times alpha) and alpha times 255, so
// every channel runs 0 .. 65025 and the premultiplication loses nothing.
typedef float TPixel __attribute__((vector_size(16)));

double CatmullRom(double X) {
    X = std::fabs(X);
    if (X < 1.0)
        return (1.5 * X - 2.5) * X * X + 1.0;
    if (X < 2.0)
        return ((-0.5 * X + 2.5) * X - 4.0) * X + 2.0;
    return 0.0;
}

// --- Premultiplication: every product is a whole number below 2^24, so it is exact however it
// is formed.

#if defined(__SSE2__)
// Four ARGB32 words or RGBA bytes (16 bytes) as four float pixels in the order blue, green, red,
// alpha, each multiplied by (alpha, alpha, alpha, 255).
template <bool RGBAOrder> inline void Premultiply4(const uchar *From, TPixel *To) {
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From));
    const __m128i Low = _mm_unpacklo_epi8(Bytes, Zero), High = _mm_unpackhi_epi8(Bytes, Zero);
    const __m128i Words[4] = {_mm_unpacklo_epi16(Low, Zero), _mm_unpackhi_epi16(Low, Zero),
                              _mm_unpacklo_epi16(High, Zero), _mm_unpackhi_epi16(High, Zero)};
    const __m128 ColourLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 Alpha255 = _mm_set_ps(255.0f, 0.0f, 0.0f, 0.0f);
    for (int I = 0; I < 4; ++I) {
        __m128 P = _mm_cvtepi32_ps(Words[I]);
        if (RGBAOrder)
            P = _mm_shuffle_ps(P, P, _MM_SHUFFLE(3, 0, 1, 2)); // R G B A -> B G R A
        const __m128 Factor = _mm_or_ps(
            _mm_and_ps(_mm_shuffle_ps(P, P, _MM_SHUFFLE(3, 3, 3, 3)), ColourLanes), Alpha255);
        _mm_storeu_ps(reinterpret_cast<float *>(To + I), _mm_mul_ps(P, Factor));
    }
}
#endif

void Premultiply(TLayout Layout, const uchar *__restrict From, TPixel *__restrict To, int Count) {
    int X = 0;
    switch (Layout) {
    case TLayout::ARGB32:
#if defined(__SSE2__)
        for (; X + 4 <= Count; X += 4)
            Premultiply4<false>(From + 4 * X, To + X);
#endif
        for (; X < Count; ++X) {
            quint32 P;
            std::memcpy(&P, From + 4 * X, 4);
            const float A = float(P >> 24);
            To[X] = TPixel{float(P & 0xFF) * A, float((P >> 8) & 0xFF) * A,
                           float((P >> 16) & 0xFF) * A, A * 255.0f};
        }
        return;
    case TLayout::RGBA8888:
#if defined(__SSE2__)
        for (; X + 4 <= Count; X += 4)
            Premultiply4<true>(From + 4 * X, To + X);
#endif
        for (; X < Count; ++X) {
            const uchar *P = From + 4 * X;
            const float A = float(P[3]);
            To[X] = TPixel{float(P[2]) * A, float(P[1]) * A, float(P[0]) * A, A * 255.0f};
        }
        return;
    case TLayout::GreyAlpha88:
        for (; X < Count; ++X) {
            const float A = float(From[2 * X + 1]), G = float(From[2 * X]) * A;
            To[X] = TPixel{G, G, G, A * 255.0f};
        }
        return;
    }
}

// --- The horizontal pass. Sums with two accumulators, even and odd taps, so that the additions
// do not wait on each other. Weights4 holds each weight four times, a whole vector.

void FilterRowBaseline(const TPixel *__restrict In, TPixel *__restrict Out, const TAxisTaps &Taps,
                       const TPixel *Weights4, int OutCount) {
    for (int X = 0; X < OutCount; ++X) {
        const TPixel *Src = In + Taps.First[size_t(X)];
        const TPixel *W = Weights4 + size_t(X) * size_t(Taps.Stride);
        const int N = Taps.Count[size_t(X)];
        TPixel Even = {0, 0, 0, 0}, Odd = {0, 0, 0, 0};
        int K = 0;
        for (; K + 1 < N; K += 2) {
            Even += W[K] * Src[K];
            Odd += W[K + 1] * Src[K + 1];
        }
        if (K < N)
            Even += W[K] * Src[K];
        Out[X] = Even + Odd;
    }
}

// --- The vertical pass: Out[X] = the weighted sum of Rows[K][X], even and odd taps apart. Four
// pixels at a time keep their sums in registers while the taps go by.

inline TPixel ColumnSum(const TPixel *const *Rows, const float *W, int N, int X) {
    TPixel Even = {0, 0, 0, 0}, Odd = {0, 0, 0, 0};
    int K = 0;
    for (; K + 1 < N; K += 2) {
        Even += W[K] * Rows[K][X];
        Odd += W[K + 1] * Rows[K + 1][X];
    }
    if (K < N)
        Even += W[K] * Rows[K][X];
    return Even + Odd;
}

void FilterColumnsBaseline(const TPixel *const *Rows, const float *W, int N, TPixel *__restrict Out,
                           int Count) {
    int X = 0;
    for (; X + 4 <= Count; X += 4) {
        TPixel E0 = {0, 0, 0, 0}, E1 = E0, E2 = E0, E3 = E0, O0 = E0, O1 = E0, O2 = E0, O3 = E0;
        int K = 0;
        for (; K + 1 < N; K += 2) {
            const TPixel *A = Rows[K] + X, *B = Rows[K + 1] + X;
            const float WA = W[K], WB = W[K + 1];
            E0 += WA * A[0];
            E1 += WA * A[1];
            E2 += WA * A[2];
            E3 += WA * A[3];
            O0 += WB * B[0];
            O1 += WB * B[1];
            O2 += WB * B[2];
            O3 += WB * B[3];
        }
        if (K < N) {
            const TPixel *A = Rows[K] + X;
            const float WA = W[K];
            E0 += WA * A[0];
            E1 += WA * A[1];
            E2 += WA * A[2];
            E3 += WA * A[3];
        }
        Out[X] = E0 + O0;
        Out[X + 1] = E1 + O1;
        Out[X + 2] = E2 + O2;
        Out[X + 3] = E3 + O3;
    }
    for (; X < Count; ++X)
        Out[X] = ColumnSum(Rows, W, N, X);
}

#if defined(PLV_RESAMPLE_AVX2)
// A register of eight floats holds two pixels. In the horizontal pass they are the taps K and
// K + 1 of one output pixel, so the low half is the even sum and the high half the odd sum; a
// tap past the pixel's count has the weight 0 and adds an exact zero. In the vertical pass they
// are two neighbouring output pixels.

// The sum of one output pixel is a chain of dependent additions, so four pixels are summed side
// by side, each over as many tap pairs as the longest of them needs: the others' extra taps
// have the weight 0 and read source pixels or the zeros past the row's end (at most a stride
// of them), so they add exact zeros.
__attribute__((target("avx2"))) inline __m128 FoldPair(__m256 Sums) {
    return _mm_add_ps(_mm256_castps256_ps128(Sums), _mm256_extractf128_ps(Sums, 1));
}

__attribute__((target("avx2"))) void FilterRowAVX2(const TPixel *__restrict In,
                                                   TPixel *__restrict Out, const TAxisTaps &Taps,
                                                   const TPixel *Weights4, int OutCount) {
    const auto Source = [&](int X) {
        return reinterpret_cast<const float *>(In + Taps.First[size_t(X)]);
    };
    const auto Weights = [&](int X) {
        return reinterpret_cast<const float *>(Weights4 + size_t(X) * size_t(Taps.Stride));
    };
    int X = 0;
    for (; X + 4 <= OutCount; X += 4) {
        const float *S0 = Source(X), *S1 = Source(X + 1), *S2 = Source(X + 2), *S3 = Source(X + 3);
        const float *W0 = Weights(X), *W1 = Weights(X + 1), *W2 = Weights(X + 2),
                    *W3 = Weights(X + 3);
        const int N = std::max(std::max(Taps.Count[size_t(X)], Taps.Count[size_t(X + 1)]),
                               std::max(Taps.Count[size_t(X + 2)], Taps.Count[size_t(X + 3)]));
        __m256 A0 = _mm256_setzero_ps(), A1 = A0, A2 = A0, A3 = A0;
        for (int K = 0; K < N; K += 2) {
            A0 = _mm256_add_ps(
                A0, _mm256_mul_ps(_mm256_loadu_ps(W0 + 4 * K), _mm256_loadu_ps(S0 + 4 * K)));
            A1 = _mm256_add_ps(
                A1, _mm256_mul_ps(_mm256_loadu_ps(W1 + 4 * K), _mm256_loadu_ps(S1 + 4 * K)));
            A2 = _mm256_add_ps(
                A2, _mm256_mul_ps(_mm256_loadu_ps(W2 + 4 * K), _mm256_loadu_ps(S2 + 4 * K)));
            A3 = _mm256_add_ps(
                A3, _mm256_mul_ps(_mm256_loadu_ps(W3 + 4 * K), _mm256_loadu_ps(S3 + 4 * K)));
        }
        float *To = reinterpret_cast<float *>(Out + X);
        _mm_storeu_ps(To, FoldPair(A0));
        _mm_storeu_ps(To + 4, FoldPair(A1));
        _mm_storeu_ps(To + 8, FoldPair(A2));
        _mm_storeu_ps(To + 12, FoldPair(A3));
    }
    for (; X < OutCount; ++X) {
        const float *Src = Source(X), *W = Weights(X);
        const int N = Taps.Count[size_t(X)];
        __m256 Sums = _mm256_setzero_ps();
        for (int K = 0; K < N; K += 2)
            Sums = _mm256_add_ps(
                Sums, _mm256_mul_ps(_mm256_loadu_ps(W + 4 * K), _mm256_loadu_ps(Src + 4 * K)));
        _mm_storeu_ps(reinterpret_cast<float *>(Out + X), FoldPair(Sums));
    }
}

__attribute__((target("avx2"))) void FilterColumnsAVX2(const TPixel *const *Rows, const float *W,
                                                       int N, TPixel *__restrict Out, int Count) {
    int X = 0;
    for (; X + 8 <= Count; X += 8) {
        __m256 E0 = _mm256_setzero_ps(), E1 = E0, E2 = E0, E3 = E0, O0 = E0, O1 = E0, O2 = E0,
               O3 = E0;
        int K = 0;
        for (; K + 1 < N; K += 2) {
            const float *A = reinterpret_cast<const float *>(Rows[K] + X);
            const float *B = reinterpret_cast<const float *>(Rows[K + 1] + X);
            const __m256 WA = _mm256_set1_ps(W[K]), WB = _mm256_set1_ps(W[K + 1]);
            E0 = _mm256_add_ps(E0, _mm256_mul_ps(WA, _mm256_loadu_ps(A)));
            E1 = _mm256_add_ps(E1, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 8)));
            E2 = _mm256_add_ps(E2, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 16)));
            E3 = _mm256_add_ps(E3, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 24)));
            O0 = _mm256_add_ps(O0, _mm256_mul_ps(WB, _mm256_loadu_ps(B)));
            O1 = _mm256_add_ps(O1, _mm256_mul_ps(WB, _mm256_loadu_ps(B + 8)));
            O2 = _mm256_add_ps(O2, _mm256_mul_ps(WB, _mm256_loadu_ps(B + 16)));
            O3 = _mm256_add_ps(O3, _mm256_mul_ps(WB, _mm256_loadu_ps(B + 24)));
        }
        if (K < N) {
            const float *A = reinterpret_cast<const float *>(Rows[K] + X);
            const __m256 WA = _mm256_set1_ps(W[K]);
            E0 = _mm256_add_ps(E0, _mm256_mul_ps(WA, _mm256_loadu_ps(A)));
            E1 = _mm256_add_ps(E1, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 8)));
            E2 = _mm256_add_ps(E2, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 16)));
            E3 = _mm256_add_ps(E3, _mm256_mul_ps(WA, _mm256_loadu_ps(A + 24)));
        }
        float *To = reinterpret_cast<float *>(Out + X);
        _mm256_storeu_ps(To, _mm256_add_ps(E0, O0));
        _mm256_storeu_ps(To + 8, _mm256_add_ps(E1, O1));
        _mm256_storeu_ps(To + 16, _mm256_add_ps(E2, O2));
        _mm256_storeu_ps(To + 24, _mm256_add_ps(E3, O3));
    }
    for (; X < Count; ++X)
        Out[X] = ColumnSum(Rows, W, N, X);
}
#endif

// --- Back to straight alpha and bytes.

inline quint32 ToByte(float Value) {
    return quint32(std::clamp(Value + 0.5f, 0.0f, 255.0f));
}

void Unpremultiply(const TPixel *__restrict Sum, quint32 *__restrict To, int Count) {
    for (int X = 0; X < Count; ++X) {
        const TPixel S = Sum[X];
        // Below half a step of alpha the pixel is fully transparent.
        if (!(S[3] >= 127.5f)) {
            To[X] = 0;
            continue;
        }
        const float Inv = 255.0f / S[3];
#if defined(__SSE2__)
        // The four channels at once: the same products, rounding and clamping as ToByte.
        const __m128 Scaled = _mm_mul_ps(S, _mm_set_ps(1.0f / 255.0f, Inv, Inv, Inv));
        const __m128 Clamped =
            _mm_min_ps(_mm_max_ps(_mm_add_ps(Scaled, _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                       _mm_set1_ps(255.0f));
        const __m128i Words = _mm_cvttps_epi32(Clamped);
        const __m128i Halves = _mm_packs_epi32(Words, Words);
        const __m128i Bytes = _mm_packus_epi16(Halves, Halves);
        To[X] = quint32(_mm_cvtsi128_si32(Bytes));
#else
        To[X] = ToByte(S[3] * (1.0f / 255.0f)) << 24 | ToByte(S[2] * Inv) << 16 |
                ToByte(S[1] * Inv) << 8 | ToByte(S[0] * Inv);
#endif
    }
}

#if defined(PLV_RESAMPLE_AVX2)
// Premultiplication and its undoing two pixels per register: the same products, divisions,
// roundings and clamps per channel as the four-float code.

// Four ARGB32 words or RGBA bytes (16 bytes) as in Premultiply4.
template <bool RGBAOrder>
__attribute__((target("avx2"))) inline void Premultiply4AVX2(const uchar *From, TPixel *To) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From));
    const __m256 Alpha255 = _mm256_set_ps(255.0f, 0, 0, 0, 255.0f, 0, 0, 0);
    const __m128i Halves[2] = {Bytes, _mm_unpackhi_epi64(Bytes, Bytes)};
    for (int I = 0; I < 2; ++I) {
        __m256 P = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(Halves[I]));
        if (RGBAOrder)
            P = _mm256_permute_ps(P, _MM_SHUFFLE(3, 0, 1, 2)); // R G B A -> B G R A
        const __m256 Factor =
            _mm256_blend_ps(_mm256_permute_ps(P, _MM_SHUFFLE(3, 3, 3, 3)), Alpha255, 0x88);
        _mm256_storeu_ps(reinterpret_cast<float *>(To + 2 * I), _mm256_mul_ps(P, Factor));
    }
}

__attribute__((target("avx2"))) void PremultiplyAVX2(TLayout Layout, const uchar *__restrict From,
                                                     TPixel *__restrict To, int Count) {
    int X = 0;
    if (Layout == TLayout::ARGB32)
        for (; X + 4 <= Count; X += 4)
            Premultiply4AVX2<false>(From + 4 * X, To + X);
    else if (Layout == TLayout::RGBA8888)
        for (; X + 4 <= Count; X += 4)
            Premultiply4AVX2<true>(From + 4 * X, To + X);
    Premultiply(Layout, From + (Layout == TLayout::GreyAlpha88 ? 2 : 4) * X, To + X, Count - X);
}

// Two pixels of sums to two ARGB32 words (as Unpremultiply).
__attribute__((target("avx2"))) inline __m128i UnpremultiplyPair(__m256 S) {
    const __m256 Alpha = _mm256_permute_ps(S, _MM_SHUFFLE(3, 3, 3, 3));
    // Below half a step of alpha the pixel is fully transparent.
    const __m256 Visible = _mm256_cmp_ps(Alpha, _mm256_set1_ps(127.5f), _CMP_GE_OQ);
    const __m256 Inv = _mm256_div_ps(_mm256_set1_ps(255.0f), Alpha);
    const __m256 Factor = _mm256_blend_ps(Inv, _mm256_set1_ps(1.0f / 255.0f), 0x88);
    const __m256 Clamped =
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(S, Factor), _mm256_set1_ps(0.5f)),
                                    _mm256_setzero_ps()),
                      _mm256_set1_ps(255.0f));
    const __m256i Words =
        _mm256_and_si256(_mm256_cvttps_epi32(Clamped), _mm256_castps_si256(Visible));
    const __m128i Halves =
        _mm_packs_epi32(_mm256_castsi256_si128(Words), _mm256_extracti128_si256(Words, 1));
    return _mm_packus_epi16(Halves, Halves); // the two words in the low 8 bytes
}

__attribute__((target("avx2"))) void UnpremultiplyAVX2(const TPixel *__restrict Sum,
                                                       quint32 *__restrict To, int Count) {
    int X = 0;
    for (; X + 4 <= Count; X += 4) {
        const float *From = reinterpret_cast<const float *>(Sum + X);
        const __m128i A = UnpremultiplyPair(_mm256_loadu_ps(From));
        const __m128i B = UnpremultiplyPair(_mm256_loadu_ps(From + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(To + X), _mm_unpacklo_epi64(A, B));
    }
    Unpremultiply(Sum + X, To + X, Count - X);
}
#endif

bool UseAVX2(TInstructions With) {
    return With != TInstructions::Baseline && Supported(TInstructions::AVX2);
}

} // namespace

bool Supported(TInstructions With) {
    if (With != TInstructions::AVX2)
        return true;
#if defined(PLV_RESAMPLE_AVX2)
    // Checks the processor and that the system saves the wide registers.
    static const bool HasAVX2 = __builtin_cpu_supports("avx2");
    return HasAVX2;
#else
    return false;
#endif
}

TAxisTaps AxisTaps(int InSize, int OutSize) {
    TAxisTaps T;
    const double Scale = double(OutSize) / InSize;
    // Shrinking stretches the kernel over 1 / Scale input pixels per output pixel.
    const double Stretch = Scale < 1.0 ? 1.0 / Scale : 1.0;
    const double Support = 2.0 * Stretch;
    T.Stride = int(std::ceil(2.0 * Support)) + 3;
    T.First.resize(size_t(OutSize));
    T.Count.resize(size_t(OutSize));
    T.Weights.assign(size_t(OutSize) * size_t(T.Stride), 0.0f);
    std::vector<double> W(size_t(T.Stride));
    for (int I = 0; I < OutSize; ++I) {
        const double Centre = (I + 0.5) / Scale; // in input coordinates, pixel N covers N..N+1
        const int Lo = int(std::floor(Centre - Support)), Hi = int(std::ceil(Centre + Support));
        // Taps beyond the edges fold onto the edge pixels.
        const int First = std::clamp(Lo, 0, InSize - 1), Last = std::clamp(Hi, 0, InSize - 1);
        std::fill(W.begin(), W.end(), 0.0);
        double Total = 0;
        for (int N = Lo; N <= Hi; ++N) {
            const double V = CatmullRom((N + 0.5 - Centre) / Stretch);
            W[size_t(std::clamp(N, 0, InSize - 1) - First)] += V;
            Total += V;
        }
        T.First[size_t(I)] = First;
        T.Count[size_t(I)] = Last - First + 1;
        for (int K = 0; K <= Last - First; ++K)
            T.Weights[size_t(I) * size_t(T.Stride) + size_t(K)] = float(W[size_t(K)] / Total);
    }
    return T;
}

bool Cubic(const TSource &Source, int Width, int Height, const TSink &Sink, TInstructions With) {
    const int InWidth = Source.Width;
    if (InWidth < 1 || Source.Height < 1 || Width < 1 || Height < 1 || !Source.Row)
        return false;
    const TAxisTaps H = AxisTaps(InWidth, Width), V = AxisTaps(Source.Height, Height);
    // A tap count is always below the stride, so the AVX2 pass's last pair of taps stays within
    // a pixel's weights; past the last source pixel the row holds a stride of zeros for the
    // taps it reads beyond a pixel's count.
    std::vector<TPixel> Weights4(H.Weights.size());
    for (size_t I = 0; I < Weights4.size(); ++I)
        Weights4[I] = TPixel{H.Weights[I], H.Weights[I], H.Weights[I], H.Weights[I]};
    const bool Wide = UseAVX2(With);
    // The horizontally filtered source rows an output row needs, kept in a ring: the windows
    // of successive output rows only move down, and none is longer than the ring.
    const int RingRows = V.Stride;
    std::vector<TPixel> Ring(size_t(RingRows) * size_t(Width));
    std::vector<int> RowInSlot(size_t(RingRows), -1);
    std::vector<TPixel> Line(size_t(InWidth) + size_t(H.Stride) + 1, TPixel{0, 0, 0, 0});
    std::vector<TPixel> Sum(static_cast<size_t>(Width));
    std::vector<quint32> Result(static_cast<size_t>(Width));
    std::vector<const TPixel *> Rows(size_t(RingRows), nullptr);
    for (int Y = 0; Y < Height; ++Y) {
        const int First = V.First[size_t(Y)], Count = V.Count[size_t(Y)];
        for (int K = 0; K < Count; ++K) {
            const int Row = First + K;
            TPixel *Slot = Ring.data() + size_t(Row % RingRows) * size_t(Width);
            if (RowInSlot[size_t(Row % RingRows)] != Row) {
                const uchar *Pixels = Source.Row(Row);
                if (!Pixels)
                    return false;
#if defined(PLV_RESAMPLE_AVX2)
                if (Wide) {
                    PremultiplyAVX2(Source.Layout, Pixels, Line.data(), InWidth);
                    FilterRowAVX2(Line.data(), Slot, H, Weights4.data(), Width);
                } else
#endif
                {
                    Premultiply(Source.Layout, Pixels, Line.data(), InWidth);
                    FilterRowBaseline(Line.data(), Slot, H, Weights4.data(), Width);
                }
                RowInSlot[size_t(Row % RingRows)] = Row;
            }
            Rows[size_t(K)] = Slot;
        }
        const float *W = V.Weights.data() + size_t(Y) * size_t(V.Stride);
#if defined(PLV_RESAMPLE_AVX2)
        if (Wide) {
            FilterColumnsAVX2(Rows.data(), W, Count, Sum.data(), Width);
            UnpremultiplyAVX2(Sum.data(), Result.data(), Width);
        } else
#endif
        {
            FilterColumnsBaseline(Rows.data(), W, Count, Sum.data(), Width);
            Unpremultiply(Sum.data(), Result.data(), Width);
        }
        Sink(Y, Result.data());
    }
    return true;
}

QImage Cubic(const QImage &Source, int Width, int Height, TInstructions With) {
    const QImage In = Source.convertToFormat(QImage::Format_ARGB32);
    if (In.isNull() || Width < 1 || Height < 1)
        return {};
    QImage Out(Width, Height, QImage::Format_ARGB32);
    if (Out.isNull())
        return {};
    const TSource Rows{In.width(), In.height(), TLayout::ARGB32,
                       [&In](int Y) { return In.constScanLine(Y); }};
    const bool Done = Cubic(
        Rows, Width, Height,
        [&Out](int Y, const quint32 *Pixels) {
            std::memcpy(Out.scanLine(Y), Pixels, size_t(Out.width()) * 4);
        },
        With);
    return Done ? Out : QImage();
}

} // namespace Resample

namespace PictureKernels {

QImage ResampleCubic(const QImage &Source, int Width, int Height) {
    return Resample::Cubic(Source, Width, Height);
}

} // namespace PictureKernels
