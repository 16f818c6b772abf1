#include "media/CardImages.h"
#include "media/FatImage.h"
#include "media/FatImageWriter.h"
#include "media/TAShell.h"
#include "media/VolumeKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

// The serial number the image carries, as 8 hex digits; empty when it cannot be read.
QString ImageSerial(const QString &Path) {
    QStringList Lines;
    QString Err;
    if (!RunTool(QStringLiteral("minfo"), {QStringLiteral("-i"), Path, QStringLiteral("::")}, Lines,
                 Err))
        return {};
    static const QRegularExpression Re(QStringLiteral("^serial number: ([0-9A-Fa-f]{8})$"));
    for (const QString &Line : Lines)
        if (auto M = Re.match(Line); M.hasMatch())
            return M.captured(1);
    return {};
}

int FatBitsOf(const QString &FatType) {
    if (FatType == QStringLiteral("FAT12"))
        return 12;
    if (FatType == QStringLiteral("FAT32"))
        return 32;
    return 16;
}

} // namespace

TImageVolume::TImageVolume(const QString &Path) : FPath(QFileInfo(Path).absoluteFilePath()) {}

QString TImageVolume::Id() const {
    return QFileInfo(FPath).fileName();
}

bool TImageVolume::Info(TDriveInfo &Info, QString &ErrStr) {
    return ReadCardImageInfo(FPath, Info, ErrStr);
}

bool TImageVolume::NewStaging(QString &ErrStr) {
    FStaging =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/plv-card-XXXXXX"));
    if (!FStaging->isValid()) {
        ErrStr = QStringLiteral("No staging folder could be made for the card image: ") +
                 FStaging->errorString();
        FStaging.reset();
        return false;
    }
    return true;
}

bool TImageVolume::Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                          IProgress *Yield) {
    const QFileInfo File(FPath);
    const qint64 Size = File.isFile() ? File.size() : FImageSize;
    if (!CreateCardImage(FPath, Size, FAT32, Label, Results, ErrStr, Yield))
        return false;
    // A fresh card: the staging folder starts empty.
    return NewStaging(ErrStr);
}

bool TImageVolume::Root(QString &Folder, QString &ErrStr) {
    if (FStaging) {
        Folder = FStaging->path();
        return true;
    }
    TDriveInfo Info;
    if (!ReadCardImageInfo(FPath, Info, ErrStr) || !NewStaging(ErrStr))
        return false;
    // The image's files are copied out so the engines see the card as it is: in process, and
    // through mtools for an image the reader refuses (it may still be a card mtools can read).
    QString ReadErr;
    if (!CopyOutFatImage(FPath, FStaging->path(), ReadErr) && !CopyOutWithMtools(ErrStr)) {
        FStaging.reset();
        return false;
    }
    Folder = FStaging->path();
    return true;
}

bool TImageVolume::RootFileNames(QStringList &Names, QString &ErrStr) {
    TFatImage Image;
    QString ReadErr;
    if (FStaging || !Image.Open(FPath, ReadErr))
        return TCardVolume::RootFileNames(Names, ErrStr);
    Names.clear();
    for (const TFatImage::TFile &F : Image.Files())
        if (!F.Path.contains(QLatin1Char('/')))
            Names.append(F.Path);
    return true;
}

bool TImageVolume::CopyOutWithMtools(QString &ErrStr) {
    // What a first copy put there is dropped: the staging folder starts afresh.
    if (!NewStaging(ErrStr))
        return false;
    QStringList Lines;
    QString RunErr;
    if (!RunTool(QStringLiteral("mdir"),
                 {QStringLiteral("-b"), QStringLiteral("-a"), QStringLiteral("-i"), FPath,
                  QStringLiteral("::/")},
                 Lines, RunErr)) {
        ErrStr = QStringLiteral("The card image %1 could not be read: %2").arg(Id(), RunErr);
        return false;
    }
    Lines.removeAll(QString());
    if (!Lines.isEmpty() &&
        !RunTool(QStringLiteral("mcopy"),
                 {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("-n"),
                  QStringLiteral("-Q"), QStringLiteral("-i"), FPath, QStringLiteral("::/*"),
                  FStaging->path() + QLatin1Char('/')},
                 Lines, RunErr, 600000)) {
        ErrStr = QStringLiteral("The files of the card image %1 could not be read: %2")
                     .arg(Id(), RunErr);
        return false;
    }
    return true;
}

bool TImageVolume::Commit(QString &ErrStr, IProgress *Yield) {
    if (!FStaging) {
        ErrStr = QStringLiteral("Nothing was written to the card image %1.").arg(Id());
        return false;
    }
    if (!QFileInfo(FPath).isFile()) {
        ErrStr = QStringLiteral("The card image %1 is no longer there; the card was not written.")
                     .arg(FPath);
        return false;
    }
    const QFileInfo File(FPath);
    const QString Temp =
        File.absolutePath() + QStringLiteral("/.") + File.fileName() + QStringLiteral(".commit");
    QFile::remove(Temp);
    QString RunErr;
    // The image emptied as its formatter left it; an image this cannot read is formatted afresh
    // with the parameters the formatting tools read from it.
    if (!CopyEmptyFatImage(FPath, Temp, RunErr)) {
        TDriveInfo Info;
        if (!ReadCardImageInfo(FPath, Info, ErrStr)) {
            ErrStr =
                QStringLiteral("The card image %1 is no longer there; the card was not written.")
                    .arg(FPath);
            return false;
        }
        QStringList Lines;
        if (!MakeFatImage(Temp, Info.Size, FatBitsOf(Info.FatType), Info.Label, ImageSerial(FPath),
                          Lines, RunErr, Yield)) {
            QFile::remove(Temp);
            ErrStr = QStringLiteral("The card image %1 could not be written: %2").arg(Id(), RunErr);
            return false;
        }
    }
    // The files go in from this process: as mcopy would place them, at the speed of a copy.
    bool Full = false;
    if (!FillFatImage(Temp, FStaging->path(), Full, RunErr, Yield)) {
        QFile::remove(Temp);
        ErrStr =
            Full ? QStringLiteral("The card image %1 is full; the card was not written.").arg(Id())
                 : QStringLiteral("The card image %1 could not be written: %2").arg(Id(), RunErr);
        return false;
    }
    if (!QFileInfo(File.absolutePath()).isDir() ||
        std::rename(QFile::encodeName(Temp).constData(), QFile::encodeName(FPath).constData()) !=
            0) {
        QFile::remove(Temp);
        ErrStr = QStringLiteral("The card image %1 could not be replaced.").arg(FPath);
        return false;
    }
    return true;
}
