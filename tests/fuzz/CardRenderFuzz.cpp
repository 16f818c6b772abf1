// The card viewer's reader: one file of a small card replaced by the input (the first byte
// chooses which), then the card is opened as the viewer opens it and every picture read back.
#include "imaging/CardPicture.h"
#include "tests/fuzz/FuzzSupport.h"
#include "viewer/CardView.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    if (Size < 1)
        return 0;
    static const char *const Files[] = {
        "SETUP.CFG", "VIDEO.FLR/L001.SZZ", "VIDEO.ADS/C001.SZZ", "VIDEO.3DT/3M12.SZZ",
        "CROSS.DAT", "PIS/M201.SZZ",       "VIDEO.FLR/L101.PNG", "PROMPTS.FLR/F001.WAV"};
    const QString Card = Fuzz::ScratchDir() + QStringLiteral("/card");
    QDir(Card).removeRecursively();
    const QString Name = QLatin1String(Files[Data[0] % std::size(Files)]);
    const QString Path = Card + QLatin1Char('/') + Name;
    QDir().mkpath(QFileInfo(Path).path());
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        return 0;
    File.write(Fuzz::Bytes(Data + 1, Size - 1));
    File.close();

    TCardView View;
    View.Open(Card);
    Fuzz::Check(!View.Screens.isEmpty() || View.Kind == TCardKind::Refuge,
                "a card always has a screen that says what it lacks");
    const CardPicture::TRead Read = CardPicture::Read(Card, Name);
    Fuzz::Check((Read.State == CardPicture::Good) == !Read.Picture.isNull(),
                "a picture is given exactly when the file is good");
    QString Reason;
    CardPicture::DecodeSZZ(Fuzz::Bytes(Data + 1, Size - 1), Reason);
    return 0;
}
