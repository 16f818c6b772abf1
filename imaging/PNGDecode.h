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
#include <QByteArray>
#include <QImage>

namespace PNGDecode {

// True with Picture set when the bytes are a well-formed PNG of a kind this decoder handles.
bool DecodeRGBA(const QByteArray &Bytes, QImage &Picture);

// Decodes with DecodeRGBA when it can, else with QImage; a null image when neither can.
QImage Decode(const QByteArray &Bytes);

} // namespace PNGDecode

namespace PictureMemory {
// Makes the allocator keep freed picture-sized blocks for reuse instead of returning them to
// the system (called once by the decoder; harmless to call again).
bool KeepFreedMemory();
} // namespace PictureMemory
