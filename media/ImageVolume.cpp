#include "media/CardImages.h"
#include "media/FatImage.h"
#include "media/FatImageWriter.h"
#include "media/TAShell.h"
#include "media/VolumeKinds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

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

// Flushes a finished image to the disk before it replaces the old one, so a power cut after the
// rename never leaves a card that is only partly on the disk.
bool SyncFile(const QString &Path) {
    const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const bool Synced = ::fsync(Fd) == 0;
    ::close(Fd);
    return Synced;
}

int FatBitsOf(const QString &FatType) {
    if (FatType == QStringLiteral("FAT12"))
        return 12;
    if (FatType == QStringLiteral("FAT32"))
        return 32;
    return 16;
}

// Disk file systems whose page cache takes a card's archive faster than memory-backed ones.
bool QuickLocalFileSystem(const QString &Folder) {
    constexpr long Ext4 = 0xEF53, Xfs = 0x58465342, Btrfs = 0x9123683E;
    struct statfs Fs;
    if (::statfs(QFile::encodeName(Folder).constData(), &Fs) != 0)
        return false;
    const long Type = long(Fs.f_type);
    return Type == Ext4 || Type == Xfs || Type == Btrfs;
}

void RemoveFiles(const QStringList &Files) {
    for (const QString &File : Files)
        ::unlink(QFile::encodeName(File).constData());
}

} // namespace

TImageVolume::TImageVolume(const QString &Path) : FPath(QFileInfo(Path).absoluteFilePath()) {}

TImageVolume::~TImageVolume() {
    DropPreparedFormat();
    if (FReleasing.valid())
        FReleasing.wait();
    FStaging.reset();
    RemoveFiles(FLargeFiles);
}

void TImageVolume::PrepareFormat(bool FAT32, const QString &Label) {
    DropPreparedFormat();
    const QFileInfo File(FPath);
    const qint64 Size = File.isFile() ? File.size() : FImageSize;
    QString Err;
    if (!CheckCardImageFormat(FPath, Size, FAT32, Label, Err) ||
        !QFileInfo(File.absolutePath()).isDir())
        return;
    // A name of its own: a write at work on the image at the same time never meets it.
    auto Prepared = std::make_unique<TPreparedFormat>();
    Prepared->FAT32 = FAT32;
    Prepared->Label = Label;
    Prepared->Size = Size;
    Prepared->Path = SideFile(QStringLiteral(".fresh-") +
                              QString::number(QRandomGenerator::global()->generate64(), 36));
    TPreparedFormat *P = Prepared.get();
    Prepared->Made = std::async(std::launch::async, [P] {
        return MakeFatImage(P->Path, P->Size, P->FAT32 ? 32 : 16, P->Label, QString(), P->Results,
                            P->ErrStr, nullptr);
    });
    FPrepared = std::move(Prepared);
}

bool TImageVolume::TakePreparedFormat(bool FAT32, const QString &Label, qint64 Size,
                                      const QString &Target, QStringList &Results) {
    if (!FPrepared)
        return false;
    const std::unique_ptr<TPreparedFormat> P = std::move(FPrepared);
    const bool Made = P->Made.get();
    if (!Made || P->FAT32 != FAT32 || P->Label != Label || P->Size != Size ||
        std::rename(QFile::encodeName(P->Path).constData(),
                    QFile::encodeName(Target).constData()) != 0) {
        // Made afresh the usual way, which also tells why it fails.
        QFile::remove(P->Path);
        return false;
    }
    Results = P->Results;
    return true;
}

void TImageVolume::DropPreparedFormat() {
    if (!FPrepared)
        return;
    FPrepared->Made.wait();
    QFile::remove(FPrepared->Path);
    FPrepared.reset();
}

