/*
 * Finds a picture file below a card root, reads it and turns it into an RGB32 image, or explains
 * why that failed. Read drives the work: FindCardFile resolves the name, a size check bounds what
 * is loaded, and the extension picks the SZZ or the PNG decoder. Its result carries a state and a
 * reason, from which ProblemText builds a line of text, while DrawMarker paints the state and a
 * file name where the picture would have been.
 */
#include "imaging/CardPicture.h"

#include "imaging/SZZ.h"
#include "imaging/SZZPixels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

namespace CardPicture {

QImage DecodeSZZ(const QByteArray &Bytes, QString &Reason) {
    // The width and height are read straight from the buffer below, so the header must be there in
    // full.
    if (Bytes.size() < SZZ::HeaderSize) {
        Reason = QStringLiteral("the file is shorter than its header");
        return {};
    }
    const auto *Data = reinterpret_cast<const uchar *>(Bytes.constData());
    const int W = qFromLittleEndian<quint16>(Data);
    const int H = qFromLittleEndian<quint16>(Data + 2);
    if (W == 0 || H == 0 || W > SZZ::MaxWidth) {
        Reason = QStringLiteral("the header names a picture of %1 x %2 pixels").arg(W).arg(H);
        return {};
    }
    // The product is taken in 64 bits, at two bytes per pixel: a 490 x 384 picture needs 376320
    // bytes after the header. Requiring the exact size keeps the row loop inside the buffer.
    const qint64 Expected = SZZ::HeaderSize + 2 * qint64(W) * H;
    if (Bytes.size() != Expected) {
        Reason = QStringLiteral("%1 bytes where a %2 x %3 picture takes %4")
                     .arg(Bytes.size())
                     .arg(W)
                     .arg(H)
                     .arg(Expected);
        return {};
    }
    QImage Picture(W, H, QImage::Format_RGB32);
    if (Picture.isNull()) {
        Reason = QStringLiteral("no memory for a %1 x %2 picture").arg(W).arg(H);
        return {};
    }
    // Source rows follow each other without padding, whereas the image's rows are looked up
    // through scanLine.
    const uchar *Row = Data + SZZ::HeaderSize;
    for (int Y = 0; Y < H; ++Y, Row += 2 * W)
        SZZPixels::Decode(Row, reinterpret_cast<quint32 *>(Picture.scanLine(Y)), W);
    return Picture;
}

// Builds the path one level at a time with the names as they are on disk, so "VIDEO.FLR" also
// finds a folder called "Video.flr". Empty parts are skipped, which keeps a leading slash below
// Root.
QString FindCardFile(const QString &Root, const QString &Relative) {
    QString Path = Root;
    const QStringList Parts = Relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &Part : Parts) {
        // Names from outside are used only as plain names of one folder level.
        if (Part == QLatin1String("..") || Part == QLatin1String("."))
            return {};
        const QString Exact = Path + QLatin1Char('/') + Part;
        // An exact match saves listing the folder, and wins over a name that differs only in case.
        if (QFileInfo::exists(Exact)) {
            Path = Exact;
            continue;
        }
        QString Found;
        const QStringList Names =
            QDir(Path).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &Name : Names)
            if (Name.compare(Part, Qt::CaseInsensitive) == 0) {
                Found = Name;
                break;
            }
        if (Found.isEmpty())
            return {};
        Path += QLatin1Char('/') + Found;
    }
    // Without this check, a Relative with no parts would return Root itself.
    return Parts.isEmpty() ? QString() : Path;
}

TRead Read(const QString &Root, const QString &Relative) {
    TRead R;
    const QString Path = FindCardFile(Root, Relative);
    if (Path.isEmpty()) {
        R.Reason = QStringLiteral("missing");
        return R;
    }
    QFile File(Path);
    // A picture file is never larger than the widest, highest SZZ; anything bigger is not one.
    constexpr qint64 Largest = SZZ::HeaderSize + 2LL * SZZ::MaxWidth * SZZ::MaxHeight;
    // The size is tested before readAll so that an oversized file is never loaded into memory.
    if (!File.open(QIODevice::ReadOnly) || File.size() > Largest) {
        R.State = Damaged;
        R.Reason = File.size() > Largest ? QStringLiteral("the file is too large for a picture")
                                         : File.errorString();
        return R;
    }
    const QByteArray Bytes = File.readAll();
    // From here the file counts as damaged until a decoder delivers a picture.
    R.State = Damaged;
    if (Relative.endsWith(QStringLiteral(".SZZ"), Qt::CaseInsensitive)) {
        R.Picture = DecodeSZZ(Bytes, R.Reason);
    } else {
        QImage Picture;
        if (Picture.loadFromData(Bytes, "PNG"))
            R.Picture = Picture.convertToFormat(QImage::Format_RGB32);
        else
            R.Reason = QStringLiteral("not a readable PNG picture");
    }
    if (!R.Picture.isNull()) {
        R.State = Good;
        R.Reason.clear();
    }
    return R;
}

// Meant for reads that failed: any state but Missing, even Good, is worded as damaged.
QString ProblemText(const QString &Relative, const TRead &Read) {
    return Read.State == Missing ? Relative + QStringLiteral(" is missing")
                                 : Relative + QStringLiteral(" is damaged: ") + Read.Reason;
}

void DrawMarker(QPainter &Painter, const QRect &Area, const QString &FileName, TState State) {
    if (Area.isEmpty())
        return;
    Painter.save();
    Painter.setClipRect(Area);
    Painter.fillRect(Area, QColor(70, 0, 0));
    Painter.fillRect(Area, QBrush(QColor(200, 30, 30), Qt::BDiagPattern));
    Painter.setPen(QPen(QColor(255, 60, 60), 3));
    // The inset keeps the 3-pixel frame inside the clip: in an area 100 wide its side lines are
    // centred on 1 and 98 and cover 0 to 99.
    Painter.drawRect(Area.adjusted(1, 1, -2, -2));
    const QString Word = State == Damaged ? QStringLiteral("DAMAGED") : QStringLiteral("MISSING");
    QFont Font = Painter.font();
    Font.setBold(true);
    // The text fits the narrowest area (the 150-pixel logo) and the lowest (the clock strip).
    Font.setPixelSize(std::clamp(std::min(Area.width() / 9, Area.height() / 3), 7, 28));
    Painter.setFont(Font);
    Painter.setPen(Qt::white);
    // File names seldom hold spaces, so the text may break at any character.
    Painter.drawText(Area.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWrapAnywhere,
                     Word + QLatin1Char('\n') + FileName);
    Painter.restore();
}

} // namespace CardPicture
