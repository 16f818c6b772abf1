#include "lantern/Preview.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "imaging/PictureOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUuid>
#include <algorithm>

namespace {

// The PI code of a row's NAME: the list's code, or the stop's own number.
QString PICode(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared) {
    NameCleared = false;
    if (Name.isEmpty())
        return TwoDigits(Idx);
    QString Code;
    if (Names.Find(Name, Code) && IsValidFileName(Code))
        return Code;
    NameCleared = true;
    return TwoDigits(Idx);
}

} // namespace

QString PIPromptFile(int Idx, const QString &Name, const TPINames &Names, bool &NameCleared) {
    return FloorPromptsDir + QLatin1Char('/') + PICode(Idx, Name, Names, NameCleared) +
           QStringLiteral(".WAV");
}

QString PIPictureSource(int Idx, const QString &Name, const TPINames &Names, int Direction,
                        bool &NameCleared) {
    NameCleared = false;
    const QString Base = Name.compare(QStringLiteral("BLANK"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("00")
                             : PICode(Idx, Name, Names, NameCleared);
    static const char *const Suffix[] = {"_D.PNG", "_U.PNG", "_B.PNG"};
    return FloorsSrcDir + QLatin1Char('/') + Base +
           QLatin1String(Suffix[std::clamp(Direction, 0, 2)]);
}

QString AdPictureSource(const QString &Name, int Idx) {
    QString Base;
    bool Custom = false;
    AdSource(Name, Idx, Base, Custom);
    return Base + QStringLiteral(".PNG");
}

QString LogoPictureSource(const QString &CurPath) {
    const QString Own = CurPath + QStringLiteral("/I001.PNG");
    return QFileInfo(Own).isFile() ? Own : CustomDir + QStringLiteral("/SITE/I001.PNG");
}

QImage CardAreaPicture(const QString &Source, QSize CardSize, bool Unchanged, QString &Reason) {
    if (!QFileInfo(Source).isFile()) {
        Reason = QStringLiteral("The Source does NOT exist!");
        return {};
    }
    if (Unchanged) {
        // The 10-inch TQN takes its library pictures as they are.
        QImage Picture(Source);
        if (Picture.isNull())
            Reason = QStringLiteral("The picture cannot be read!");
        return Picture;
    }
    // The same resize card preparation runs, into a scratch file of this preview.
    QDir().mkpath(TempDir);
    const QString Temp = TempDir + QStringLiteral("/Preview-") +
                         QUuid::createUuid().toString(QUuid::Id128).left(8) +
                         QStringLiteral(".PNG");
    int W = 0, H = 0;
    QImage Picture;
    if (ResizePNG(Source, Temp, CardSize.width(), CardSize.height(), W, H, Reason))
        Picture.load(Temp);
    QFile::remove(Temp);
    return Picture;
}

namespace {

void DrawArea(QPainter &Painter, const QRect &Area, const QString &Source, QSize CardSize,
              bool Unchanged, const QString &Title, QStringList &Errors) {
    if (Source.isEmpty())
        return;
    QString Reason;
    const QImage Picture = CardAreaPicture(Source, CardSize, Unchanged, Reason);
    if (Picture.isNull()) {
        Errors << Title + QStringLiteral(" file Error\r\n") + Reason;
        return;
    }
    Painter.drawImage(Area,
                      Picture.scaled(Area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

TPreview ComposePreview(const TCardContext &C, const TPreviewParts &Parts) {
    TPreview P;
    P.Screen = QImage(PreviewWidth, PreviewHeight, QImage::Format_ARGB32_Premultiplied);
    P.Screen.fill(Qt::black);
    QPainter Painter(&P.Screen);
    const QImage Glow(BackgroundsDir +
                      QStringLiteral("/%1.PNG").arg(std::clamp(Parts.GlowIndex, 0, 15)));
    if (!Glow.isNull())
        Painter.drawImage(QRect(0, 0, PreviewWidth, PreviewHeight), Glow);
    const TPictureSizes Card = C.Sizes();
    const int AdHeight = C.Clock ? 350 : 384;
    DrawArea(Painter, QRect(0, 0, 150, 116), Parts.Logo, Card.Logo, C.Use10, QStringLiteral("Logo"),
             P.Errors);
    DrawArea(Painter, QRect(0, 116, 150, 268), Parts.PI, Card.PI, C.Use10, QStringLiteral("PI"),
             P.Errors);
    DrawArea(Painter, QRect(150, 0, 490, AdHeight), Parts.Ad, Card.Ad, C.Use10,
             QStringLiteral("Ad"), P.Errors);
    if (C.Clock) {
        // The clock strip: the device's own date/time background where the library has it.
        const QRect Strip(150, 350, 490, 34);
        const QImage Clock(DateTimeSrcDir + QStringLiteral("/I017.PNG"));
        if (Clock.isNull())
            Painter.fillRect(Strip, QColor(32, 32, 32));
        else
            Painter.drawImage(Strip, Clock);
    }
    Painter.end();
    return P;
}
