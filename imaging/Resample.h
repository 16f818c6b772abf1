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
#include <QImage>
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

// An empty image when the size is not positive or the memory cannot be had.
QImage Cubic(const QImage &Source, int Width, int Height);

} // namespace Resample
