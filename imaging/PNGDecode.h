#pragma once
// A fast decoder for the PNG pictures the device chain reads most: 8-bit RGBA (colour type 6) and
// 8-bit grey with alpha (colour type 4), not interlaced. The image data is inflated in one call
// with libdeflate and unfiltered here, several times quicker than the general decoder. Anything
// else (other colour types or depths, interlacing, a damaged chunk or stream) is declined, and
// the caller decodes those bytes with QImage as before, so its errors stay the same.
//
//   QImage Picture;
//   if (!PNGDecode::DecodeRGBA(Bytes, Picture))
//       Picture = QImage::fromData(Bytes, "PNG");
//
// The pixels are exactly those QImage gives for the same file, in QImage::Format_ARGB32.
#include "imaging/ScratchMemory.h"

#include <QByteArray>
#include <QImage>
#include <vector>

namespace PNGDecode {

// The rows of a picture this decoder handles, unfiltered one at a time as they are asked for, so
// that a consumer reading from the top down (the resampler) needs no whole decoded picture. The
// image data is checked and inflated by Open; nothing can fail after that.
//
//   PNGDecode::TRowReader Reader;
//   if (Reader.Open(Bytes))
//       for (int Y = 0; Y < Reader.Height(); ++Y)
//           Use(Reader.Row(Y)); // R, G, B, A bytes (or grey, alpha when GreyAlpha())
class TRowReader {
public:
    // True when the bytes are a well-formed PNG of a kind this decoder handles.
    bool Open(const QByteArray &Bytes);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Two bytes per pixel, grey and alpha; otherwise four, red, green, blue and alpha.
    bool GreyAlpha() const { return FBpp == 2; }
    // Row Y of an opened picture. The rows above it are unfiltered first if they have not been;
    // rows already unfiltered can be read again.
    const uchar *Row(int Y);

private:
    PictureMemory::TScratch FStream, FRaw; // the joined image data, then the inflated rows
    std::vector<uchar> FZeros;             // the row above the first
    int FWidth = 0, FHeight = 0, FBpp = 0;
    size_t FRowBytes = 0;
    int FReady = 0; // rows unfiltered so far
};

// True with Picture set when the bytes are a well-formed PNG of a kind this decoder handles.
bool DecodeRGBA(const QByteArray &Bytes, QImage &Picture);

// Decodes with DecodeRGBA when it can, else with QImage; a null image when neither can.
QImage Decode(const QByteArray &Bytes);

} // namespace PNGDecode
