// The stb resampler the device picture chain used before its own, kept as the yardstick of
// the resampler benchmark.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include "bench/StbResize.h"

#include <stb/stb_image_resize.h>

QImage StbResampleCubic(const QImage &Source, int Width, int Height) {
    const QImage In = Source.convertToFormat(QImage::Format_ARGB32);
    QImage Out(Width, Height, QImage::Format_ARGB32);
    if (In.isNull() || Out.isNull())
        return {};
    // Format_ARGB32 keeps its alpha in the word's top byte: the last byte in memory on a
    // little-endian machine, the first on a big-endian one.
    const int AlphaChannel = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;
    // Catmull-Rom is the interpolating bicubic; without STBIR_FLAG_ALPHA_PREMULTIPLIED the
    // colour is weighted by alpha while filtering, so transparent pixels do not bleed. Values
    // are filtered as stored (no gamma conversion), and sample positions use half-pixel centres.
    const int Ok = stbir_resize_uint8_generic(
        In.constBits(), In.width(), In.height(), int(In.bytesPerLine()), Out.bits(), Width, Height,
        int(Out.bytesPerLine()), 4, AlphaChannel, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
        STBIR_COLORSPACE_LINEAR, nullptr);
    return Ok ? Out : QImage();
}
