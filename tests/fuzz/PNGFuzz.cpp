// PNG headers on the resize path: the first two bytes choose the asked size (-1 keeps the
// proportions, 0 asks for a copy), the rest is the file.
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    if (Size < 2)
        return 0;
    const int Width = int(Data[0] % 66) - 1, Height = int(Data[1] % 66) - 1;
    const QString Source =
        Fuzz::WriteInput(QStringLiteral("in.png"), Fuzz::Bytes(Data + 2, Size - 2));
    int FinalWidth = 0, FinalHeight = 0;
    QString Message;
    if (ResizePNG(Source, Fuzz::ScratchDir() + QStringLiteral("/out.png"), Width, Height,
                  FinalWidth, FinalHeight, Message))
        Fuzz::Check(FinalWidth > 0 && FinalHeight > 0, "a resized picture has a size");
    TSZZResult Result;
    PNGToSZZ(Source, Fuzz::ScratchDir() + QStringLiteral("/out.szz"), Width, Height, 0x000000,
             Result, Message);
    return 0;
}
