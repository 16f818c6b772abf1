// The BMP operations: bilinear resize and crop.
#include "common/ACommon.h"
#include "imaging/Bitmap.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureOps.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

using namespace PictureFiles;

// One axis of the bilinear mapping: destination index d samples the source at
// d * (SourceSize - 1) / Size, kept as an exact fraction: the whole index Low and the remainder
// Fraction over Size. Integer arithmetic makes the rounding of halves exact and the same on
// every machine.
struct TSample {
    int Low, High;
    qint64 Fraction;
};

std::vector<TSample> Samples(int SourceSize, int Size) {
    std::vector<TSample> Out(static_cast<size_t>(Size));
    for (int D = 0; D < Size; ++D) {
        const qint64 Position = qint64(D) * (SourceSize - 1);
        const int Low = int(Position / Size);
        // A one-pixel-wide source has no second pixel: its weight is zero, so the first
        // pixel stands in rather than reading past the row.
        Out[size_t(D)] = {Low, std::min(Low + 1, SourceSize - 1), Position - qint64(Low) * Size};
    }
    return Out;
}

// Sum / Denominator rounded to the nearest integer, halves to even.
inline quint32 RoundHalfEven(quint64 Sum, quint64 Denominator) {
    quint64 Value = Sum / Denominator;
    const quint64 Twice = 2 * (Sum % Denominator);
    if (Twice > Denominator || (Twice == Denominator && (Value & 1)))
        ++Value;
    return quint32(std::min<quint64>(Value, 255));
}

} // namespace

bool ResizeBMP(const QString &Source, const QString &Dest, int Width, int Height, int &FinalWidth,
               int &FinalHeight, QString &Message, IProgress *Progress) {
    FinalWidth = FinalHeight = 0;
    if (SameFile(Source, Dest)) {
        Message = ImagingText::SourceIsDest;
        return false;
    }
    if (!CheckPaths(Source, Dest, Message))
        return false;
    TBitmap Bitmap;
    if (!LoadBMP(Source, Bitmap, Message))
        return false;
    const int SourceWidth = Bitmap.Image.width(), SourceHeight = Bitmap.Image.height();
    if ((Width == SourceWidth && Height == SourceHeight) || (Width <= 0 && Height <= 0)) {
        FinalWidth = SourceWidth;
        FinalHeight = SourceHeight;
        QString ErrStr;
        if (CopyOneFile(Source, Dest, false, false, false, false, ErrStr) < 0) {
            Message = ErrStr;
            return false;
        }
        Message.clear();
        return true;
    }
    ProportionalSize(SourceWidth, SourceHeight, Width, Height);
    if (!ValidSize(Width, Height)) {
        Message = InvalidSizeText(Width, Height);
        return false;
    }
    const QImage Resized = PictureKernels::ResampleBilinear(
        Bitmap.Image.convertToFormat(QImage::Format_RGB32), Width, Height, Progress);
    if (Resized.isNull()) {
        Message = InvalidSizeText(Width, Height);
        return false;
    }
    if (!SaveBMP(Resized, Dest, Message))
        return false;
    FinalWidth = Width;
    FinalHeight = Height;
    Message.clear();
    return true;
}

bool CropBMP(const QString &Source, const QString &Dest, int Left, int Top, int Width, int Height,
             QString &Message) {
    if (!CheckPaths(Source, Dest, Message))
        return false;
    TBitmap Bitmap;
    if (!LoadBMP(Source, Bitmap, Message))
        return false;
    const QImage &In = Bitmap.Image;
    if (Left < 0 || Top < 0 || Width < 1 || Height < 1 || In.width() - Left < Width ||
        In.height() - Top < Height) {
        Message = QStringLiteral("The crop area does not lie inside the Source!");
        return false;
    }
    if (!SameFile(Source, Dest))
        RemoveExisting(Dest);
    if (!SaveBMP(In.convertToFormat(QImage::Format_RGB32).copy(Left, Top, Width, Height), Dest,
                 Message))
        return false;
    Message.clear();
    return true;
}

namespace PictureKernels {

QImage ResampleBilinear(const QImage &Source, int Width, int Height, IProgress *Progress) {
    const QImage In = Source.convertToFormat(QImage::Format_RGB32);
    QImage Out(Width, Height, QImage::Format_RGB32);
    if (In.isNull() || Out.isNull())
        return {};
    const std::vector<TSample> Columns = Samples(In.width(), Width);
    const std::vector<TSample> Rows = Samples(In.height(), Height);
    // Weights are products of the fractions' numerators; the sum is over Width x Height.
    const quint64 Denominator = quint64(Width) * quint64(Height);
    for (int Y = 0; Y < Height; ++Y) {
        const TSample &R = Rows[size_t(Y)];
        const auto *Row0 = reinterpret_cast<const quint32 *>(In.constScanLine(R.Low));
        const auto *Row1 = reinterpret_cast<const quint32 *>(In.constScanLine(R.High));
        const quint64 Wy0 = quint64(Height - R.Fraction), Wy1 = quint64(R.Fraction);
        auto *To = reinterpret_cast<quint32 *>(Out.scanLine(Y));
        for (int X = 0; X < Width; ++X) {
            const TSample &C = Columns[size_t(X)];
            const quint64 Wx0 = quint64(Width - C.Fraction), Wx1 = quint64(C.Fraction);
            const quint64 W00 = Wx0 * Wy0, W10 = Wx1 * Wy0, W01 = Wx0 * Wy1, W11 = Wx1 * Wy1;
            const quint32 P00 = Row0[C.Low], P10 = Row0[C.High];
            const quint32 P01 = Row1[C.Low], P11 = Row1[C.High];
            quint32 Pixel = 0xFF000000u;
            for (int Shift = 0; Shift <= 16; Shift += 8) {
                const quint64 Sum = ((P00 >> Shift) & 0xFF) * W00 + ((P10 >> Shift) & 0xFF) * W10 +
                                    ((P01 >> Shift) & 0xFF) * W01 + ((P11 >> Shift) & 0xFF) * W11;
                Pixel |= RoundHalfEven(Sum, Denominator) << Shift;
            }
            To[X] = Pixel;
        }
        Progress::Yield(Progress);
    }
    return Out;
}

} // namespace PictureKernels