void TImageVolume::ReleaseRoot() {
    if (!FStaging)
        return;
    if (FReleasing.valid())
        FReleasing.wait();
    // A card's hundred megabytes staged in memory take several milliseconds to give back.
    FReleasing = std::async(std::launch::async, [Staging = std::move(FStaging),
                                                 Large = std::exchange(FLargeFiles, {})]() mutable {
        Staging.reset();
        RemoveFiles(Large);
    });
}

QString TImageVolume::LargeFilePlace() {
    // The image's write lock is taken now: the file is this write's from the start, and no
    // other program cleaning up beside the image takes it for a killed write's.
    QString LockErr;
    if (!QuickLocalFileSystem(QFileInfo(FPath).absolutePath()) || !LockForWriting(LockErr))
        return {};
    // A name of its own, as the empty card made ahead has: a killed write leaves it to the next.
    FLargeFiles << SideFile(QStringLiteral(".large-") +
                            QString::number(QRandomGenerator::global()->generate64(), 36));
    return FLargeFiles.last();
}

QString TImageVolume::Id() const {
    return QFileInfo(FPath).fileName();
}

QString TImageVolume::SideFile(const QString &Suffix) const {
    const QFileInfo File(FPath);
    return File.absolutePath() + QStringLiteral("/.") + File.fileName() + Suffix;
}

QString TImageVolume::LockPath() const {
    // Kept in the temporary folder, so nothing but the image appears beside it; named after the
    // image's real place, so every path to the same image meets the same lock.
    const QFileInfo File(FPath);
    const QString Real =
        QFileInfo(File.absolutePath()).canonicalFilePath() + QLatin1Char('/') + File.fileName();
    return QDir::tempPath() + QStringLiteral("/plv-image-") +
           QString::fromLatin1(QCryptographicHash::hash(Real.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(32)) +
           QStringLiteral(".lock");
}

bool TImageVolume::Info(TDriveInfo &Info, QString &ErrStr) {
    if (!FFormatPending)
        return ReadCardImageInfo(FPath, Info, ErrStr);
    // Formatted, not yet committed: the card as it will be.
    Info = TDriveInfo();
    Info.Id = Id();
    Info.Label = FFormatLabel;
    Info.Size = FFormatSize;
    Info.FatType = FFormatFAT32 ? QStringLiteral("FAT32") : QStringLiteral("FAT16");
    Info.Removable = true;
    Info.Image = true;
    Info.Device = FPath;
    return true;
}

bool TImageVolume::LockForWriting(QString &ErrStr) {
    if (FWriteLock)
        return true;
    if (!QFileInfo(QFileInfo(FPath).absolutePath()).isDir()) {
        ErrStr = QStringLiteral("The folder of the card image %1 does not exist.")
                     .arg(QDir::toNativeSeparators(QFileInfo(FPath).absolutePath()));
        return false;
    }
    QString Holder;
    FWriteLock = TryLockFile(LockPath(), Holder);
    if (!FWriteLock) {
        ErrStr = CardBusyText(Id(), Holder);
        return false;
    }
    QStringList Ignored;
    CleanLeftovers(Ignored);
    return true;
}

void TImageVolume::CleanLeftovers(QStringList &Lines) {
    std::unique_ptr<QLockFile> Held;
    if (!FWriteLock) {
        QString Holder;
        Held = TryLockFile(LockPath(), Holder);
        if (!Held)
            return; // a write at work owns them
    }
    for (const QString &Suffix : {QStringLiteral(".new"), QStringLiteral(".commit")}) {
        const QString Left = SideFile(Suffix);
        if (QFileInfo(Left).isFile() && QFile::remove(Left))
            Lines << QStringLiteral(
                         "Removed %1, left by an interrupted write of the card image %2.")
                         .arg(QFileInfo(Left).fileName(), Id());
    }
    // Empty cards made ahead of a format and never taken. One a write elsewhere is making at
    // this moment may go too: that write then formats the usual way.
    const QFileInfo Image(FPath);
    const QDir Folder = Image.absoluteDir();
    for (const QString &Fresh :
         Folder.entryList({QStringLiteral(".") + Image.fileName() + QStringLiteral(".fresh-*")},
                          QDir::Files | QDir::Hidden))
        if (!FPrepared || Folder.filePath(Fresh) != FPrepared->Path)
            QFile::remove(Folder.filePath(Fresh));
    // Large files of a card written beside the image (and their unfinished copies), but this
    // volume's own.
    for (const QString &Large :
         Folder.entryList({QStringLiteral(".") + Image.fileName() + QStringLiteral(".large-*")},
                          QDir::Files | QDir::Hidden))
        if (!FLargeFiles.contains(Folder.filePath(Large)))
            QFile::remove(Folder.filePath(Large));
}

bool TImageVolume::NewStaging(QString &ErrStr) {
    FStaging.reset();
    // Room for a whole card, twice over: what is staged never fills the memory it is kept in.
    const QFileInfo File(FPath);
    const qint64 CardSize = File.isFile() ? File.size() : FImageSize;
    FStaging =
        TStagingFolder::Make(StagingParent(2 * CardSize), QStringLiteral("plv-card-"), ErrStr);
    if (!FStaging) {
        ErrStr = QStringLiteral("No staging folder could be made for the card image: ") + ErrStr;
        return false;
    }
    return true;
}

bool TImageVolume::Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                          IProgress *Yield) {
    Results.clear();
    const QFileInfo File(FPath);
    const qint64 Size = File.isFile() ? File.size() : FImageSize;
    // Checked now as the formatter would; the image itself is made at Commit, beside the old one.
    if (!CheckCardImageFormat(FPath, Size, FAT32, Label, ErrStr) || !LockForWriting(ErrStr))
        return false;
    if (!File.isFile()) {
        // A new image holds no card to lose: it is made at once, as the formatter makes it.
        if (!TakePreparedFormat(FAT32, Label, Size, FPath, Results) &&
            !CreateCardImage(FPath, Size, FAT32, Label, Results, ErrStr, Yield))
            return false;
        FFormatPending = false;
        FHoldsNoCard = true;
        return NewStaging(ErrStr);
    }
    if (!NewStaging(ErrStr))
        return false;
    FHoldsNoCard = false;
    FFormatPending = true;
    FFormatFAT32 = FAT32;
    FFormatLabel = Label;
    FFormatSize = Size;
    Results << QStringLiteral("The card image %1 will be formatted %2 (%3 MiB) when it is written.")
                   .arg(Id(), FAT32 ? QStringLiteral("FAT32") : QStringLiteral("FAT16"))
                   .arg(Size / (1024 * 1024));
    return true;
}

