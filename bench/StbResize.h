#pragma once
// The stb_image_resize Catmull-Rom resampler with alpha weighting, for comparison benchmarks.
#include <QImage>

QImage StbResampleCubic(const QImage &Source, int Width, int Height);
