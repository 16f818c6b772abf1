// The cubic resampler. Compiled with -O3: the inner loops are four-float vector operations
// (GCC/Clang vector extensions) that map onto one SSE/NEON register each.
#include "imaging/Resample.h"

#include "imaging/PictureOps.h"

#include <algorithm>
#include <cmath>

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

void Premultiply(const quint32 *__restrict From, TPixel *__restrict To, int Count) {
    for (int X = 0; X < Count; ++X) {
        const quint32 P = From[X];
        const float A = float(P >> 24);
        To[X] = TPixel{float(P & 0xFF) * A, float((P >> 8) & 0xFF) * A, float((P >> 16) & 0xFF) * A,
                       A * 255.0f};
    }
}

// Sums with two accumulators, even and odd taps, so that the additions do not wait on each
// other.
void FilterRow(const TPixel *__restrict In, TPixel *__restrict Out, const TAxisTaps &Taps,
               int OutCount) {
    const float *Weights = Taps.Weights.data();
    for (int X = 0; X < OutCount; ++X) {
        const TPixel *Src = In + Taps.First[size_t(X)];
        const float *W = Weights + size_t(X) * size_t(Taps.Stride);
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

// Out[X] = the weighted sum of Rows[K][X]; the sums stay in registers.
void FilterColumns(const TPixel *const *Rows, const float *W, int N, TPixel *__restrict Out,
                   int Count) {
    for (int X = 0; X < Count; ++X) {
        TPixel Even = {0, 0, 0, 0}, Odd = {0, 0, 0, 0};
        int K = 0;
        for (; K + 1 < N; K += 2) {
            Even += W[K] * Rows[K][X];
            Odd += W[K + 1] * Rows[K + 1][X];
        }
        if (K < N)
            Even += W[K] * Rows[K][X];
        Out[X] = Even + Odd;
    }
}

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
        To[X] = ToByte(S[3] * (1.0f / 255.0f)) << 24 | ToByte(S[2] * Inv) << 16 |
                ToByte(S[1] * Inv) << 8 | ToByte(S[0] * Inv);
    }
}

} // namespace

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

QImage Cubic(const QImage &Source, int Width, int Height) {
    const QImage In = Source.convertToFormat(QImage::Format_ARGB32);
    if (In.isNull() || Width < 1 || Height < 1)
        return {};
    QImage Out(Width, Height, QImage::Format_ARGB32);
    if (Out.isNull())
        return {};
    const TAxisTaps H = AxisTaps(In.width(), Width), V = AxisTaps(In.height(), Height);
    // The horizontally filtered source rows an output row needs, kept in a ring: the windows
    // of successive output rows only move down, and none is longer than the ring.
    const int RingRows = V.Stride;
    std::vector<TPixel> Ring(size_t(RingRows) * size_t(Width));
    std::vector<int> RowInSlot(size_t(RingRows), -1);
    std::vector<TPixel> Line(size_t(In.width()));
    std::vector<TPixel> Sum(static_cast<size_t>(Width));
    std::vector<const TPixel *> Rows(size_t(RingRows), nullptr);
    for (int Y = 0; Y < Height; ++Y) {
        const int First = V.First[size_t(Y)], Count = V.Count[size_t(Y)];
        for (int K = 0; K < Count; ++K) {
            const int Row = First + K;
            TPixel *Slot = Ring.data() + size_t(Row % RingRows) * size_t(Width);
            if (RowInSlot[size_t(Row % RingRows)] != Row) {
                Premultiply(reinterpret_cast<const quint32 *>(In.constScanLine(Row)), Line.data(),
                            In.width());
                FilterRow(Line.data(), Slot, H, Width);
                RowInSlot[size_t(Row % RingRows)] = Row;
            }
            Rows[size_t(K)] = Slot;
        }
        FilterColumns(Rows.data(), V.Weights.data() + size_t(Y) * size_t(V.Stride), Count,
                      Sum.data(), Width);
        Unpremultiply(Sum.data(), reinterpret_cast<quint32 *>(Out.scanLine(Y)), Width);
    }
    return Out;
}

} // namespace Resample

namespace PictureKernels {

QImage ResampleCubic(const QImage &Source, int Width, int Height) {
    return Resample::Cubic(Source, Width, Height);
}

} // namespace PictureKernels