bool TImageVolume::Root(QString &Folder, QString &ErrStr) {
    if (!LockForWriting(ErrStr))
        return false;
    return CopyOut(Folder, ErrStr);
}

bool TImageVolume::ReadableRoot(QString &Folder, QString &ErrStr) {
    // Reading takes a copy of the image as it is; a writer replaces the image in one rename.
    return CopyOut(Folder, ErrStr);
}

bool TImageVolume::CopyOut(QString &Folder, QString &ErrStr) {
    if (FStaging) {
        Folder = FStaging->Path();
        return true;
    }
    TDriveInfo Info;
    if (!ReadCardImageInfo(FPath, Info, ErrStr) || !NewStaging(ErrStr))
        return false;
    // The image's files are copied out so the engines see the card as it is: in process, and
    // through mtools for an image the reader refuses (it may still be a card mtools can read).
    QString ReadErr;
    if (!CopyOutFatImage(FPath, FStaging->Path(), ReadErr) && !CopyOutWithMtools(ErrStr)) {
        FStaging.reset();
        return false;
    }
    Folder = FStaging->Path();
    return true;
}

std::unique_ptr<TCardReader> TImageVolume::Reader(QString &ErrStr) {
    if (!FStaging) {
        QString ReadErr;
        if (std::unique_ptr<TCardReader> InPlace = OpenImageCardReader(FPath, ReadErr))
            return InPlace;
    }
    return TCardVolume::Reader(ErrStr);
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
                  FStaging->Path() + QLatin1Char('/')},
                 Lines, RunErr, 600000)) {
        ErrStr = QStringLiteral("The files of the card image %1 could not be read: %2")
                     .arg(Id(), RunErr);
        return false;
    }
    return true;
}

