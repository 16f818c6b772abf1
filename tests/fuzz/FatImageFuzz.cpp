// A FAT card image read straight from its file: any bytes are opened, walked and read without a
// read outside the file or an endless chain, and what is listed can be read or is refused.
#include "media/FatImage.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QString Path = Fuzz::WriteInput(QStringLiteral("card.img"), Fuzz::Bytes(Data, Size));
    TFatImage Image;
    QString ErrStr;
    if (!Image.Open(Path, ErrStr))
        return 0;
    for (const TFatImage::TFile &F : Image.Files()) {
        qint64 Got = 0;
        if (Image.Read(F, [&Got](const char *, qint64 Piece) { Got += Piece; }, ErrStr))
            Fuzz::Check(Got == F.Size, "a file read whole has its size");
    }
    return 0;
}
