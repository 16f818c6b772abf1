/*
 * Turns a card folder into pictures for a viewer: two records are read from it, image names are
 * worked out from them, and an image is drawn at the panel's size. Read comes first, because the
 * other methods work from the Root, Setup and Cross it fills. StopFile and SystemFiles only build
 * names; Render opens the image and turns a failure into a marker and a problem line, so the
 * caller gets a picture either way.
 */
#include "gpi/GPIScreens.h"

#include <QFile>
#include <QPainter>
#include <algorithm>

namespace {

// Reads a record file of exactly its record's size; false with the problem otherwise.
template <typename TRecord>
bool ReadRecord(const QString &Root, const QString &Name, TRecord &Record, QStringList &Problems) {
    const QString Path = CardPicture::FindCardFile(Root, Name);
    if (Path.isEmpty()) {
        Problems << Name + QStringLiteral(" is missing");
        return false;
    }
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly) || File.size() != qint64(sizeof(TRecord)) ||
        !GPI::FromBytes(File.readAll(), Record)) {
        Problems << QStringLiteral("%1 is damaged: %2 bytes where the record takes %3")
                        .arg(Name)
                        .arg(File.size())
                        .arg(sizeof(TRecord));
        return false;
    }
    return true;
}

} // namespace

void TGPICardScreens::Read(const QString &CardRoot) {
    Root = CardRoot;
    Problems.clear();
    // Cleared first so that nothing of an earlier card stays. With the cross record missing, the
    // zero codes give each stop its own number.
    Setup = {};
    Cross = {};
    SetupGood = ReadRecord(Root, GPI::SetupFile, Setup, Problems);
    if (!SetupGood)
        Setup.SU_Flags1 = GPI::DefaultFlags;
    CrossGood = ReadRecord(Root, GPI::CrossFile, Cross, Problems);
    Stops.clear();
    for (int Stop = 1; Stop <= 50; ++Stop)
        Stops << Stop;
}

QSize TGPICardScreens::ScreenSize() const {
    const QSize Wide = GPI::IsKP73(Setup) ? QSize(800, 480) : QSize(480, 272);
    return GPI::IsHorizontal(Setup) ? Wide : Wide.transposed();
}

QString TGPICardScreens::StopFile(int Stop, int Direction) const {
    // Only the table index is clamped. A code in none of the ranges below, such as 0, keeps letter
    // M and the stop's own number.
    const int Code = Cross.Data[std::clamp(Stop, 1, 99) - 1];
    QChar Letter = QLatin1Char('M');
    int Number = Stop;
    if (Code >= 1 && Code <= 50) {
        Number = Code;
    } else if (Code > GPI::CodeExtraBase && Code < GPI::CodeBlank) {
        Letter = QLatin1Char('X');
        Number = Code - GPI::CodeExtraBase;
    } else if (Code == GPI::CodeBlank) {
        Number = 0;
    }
    // Arrow 2 is the picture without an arrow. Stop 5 with code 0 going up gives PIS/M105.SZZ with
    // travel arrows on, PIS/M205.SZZ with them off.
    const int Arrow = (Setup.SU_Flags1 & GPI::TravelArrows) ? std::clamp(Direction, 0, 2) : 2;
    return QStringLiteral("PIS/%1%2%3.SZZ")
        .arg(Letter)
        .arg(Arrow)
        .arg(Number, 2, 10, QLatin1Char('0'));
}

QStringList TGPICardScreens::SystemFiles() const {
    QStringList Files{QStringLiteral("JNCM.SZZ")};
    for (const char *Screen : {"JFSR", "JINS", "JOOS", "JEMS"})
        Files << QLatin1String(Screen) + QStringLiteral("/M200.SZZ");
    if (Setup.SU_Flags1 & GPI::ShowLanding)
        Files << QStringLiteral("JLND/M200.SZZ");
    return Files;
}

QImage TGPICardScreens::Render(const QString &File, QStringList &Files,
                               QStringList &ScreenProblems) const {
    // Listed before the read, so a missing file is named too.
    Files << File;
    const CardPicture::TRead Read = CardPicture::Read(Root, File);
    QImage Screen(ScreenSize(), QImage::Format_RGB32);
    Screen.fill(Qt::black);
    QPainter Painter(&Screen);
    if (Read.State == CardPicture::Good) {
        Painter.drawImage(Screen.rect(),
                          Read.Picture.size() == Screen.size()
                              ? Read.Picture
                              : Read.Picture.scaled(Screen.size(), Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
    } else {
        ScreenProblems << CardPicture::ProblemText(File, Read);
        CardPicture::DrawMarker(Painter, Screen.rect(), File, Read.State);
    }
    // Without a good settings record the size rests on default flags, so a strip across the top
    // marks the picture.
    if (!SetupGood) {
        Files << GPI::SetupFile;
        CardPicture::DrawMarker(Painter, QRect(0, 0, Screen.width(), 40),
                                GPI::SetupFile + QStringLiteral(" (settings record)"),
                                CardPicture::Damaged);
    }
    return Screen;
}
