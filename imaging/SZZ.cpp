/*
 * Converts between 24-bit pictures and the device's 16-bit SZZ format. BMPToSZZ loads a bitmap,
 * turns and mirrors it and passes it to WriteSZZ, which can also be called directly with a QImage;
 * SZZToBMP decodes row by row, then orients and saves. Both directions leave the pixel packing to
 * SZZPixels and reset Result on entry. Message is often set before a step that may fail, so that a
 * bare return already carries its text, and success clears it.
 */
#include "imaging/SZZ.h"

#include "imaging/Bitmap.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZPixels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

const QString ReadError = QStringLiteral("Error reading from the file!");
const QString TooWide = QStringLiteral("Error, file > 16384 wide!");
const QString TooHigh = QStringLiteral("Error, file > 65535 high!");

QString DoesNotExist(const QString &Source) {
    return Source + QStringLiteral("\r\ndoes not exist!");
}

// Rotation, then mirroring, with the codes of the two conversions.
int Orient(TBitmap &Picture, int Mirror, int Rotation, QString &Message) {
    if (Rotation != 0) {
        TBitmap Rotated;
        if (!RotateBitmap(Rotation, &Picture, Rotated, Message))
            return szzRotation;
        Picture = Rotated;
    }
    if (Mirror < 0 || Mirror > 3) {
        Message = QStringLiteral("Error, invalid mirror code ") + QString::number(Mirror) +
                  QLatin1Char('!');
        return szzMirroring;
    }
    if (Mirror != 0) {
        TBitmap Flipped;
        // Bit 1 of the code asks for top-bottom and bit 0 for left-right: 1 gives (false, 1), 2
        // gives (true, 0), 3 gives (true, 1).
        if (!FlipBitmap(Mirror >= 2, Mirror & 1, &Picture, Message, Flipped))
            return szzMirroring;
        Picture = Flipped;
    }
    return szzOK;
}

// A destination that is the source itself is kept until the source has been read.
void RemoveDest(const QString &Source, const QString &Dest) {
    if (!PictureFiles::SameFile(Source, Dest))
        PictureFiles::RemoveExisting(Dest);
}

} // namespace

int WriteSZZ(const QImage &Picture, const QString &Dest, TSZZResult &Result, QString &Message) {
    Result = {};
    const QImage Pixels = Picture.format() == QImage::Format_RGB32
                              ? Picture
                              : Picture.convertToFormat(QImage::Format_RGB32);
    const int W = Pixels.width(), H = Pixels.height();
    // Checked before the file is made, so a refused picture leaves no empty file behind.
    if (W > SZZ::MaxWidth) {
        Message = TooWide;
        return szzTooWide;
    }
    if (H > SZZ::MaxHeight) {
        Message = TooHigh;
        return szzTooWide;
    }
    Message = ReadError;
    QFile Out(Dest);
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return szzMissing;

    uchar Header[SZZ::HeaderSize];
    // The casts lose nothing because both limits were checked above. A 960 x 800 picture gets the
    // bytes C0 03 20 03.
    qToLittleEndian<quint16>(quint16(W), Header);
    qToLittleEndian<quint16>(quint16(H), Header + 2);
    bool Written =
        Out.write(reinterpret_cast<const char *>(Header), SZZ::HeaderSize) == SZZ::HeaderSize;
    QByteArray Row(2 * W, Qt::Uninitialized);
    int NonBlack = 0;
    for (int Y = 0; Written && Y < H; ++Y) {
        NonBlack += SZZPixels::Encode(reinterpret_cast<const quint32 *>(Pixels.constScanLine(Y)),
                                      reinterpret_cast<uchar *>(Row.data()), W);
        Written = Out.write(Row) == Row.size();
    }
    // Flushing brings out a late failure, such as a full disk, while the file can still be
    // removed. The error is read after the close, since closing can fail too.
    Written = Written && Out.flush();
    Out.close();
    if (!Written || Out.error() != QFileDevice::NoError) {
        QFile::remove(Dest); // no torn picture is left for a card
        return szzIOError;
    }
    // Filled only after a complete write, so a failure leaves zeros. At the limits W * H is
    // 1073725440, which still fits an int.
    Result = {W, H, W * H, NonBlack};
    Message.clear();
    return szzOK;
}

