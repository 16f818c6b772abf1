// SZZ device bitmaps: a file turned into a BMP, with the mirror and rotation codes taken from the
// first byte.
#include "imaging/SZZ.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    if (Size < 1)
        return 0;
    const QString Source =
        Fuzz::WriteInput(QStringLiteral("in.szz"), Fuzz::Bytes(Data + 1, Size - 1));
    TSZZResult Result;
    QString Message;
    SZZToBMP(Source, Fuzz::ScratchDir() + QStringLiteral("/out.bmp"), Data[0] & 3,
             (Data[0] >> 2) & 7, Result, Message);
    return 0;
}
