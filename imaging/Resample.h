#pragma once
// High-quality picture resampling for the device picture chain: a separable Catmull-Rom cubic
// whose support widens with the scale when shrinking (so it smooths instead of aliasing), run on
// premultiplied alpha so that transparent pixels do not bleed their colour, in single-precision
// SIMD arithmetic over a ring of filtered rows (memory grows with the width, not the picture).
//
//   const QImage Out = Resample::Cubic(In, 490, 384); // any format in, Format_ARGB32 out
//
// Sample positions use half-pixel centres, the edges are clamped and each output pixel's weights
// sum to one. A result pixel whose alpha rounds to 0 is 0x00000000 (its colour is invisible).
//
// The source rows can also come one at a time from a decoder and the result rows go to a sink,
// so that a picture on its way from a file to a device never exists whole in memory:
//
//   Resample::Cubic({W, H, Resample::TLayout::RGBA8888, [&](int Y) { return Reader.Row(Y); }},
//                   490, 384, [&](int Y, const quint32 *Row) { ... });
//
// The wider vector units of newer processors are used when the processor has them; every
// instruction set gives the same bytes, as each pixel's sums are formed in the same order.
#include <QImage>
#include <functional>
#include <vector>

namespace Resample {

// The taps of one axis: output index I reads Count[I] inputs from First[I] on, with the weights
// Weights[I * Stride + K] (zero past Count[I]).
struct TAxisTaps {
    std::vector<int> First, Count;
    std::vector<float> Weights;
    int Stride = 0;
};
TAxisTaps AxisTaps(int InSize, int OutSize);

// Byte layouts of source rows.
enum class TLayout {
    ARGB32,     // QImage::Format_ARGB32: one 0xAARRGGBB word per pixel
    RGBA8888,   // bytes R, G, B, A (an 8-bit RGBA PNG row)
    GreyAlpha88 // bytes grey, alpha (an 8-bit grey + alpha PNG row)
};

// Row(Y) gives the Width pixels of row Y, or nullptr when it cannot (the resampling then fails).
// Each row is asked for at most once, from the top down.
struct TSource {
    int Width = 0, Height = 0;
    TLayout Layout = TLayout::ARGB32;
    std::function<const uchar *(int Y)> Row;
};
// Receives each result row, top to bottom, as Width straight-alpha ARGB32 words.
using TSink = std::function<void(int Y, const quint32 *Pixels)>;

// The instruction sets the resampler runs on; Best is the widest the processor has.
enum class TInstructions { Best, Baseline, AVX2 };
bool Supported(TInstructions With);

// False when a size is not positive or a source row is missing.
bool Cubic(const TSource &Source, int Width, int Height, const TSink &Sink,
           TInstructions With = TInstructions::Best);
// An empty image when the size is not positive or the memory cannot be had.
QImage Cubic(const QImage &Source, int Width, int Height, TInstructions With = TInstructions::Best);

} // namespace Resample