int BMPToSZZ(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message) {
    Result = {};
    Message = DoesNotExist(Source);
    if (!QFileInfo(Source).isFile())
        return szzMissing;

    // Done before loading, so that a later failure does not leave an old picture that could pass
    // for the new one. When Dest is Source, WriteSZZ truncates it, by which time the pixels are in
    // memory.
    RemoveDest(Source, Dest);
    const QString Folder = QFileInfo(Dest).path();
    Message = Folder + QStringLiteral("\r\ncannot be created!");
    if (!QDir().mkpath(Folder))
        return szzMissing;

    TBitmap Picture;
    if (!LoadBMP(Source, Picture, Message))
        return szzIOError;
    // This tests the width as loaded, before any turn. WriteSZZ tests again because a turn that
    // swaps the sides can make a picture too wide: 800 x 20000 becomes 20000 x 800.
    if (Picture.Image.width() > SZZ::MaxWidth) {
        Message = TooWide;
        return szzTooWide;
    }
    if (const int Code = Orient(Picture, Mirror, Rotation, Message); Code != szzOK)
        return Code;
    QImage Pixels;
    if (!To24Bit(Picture, Pixels, Message))
        return szzRotation;

    return WriteSZZ(Pixels, Dest, Result, Message);
}

int SZZToBMP(const QString &Source, const QString &Dest, int Mirror, int Rotation,
             TSZZResult &Result, QString &Message) {
    Result = {};
    if (!QFileInfo(Source).isFile()) {
        Message = DoesNotExist(Source);
        return szzMissing;
    }
    // The device picture would be replaced by its own bitmap: refused as every other operation
    // refuses a source that is also its destination.
    if (PictureFiles::SameFile(Source, Dest)) {
        Message = ImagingText::SourceIsDest;
        return szzMissing;
    }
    PictureFiles::RemoveExisting(Dest);

    Message = ReadError;
    QFile In(Source);
    uchar Header[SZZ::HeaderSize];
    if (!In.open(QIODevice::ReadOnly) ||
        In.read(reinterpret_cast<char *>(Header), SZZ::HeaderSize) != SZZ::HeaderSize)
        return szzIOError;
    const int W = qFromLittleEndian<quint16>(Header);
    const int H = qFromLittleEndian<quint16>(Header + 2);
    // The width word can hold up to 65535, so it needs a test; the height word cannot exceed its
    // limit.
    if (W > SZZ::MaxWidth) {
        Message = TooWide;
        return szzTooWide;
    }
    // A header that promises more rows than the file holds is refused before any memory is
    // taken for them; so is an empty picture, which no bitmap can hold.
    const qint64 PixelBytes = 2 * qint64(W) * H;
    // A 960 x 800 picture needs 1536000 bytes after the header. Bytes beyond that are ignored.
    if (W == 0 || H == 0 || In.size() - SZZ::HeaderSize < PixelBytes)
        return szzIOError;

    QImage Pixels(W, H, QImage::Format_RGB32);
    if (Pixels.isNull())
        return szzIOError;
    QByteArray Row(2 * W, Qt::Uninitialized);
    int NonBlack = 0;
    for (int Y = 0; Y < H; ++Y) {
        if (In.read(Row.data(), Row.size()) != Row.size())
            return szzIOError;
        NonBlack += SZZPixels::Decode(reinterpret_cast<const uchar *>(Row.constData()),
                                      reinterpret_cast<quint32 *>(Pixels.scanLine(Y)), W);
    }
    In.close();
    // Recorded before orientation: the sizes describe the file as stored, not the bitmap after a
    // turn, and they stay filled if a later step fails.
    Result = {W, H, W * H, NonBlack};

    TBitmap Picture{Pixels, 24};
    if (const int Code = Orient(Picture, Mirror, Rotation, Message); Code != szzOK)
        return Code;
    if (!SaveBMP(Picture.Image, Dest, Message))
        return szzMissing;
    Message.clear();
    return szzOK;
}
