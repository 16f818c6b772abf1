#include "imaging/PictureFiles.h"

#include "imaging/PictureOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

namespace PictureFiles {

bool FolderOfExists(const QString &FileName) {
    return QFileInfo(QFileInfo(FileName).absolutePath()).isDir();
}

bool CheckPaths(const QString &Source, const QString &Dest, QString &Message) {
    if (!QFileInfo(Source).isFile()) {
        Message = ImagingText::NoSource;
        return false;
    }
    if (!FolderOfExists(Dest)) {
        Message = ImagingText::NoDestPath;
        return false;
    }
    return true;
}

bool SameFile(const QString &First, const QString &Second) {
    if (First == Second)
        return true;
    const QFileInfo A(First), B(Second);
    if (!A.exists() || !B.exists())
        return false;
    return A.canonicalFilePath() == B.canonicalFilePath();
}

bool ReadAll(const QString &FileName, QByteArray &Bytes) {
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly))
        return false;
    Bytes = F.readAll();
    return F.error() == QFileDevice::NoError;
}

bool ReadAll(const QString &FileName, PictureMemory::TScratch &Memory, QByteArray &Bytes) {
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the file's size shows whether it grew since; it is then read as usual.
    const qint64 Size = F.size();
    uchar *Data = Size >= 0 && Size < std::numeric_limits<qint64>::max()
                      ? Memory.Reserve(size_t(Size) + 1)
                      : nullptr;
    if (!Data) {
        Bytes = F.readAll();
        return F.error() == QFileDevice::NoError;
    }
    const qint64 Got = F.read(reinterpret_cast<char *>(Data), Size + 1);
    if (Got < 0)
        return false;
    if (Got <= Size) {
        Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), Got);
        return true;
    }
    Bytes = QByteArray(reinterpret_cast<const char *>(Data), Got) + F.readAll();
    return F.error() == QFileDevice::NoError;
}

bool RemoveExisting(const QString &FileName) {
    if (!QFileInfo::exists(FileName))
        return true;
    return QFile::remove(FileName);
}

int PNGColourType(const QByteArray &Bytes) {
    static const char Signature[] = "\x89PNG\r\n\x1a\n";
    // Signature, IHDR length and type, width, height, bit depth, colour type.
    if (Bytes.size() < 26 || !Bytes.startsWith(QByteArray::fromRawData(Signature, 8)) ||
        Bytes.mid(12, 4) != "IHDR")
        return -1;
    return static_cast<unsigned char>(Bytes[25]);
}

namespace {
// A computed side as an int: out-of-range results (absurd source sizes) saturate, so that the
// size check refuses them instead of the conversion going wrong.
int SideOf(double Value) {
    if (!(Value >= 0)) // also NaN
        return 0;
    if (Value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(Value);
}
} // namespace

void ProportionalSize(int SourceWidth, int SourceHeight, int &Width, int &Height) {
    // std::nearbyint rounds to nearest with halves to even in the default rounding mode.
    if (Width == -1 && Height > 0)
        Width = SideOf(std::nearbyint(double(SourceWidth) / (double(SourceHeight) / Height)));
    if (Height == -1 && Width > 0)
        Height = SideOf(std::nearbyint(double(SourceHeight) / (double(SourceWidth) / Width)));
}

bool ValidSize(int Width, int Height) {
    return Width >= 1 && Height >= 1 && Width <= MaxSide && Height <= MaxSide;
}

QString InvalidSizeText(int Width, int Height) {
    return QStringLiteral("Error, a picture of ") + QString::number(Width) + QStringLiteral(" x ") +
           QString::number(Height) + QStringLiteral("\r\npixels cannot be made!");
}

} // namespace PictureFiles