bool TImageVolume::HoldsItsOldCard() const {
    // A format waits for Commit, so until then the image on disk is the card it was.
    return FFormatPending && QFileInfo(FPath).isFile();
}

bool TImageVolume::Commit(QString &ErrStr, IProgress *Yield) {
    if (!FStaging) {
        ErrStr = QStringLiteral("Nothing was written to the card image %1.").arg(Id());
        return false;
    }
    if (!LockForWriting(ErrStr))
        return false;
    if (!FFormatPending && !QFileInfo(FPath).isFile()) {
        ErrStr = QStringLiteral("The card image %1 is no longer there; the card was not written.")
                     .arg(FPath);
        return false;
    }
    // The new card is built beside the old one; the old one stays until the rename at the end.
    const QString Temp = SideFile(QStringLiteral(".new"));
    QFile::remove(Temp);
    QString RunErr;
    QStringList Lines;
    if (FFormatPending) {
        if (!TakePreparedFormat(FFormatFAT32, FFormatLabel, FFormatSize, Temp, Lines) &&
            !MakeFatImage(Temp, FFormatSize, FFormatFAT32 ? 32 : 16, FFormatLabel, QString(), Lines,
                          RunErr, Yield)) {
            QFile::remove(Temp);
            ErrStr =
                QStringLiteral("The card image %1 could not be formatted: %2").arg(Id(), RunErr);
            return false;
        }
    } else if (!CopyEmptyFatImage(FPath, Temp, RunErr)) {
        // The image emptied as its formatter left it; an image this cannot read is formatted
        // afresh with the parameters the formatting tools read from it.
        TDriveInfo Info;
        if (!ReadCardImageInfo(FPath, Info, ErrStr)) {
            ErrStr =
                QStringLiteral("The card image %1 is no longer there; the card was not written.")
                    .arg(FPath);
            return false;
        }
        if (!MakeFatImage(Temp, Info.Size, FatBitsOf(Info.FatType), Info.Label, ImageSerial(FPath),
                          Lines, RunErr, Yield)) {
            QFile::remove(Temp);
            ErrStr = QStringLiteral("The card image %1 could not be written: %2").arg(Id(), RunErr);
            return false;
        }
    }
    // The files go in from this process: as mcopy would place them, at the speed of a copy.
    bool Full = false;
    if (!FillFatImage(Temp, FStaging->Path(), Full, RunErr, Yield)) {
        QFile::remove(Temp);
        ErrStr =
            Full ? QStringLiteral("The card image %1 is full; the card was not written.").arg(Id())
                 : QStringLiteral("The card image %1 could not be written: %2").arg(Id(), RunErr);
        return false;
    }
    // The new card reaches the disk before it replaces a card. An image this volume has just
    // made empty holds nothing a power cut could take: it is removed and the new card takes its
    // name without a flush, as a copy onto it would fill it (renamed over a file, the new image
    // would be pushed to the disk at once by the file system).
    if (FHoldsNoCard)
        QFile::remove(FPath);
    if ((!FHoldsNoCard && !SyncFile(Temp)) || !QFileInfo(QFileInfo(FPath).absolutePath()).isDir() ||
        std::rename(QFile::encodeName(Temp).constData(), QFile::encodeName(FPath).constData()) !=
            0) {
        QFile::remove(Temp);
        ErrStr = QStringLiteral("The card image %1 could not be replaced.").arg(FPath);
        return false;
    }
    FFormatPending = false;
    FHoldsNoCard = false;
    return true;
}
