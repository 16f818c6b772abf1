// The PNG operations: resize, flatten onto a colour, BMP to PNG and merge.
#include "common/ACommon.h"
#include "imaging/Bitmap.h"
#include "imaging/PNGDecode.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureOps.h"
#include "imaging/Resample.h"
#include "imaging/SZZ.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace PictureFiles;

QString NotAPNG(const QString &FileName) {
    return FileName + QStringLiteral("\r\nis not a valid PNG image!");
}

bool DecodePNG(const QByteArray &Bytes, const QString &FileName, QImage &Image, QString &Message) {
    Image = PNGDecode::Decode(Bytes);
    if (Image.isNull()) {
        Message = NotAPNG(FileName);
        return false;
    }
    return true;
}

// Writes an 8-bit-per-channel RGBA PNG (colour type 6: Qt keeps the alpha channel of an ARGB32
// picture even when every pixel is opaque).
bool SavePNG(const QImage &Image, const QString &FileName) {
    QImageWriter Writer(FileName, "PNG");
    // zlib level 1: these files are scratch copies on the way to a card, and the default
    // level costs several times the time for a few per cent of size.
    Writer.setQuality(80);
    if (Writer.write(Image.convertToFormat(QImage::Format_ARGB32)))
        return true;
    QFile::remove(FileName);
    return false;
}

QString CannotWrite(const QString &FileName) {
    return FileName + QStringLiteral("\r\ncannot be written!");
}

// The size stored in the header of PNG bytes whose colour type has been read. False when the
// header chunk is cut short or holds a side no PNG picture may have (0, or above 2^31 - 1).
bool PNGHeaderSize(const QByteArray &Bytes, QSize &Size) {
    // Signature (8), chunk length (4, always 13 for IHDR), type (4), data (13), CRC (4).
    constexpr int HeaderEnd = 8 + 4 + 4 + 13 + 4;
    constexpr quint32 MaxPNGSide = 0x7FFFFFFFu;
    if (Bytes.size() < HeaderEnd || qFromBigEndian<quint32>(Bytes.constData() + 8) != 13)
        return false;
    const quint32 Width = qFromBigEndian<quint32>(Bytes.constData() + 16);
    const quint32 Height = qFromBigEndian<quint32>(Bytes.constData() + 20);
    if (Width == 0 || Height == 0 || Width > MaxPNGSide || Height > MaxPNGSide)
        return false;
    Size = QSize(int(Width), int(Height));
    return true;
}

// Copies a file that is already what was asked for, overwriting the destination.
bool CopyAsIs(const QString &Source, const QString &Dest, QString &Message) {
    QString ErrStr;
    if (CopyOneFile(Source, Dest, false, false, false, false, ErrStr) < 0) {
        Message = ErrStr;
        return false;
    }
    Message.clear();
    return true;
}

} // namespace

namespace {

// Step one of ResizePNG: the checks, in order, and the source's bytes and header size. With
// Memory the bytes are read into it (and refer to it).
bool CheckResizeSource(const QString &Source, const QString &Dest, QByteArray &Bytes,
                       QSize &SourceSize, QString &Message,
                       PictureMemory::TScratch *Memory = nullptr) {
    // The destination is deleted next, so another spelling of the source's path is refused too.
    if (SameFile(Source, Dest)) {
        Message = ImagingText::SourceIsDest;
        return false;
    }
    if (!CheckPaths(Source, Dest, Message))
        return false;
    if (Memory ? !ReadAll(Source, *Memory, Bytes) : !ReadAll(Source, Bytes)) {
        Message = Source + QStringLiteral("\r\ncannot be read!");
        return false;
    }
    const int ColourType = PNGColourType(Bytes);
    if (ColourType < 0) {
        Message = NotAPNG(Source);
        return false;
    }
    if (!PNGHasAlpha(ColourType)) {
        Message = ImagingText::SourceNot32;
        return false;
    }
    if (!PNGHeaderSize(Bytes, SourceSize)) {
        Message = NotAPNG(Source);
        return false;
    }
    return true;
}

// The size rule of ResizePNG: Copy when the source is used as it is, else the final size with
// the -1 sides worked out.
bool ResizeTarget(const QSize &SourceSize, int &Width, int &Height, bool &Copy, QString &Message) {
    Copy = (Width >= 0 && Height >= 0 && Width == SourceSize.width() &&
            Height == SourceSize.height()) ||
           (Width <= 0 && Height <= 0);
    if (Copy) {
        Width = SourceSize.width();
        Height = SourceSize.height();
        return true;
    }
    ProportionalSize(SourceSize.width(), SourceSize.height(), Width, Height);
    if (!ValidSize(Width, Height)) {
        Message = InvalidSizeText(Width, Height);
        return false;
    }
    return true;
}

} // namespace

