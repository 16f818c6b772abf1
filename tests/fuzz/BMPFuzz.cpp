// BMP headers and pixels: decoded from memory, then turned to 24 bits and rotated as the card
// pictures are.
#include "imaging/Bitmap.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QByteArray Bytes = Fuzz::Bytes(Data, Size);
    BMPPixelBits(Bytes);
    TBitmap Bitmap, Rotated;
    QString Message;
    if (!DecodeBMP(Bytes, QStringLiteral("in.bmp"), Bitmap, Message))
        return 0;
    QImage Out;
    To24Bit(Bitmap, Out, Message);
    if (Bitmap.Image.width() * qint64(Bitmap.Image.height()) <= 1 << 16)
        RotateBitmap(Size % 4, &Bitmap, Rotated, Message);
    return 0;
}
