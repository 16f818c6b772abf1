#pragma once
// The SZZ pixel kernels: 24-bit colour (0xFFRRGGBB words, the layout of QImage::Format_RGB32)
// to and from little-endian RGB565 words.
//   encode: red >> 3 << 11 | green >> 2 << 5 | blue >> 3
//   decode: each channel's top bits repeated into the low bits (r5 << 3 | r5 >> 2 ...)
#include <QtGlobal>

namespace SZZPixels {

// Converts Count pixels into Count little-endian words at Out; returns how many of the words are
// not black. A dark pixel that packs to the word 0 is black on the device, so it is not counted:
// the count is the same one Decode gives for the file.
int Encode(const quint32 *In, uchar *Out, int Count);
// Converts Count little-endian words at In into pixels; returns how many are not black.
int Decode(const uchar *In, quint32 *Out, int Count);

inline quint16 ToRGB565(quint32 Pixel) {
    return quint16(((Pixel >> 8) & 0xF800) | ((Pixel >> 5) & 0x07E0) | ((Pixel >> 3) & 0x001F));
}
inline quint32 FromRGB565(quint16 Word) {
    const quint32 R = Word >> 11, G = (Word >> 5) & 0x3F, B = Word & 0x1F;
    return 0xFF000000u | ((R << 3 | R >> 2) << 16) | ((G << 2 | G >> 4) << 8) | (B << 3 | B >> 2);
}

} // namespace SZZPixels