bool ResizePNG(const QString &Source, const QString &Dest, int Width, int Height, int &FinalWidth,
               int &FinalHeight, QString &Message) {
    FinalWidth = FinalHeight = 0;
    QByteArray Bytes;
    QSize SourceSize;
    if (!CheckResizeSource(Source, Dest, Bytes, SourceSize, Message))
        return false;
    RemoveExisting(Dest);
    bool Copy = false;
    if (!ResizeTarget(SourceSize, Width, Height, Copy, Message))
        return false;
    if (Copy) {
        FinalWidth = Width;
        FinalHeight = Height;
        return CopyAsIs(Source, Dest, Message);
    }
    QImage Picture;
    if (!DecodePNG(Bytes, Source, Picture, Message))
        return false;
    FinalWidth = Width;
    FinalHeight = Height;
    const QImage Resized = PictureKernels::ResampleCubic(Picture, Width, Height);
    if (Resized.isNull() || !SavePNG(Resized, Dest)) {
        Message = ImagingText::ResizeFailed;
        return false;
    }
    Message.clear();
    return true;
}

namespace {

// The chain for the PNG kinds the row reader handles: the rows go from the inflated image data
// through the resampler (or straight, at the size they have) onto the colour, one at a time,
// into a device picture held in memory kept for the next picture. Same bytes as the way through
// whole decoded pictures, which stays for every other PNG.
int RowsToSZZ(PNGDecode::TRowReader &Reader, const QString &Dest, int Width, int Height, bool Copy,
              quint32 Colour, TSZZResult &Result, QString &Message) {
    PictureMemory::TScratch Memory;
    uchar *Pixels = Memory.Reserve(size_t(Width) * size_t(Height) * 4);
    if (!Pixels) {
        Message = ImagingText::ResizeFailed;
        return szzIOError;
    }
    QImage Flat(Pixels, Width, Height, qsizetype(Width) * 4, QImage::Format_RGB32);
    const auto FlatRow = [&](int Y) { return reinterpret_cast<quint32 *>(Flat.scanLine(Y)); };
    const Resample::TLayout Layout =
        Reader.GreyAlpha() ? Resample::TLayout::GreyAlpha88 : Resample::TLayout::RGBA8888;
    if (Copy) {
        for (int Y = 0; Y < Height; ++Y) {
            const uchar *From = Reader.Row(Y);
            quint32 *To = FlatRow(Y);
            for (int X = 0; X < Width; ++X)
                To[X] = Layout == Resample::TLayout::RGBA8888
                            ? quint32(From[4 * X + 3]) << 24 | quint32(From[4 * X]) << 16 |
                                  quint32(From[4 * X + 1]) << 8 | From[4 * X + 2]
                            : quint32(From[2 * X + 1]) << 24 | quint32(From[2 * X]) * 0x010101u;
            PictureKernels::FlattenRow(To, To, Width, Colour);
        }
    } else {
        const Resample::TSource Rows{Reader.Width(), Reader.Height(), Layout,
                                     [&Reader](int Y) { return Reader.Row(Y); }};
        if (!Resample::Cubic(Rows, Width, Height, [&](int Y, const quint32 *Row) {
                PictureKernels::FlattenRow(Row, FlatRow(Y), Width, Colour);
            })) {
            Message = ImagingText::ResizeFailed;
            return szzIOError;
        }
    }
    return WriteSZZ(Flat, Dest, Result, Message);
}

} // namespace

int PNGToSZZ(const QString &Source, const QString &Dest, int Width, int Height, quint32 Colour,
             TSZZResult &Result, QString &Message) {
    Result = {};
    PictureMemory::TScratch FileMemory;
    QByteArray Bytes;
    QSize SourceSize;
    if (!CheckResizeSource(Source, Dest, Bytes, SourceSize, Message, &FileMemory))
        return szzMissing;
    RemoveExisting(Dest);
    bool Copy = false;
    if (!ResizeTarget(SourceSize, Width, Height, Copy, Message))
        return szzIOError;
    PNGDecode::TRowReader Reader;
    if (Reader.Open(Bytes)) {
        // The file's bytes are done with: their block can hold the device picture.
        Bytes.clear();
        FileMemory.Release();
        return RowsToSZZ(Reader, Dest, Width, Height, Copy, Colour, Result, Message);
    }
    QImage Picture;
    if (!DecodePNG(Bytes, Source, Picture, Message))
        return szzIOError;
    // PNG and 24-bit BMP keep every value, so skipping the scratch files changes no byte.
    if (!Copy) {
        Picture = PictureKernels::ResampleCubic(Picture, Width, Height);
        if (Picture.isNull()) {
            Message = ImagingText::ResizeFailed;
            return szzIOError;
        }
    }
    return WriteSZZ(PictureKernels::Flatten(Picture, Colour), Dest, Result, Message);
}

bool FlattenPNG(const QString &Source, const QString &Dest, QRgb Colour, int &Height, int &Width,
                QString &Message) {
    Height = Width = 0;
    if (!CheckPaths(Source, Dest, Message))
        return false;
    QByteArray Bytes;
    QImage Picture;
    if (!ReadAll(Source, Bytes) || !DecodePNG(Bytes, Source, Picture, Message)) {
        Message = NotAPNG(Source);
        return false;
    }
    if (!SameFile(Source, Dest))
        RemoveExisting(Dest);
    if (!SaveBMP(PictureKernels::Flatten(Picture, Colour), Dest, Message))
        return false;
    Height = Picture.height();
    Width = Picture.width();
    Message.clear();
    return true;
}

bool BMPToPNG(const QString &Source, const QString &Dest, int &Width, int &Height,
              QString &Message) {
    Width = Height = 0;
    if (!CheckPaths(Source, Dest, Message))
        return false;
    TBitmap Bitmap;
    if (!LoadBMP(Source, Bitmap, Message))
        return false;
    if (!SameFile(Source, Dest))
        RemoveExisting(Dest);
    // Through RGB32 so that any alpha of a 32-bit bitmap becomes 255.
    const QImage Opaque = Bitmap.Image.convertToFormat(QImage::Format_RGB32);
    if (!SavePNG(Opaque, Dest)) {
        Message = CannotWrite(Dest);
        return false;
    }
    Width = Opaque.width();
    Height = Opaque.height();
    Message.clear();
    return true;
}

bool MergePNG(const QString &Source, const QString &Merge, const QString &Dest, int X, int Y,
              int &Height, int &Width, QString &Message) {
    Height = Width = 0;
    if (!QFileInfo(Source).isFile()) {
        Message = ImagingText::NoSource;
        return false;
    }
    if (!QFileInfo(Merge).isFile()) {
        Message = ImagingText::NoMerge;
        return false;
    }
    if (!FolderOfExists(Dest)) {
        Message = ImagingText::NoDestPath;
        return false;
    }
    QByteArray SourceBytes, MergeBytes;
    if (!ReadAll(Source, SourceBytes) || PNGColourType(SourceBytes) < 0) {
        Message = NotAPNG(Source);
        return false;
    }
    if (!PNGHasAlpha(PNGColourType(SourceBytes))) {
        Message = ImagingText::SourceNot32;
        return false;
    }
    if (!ReadAll(Merge, MergeBytes) || PNGColourType(MergeBytes) < 0) {
        Message = NotAPNG(Merge);
        return false;
    }
    if (!PNGHasAlpha(PNGColourType(MergeBytes))) {
        Message = ImagingText::MergeNot32;
        return false;
    }
    QImage Picture, Overlay;
    if (!DecodePNG(SourceBytes, Source, Picture, Message) ||
        !DecodePNG(MergeBytes, Merge, Overlay, Message))
        return false;
    if (Picture.width() < Overlay.width() + X || Picture.height() < Overlay.height() + Y) {
        Message = ImagingText::MergeTooBig;
        return false;
    }
    PictureKernels::Merge(Picture, Overlay, X, Y);
    Height = Picture.height();
    Width = Picture.width();
    if (!SavePNG(Picture, Dest)) {
        Message = CannotWrite(Dest);
        return false;
    }
    Message.clear();
    return true;
}

namespace PictureKernels {

void FlattenRow(const quint32 *From, quint32 *To, int Count, QRgb Colour) {
    const quint32 BR = qRed(Colour), BG = qGreen(Colour), BB = qBlue(Colour);
    int X = 0;
#if defined(__SSE2__)
    // Four pixels per step in 16-bit lanes: every sum below stays under 65153, where
    // (V * 0x8081) >> 23 is exactly V / 255.
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Back =
        _mm_set_epi16(0, short(BR), short(BG), short(BB), 0, short(BR), short(BG), short(BB));
    const __m128i Full = _mm_set1_epi16(255), Half = _mm_set1_epi16(127);
    const __m128i Reciprocal = _mm_set1_epi16(short(0x8081));
    const auto Over = [&](__m128i P) { // two pixels
        const __m128i A = _mm_shufflehi_epi16(_mm_shufflelo_epi16(P, 0xFF), 0xFF);
        const __m128i Sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(P, A), _mm_mullo_epi16(Back, _mm_sub_epi16(Full, A))),
            Half);
        return _mm_srli_epi16(_mm_mulhi_epu16(Sum, Reciprocal), 7);
    };
    const __m128i Opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; X + 4 <= Count; X += 4) {
        const __m128i P = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From + X));
        const __m128i Low = Over(_mm_unpacklo_epi8(P, Zero)),
                      High = Over(_mm_unpackhi_epi8(P, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(To + X),
                         _mm_or_si128(_mm_packus_epi16(Low, High), Opaque));
    }
#endif
    for (; X < Count; ++X) {
        const quint32 P = From[X];
        const quint32 A = P >> 24, Back = 255 - A;
        // "Over" an opaque background, rounded to the nearest value.
        const quint32 R = (((P >> 16) & 0xFF) * A + BR * Back + 127) / 255;
        const quint32 G = (((P >> 8) & 0xFF) * A + BG * Back + 127) / 255;
        const quint32 B = ((P & 0xFF) * A + BB * Back + 127) / 255;
        To[X] = 0xFF000000u | R << 16 | G << 8 | B;
    }
}

QImage Flatten(const QImage &Source, QRgb Colour) {
    const QImage In = Source.convertToFormat(QImage::Format_ARGB32);
    QImage Out(In.width(), In.height(), QImage::Format_RGB32);
    for (int Y = 0; Y < In.height(); ++Y)
        FlattenRow(reinterpret_cast<const quint32 *>(In.constScanLine(Y)),
                   reinterpret_cast<quint32 *>(Out.scanLine(Y)), In.width(), Colour);
    return Out;
}

void Merge(QImage &Target, const QImage &Merge, int X, int Y) {
    const QImage Over = Merge.convertToFormat(QImage::Format_ARGB32);
    if (Target.format() != QImage::Format_ARGB32)
        Target = Target.convertToFormat(QImage::Format_ARGB32);
    // Only the part that lies on the target is drawn.
    const int Left = std::max(0, X), Top = std::max(0, Y);
    const int Right = std::min(Target.width(), X + Over.width());
    const int Bottom = std::min(Target.height(), Y + Over.height());
    for (int TY = Top; TY < Bottom; ++TY) {
        const auto *From = reinterpret_cast<const quint32 *>(Over.constScanLine(TY - Y));
        auto *To = reinterpret_cast<quint32 *>(Target.scanLine(TY));
        for (int TX = Left; TX < Right; ++TX) {
            const quint32 S = From[TX - X], D = To[TX];
            const quint32 As = S >> 24, Ad = D >> 24;
            quint32 Colour = D & 0x00FFFFFFu;
            if (As != 0) {
                // Source over destination on straight alpha: the colours weighted by their
                // share of the combined coverage.
                const quint32 SourceWeight = As * 255, DestWeight = Ad * (255 - As);
                const quint32 Total = SourceWeight + DestWeight;
                Colour = 0;
                for (int Shift = 0; Shift <= 16; Shift += 8) {
                    const quint32 Cs = (S >> Shift) & 0xFF, Cd = (D >> Shift) & 0xFF;
                    const quint32 C = (Cs * SourceWeight + Cd * DestWeight + Total / 2) / Total;
                    Colour |= C << Shift;
                }
            }
            To[TX] = std::min<quint32>(255, As + Ad) << 24 | Colour;
        }
    }
}

} // namespace PictureKernels
