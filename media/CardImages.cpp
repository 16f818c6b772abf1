/*
 * Makes FAT card images with mkfs.fat, reads them back with minfo, and keeps the list of images
 * that are offered as drives. CreateCardImage checks the request, lets MakeFatImage format a
 * temporary file and renames it into place. ListDrives takes the paths from the one shared
 * TCardImageList and turns each readable image into a TDriveInfo through ReadCardImageInfo. An
 * image's Id is its bare file name, which PathOf maps back to a path. The list guards its paths
 * with FLock and writes each change to its store file.
 */
#include "media/CardImages.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "media/TAShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

// Judges the text of the path only, not whether the file exists. The length test refuses a bare
// ".img", while "a.img" with its 5 characters passes.
bool IsCardImagePath(const QString &Path) {
    return Path.endsWith(QStringLiteral(".img"), Qt::CaseInsensitive) &&
           QFileInfo(Path).fileName().size() > 4;
}

// Info is written only once minfo has succeeded, so a failure leaves the caller's value as it was.
bool ReadCardImageInfo(const QString &Path, TDriveInfo &Info, QString &ErrStr) {
    const QFileInfo File(Path);
    if (!File.isFile()) {
        ErrStr = QStringLiteral("The card image %1 does not exist.").arg(Path);
        return false;
    }
    QStringList Lines;
    QString RunErr;
    if (!RunTool(QStringLiteral("minfo"),
                 {QStringLiteral("-i"), File.absoluteFilePath(), QStringLiteral("::")}, Lines,
                 RunErr)) {
        ErrStr = QStringLiteral("The card image %1 holds no FAT file system (%2)")
                     .arg(File.fileName(), RunErr);
        return false;
    }
    static const QRegularExpression LabelRe(QStringLiteral("^disk label=\"(.*)\"$"));
    // The quoted type can be padded, so "FAT16   " is trimmed to "FAT16" before it is compared
    // below.
    static const QRegularExpression TypeRe(QStringLiteral("^disk type=\"(.*)\"$"));
    QString Label, Type;
    bool BigFat = false;
    for (const QString &Line : Lines) {
        if (auto M = LabelRe.match(Line); M.hasMatch())
            Label = M.captured(1);
        else if (auto T = TypeRe.match(Line); T.hasMatch())
            Type = T.captured(1).trimmed().toUpper();
        else if (Line.startsWith(QStringLiteral("Big fatlen=")))
            BigFat = true;
    }
    Label = CleanDriveText(Label);
    if (Label == QStringLiteral("NO NAME"))
        Label.clear(); // what the formatter writes when no label is given
    Info = TDriveInfo();
    Info.Id = File.fileName();
    Info.Label = Label;
    Info.Size = File.size();
    // The type text decides when it names a known FAT. Otherwise a "Big fatlen=" line among
    // minfo's output means FAT32, and without one the type stays the general "FAT".
    if (Type == QStringLiteral("FAT12") || Type == QStringLiteral("FAT16") ||
        Type == QStringLiteral("FAT32"))
        Info.FatType = Type;
    else
        Info.FatType = BigFat ? QStringLiteral("FAT32") : QStringLiteral("FAT");
    Info.Removable = true;
    Info.Image = true;
    Info.Device = File.absoluteFilePath();
    return true;
}

bool CheckCardImageFormat(const QString &Path, qint64 SizeBytes, bool FAT32, const QString &Label,
                          QString &ErrStr) {
    if (!IsCardImagePath(Path)) {
        ErrStr =
            QStringLiteral("A card image must be a file whose name ends in \".img\": %1").arg(Path);
        return false;
    }
    if (!CheckVolumeLabel(Label, ErrStr))
        return false;
    const QFileInfo File(Path);
    if (!File.absoluteDir().exists()) {
        ErrStr = QStringLiteral("The folder of the card image %1 does not exist.")
                     .arg(QDir::toNativeSeparators(File.absolutePath()));
        return false;
    }
    // A folder can be named like an image too, and the rename in CreateCardImage could not put a
    // file in its place.
    if (File.isDir()) {
        ErrStr = QStringLiteral("%1 is a folder, not a card image.").arg(Path);
        return false;
    }
    // FAT32 needs 65525 clusters; on a smaller image the formatter makes a volume that readers
    // take for FAT16, so it is refused rather than written wrong.
    if (FAT32 && SizeBytes < MinFat32ImageSize) {
        ErrStr = QStringLiteral("A FAT32 card image needs at least %1 MiB.")
                     .arg(MinFat32ImageSize / (1024 * 1024));
        return false;
    }
    return true;
}

bool CreateCardImage(const QString &Path, qint64 SizeBytes, bool FAT32, const QString &Label,
                     QStringList &Results, QString &ErrStr, IProgress *Yield) {
    Results.clear();
    if (!CheckCardImageFormat(Path, SizeBytes, FAT32, Label, ErrStr))
        return false;
    const QFileInfo File(Path);
    const QString Final = File.absoluteFilePath();
    // For /a/card.img this is /a/.card.img.new. Being in the same folder, it can be renamed
    // without copying, and an existing image stays untouched until the new one is complete.
    const QString Temp =
        File.absolutePath() + QStringLiteral("/.") + File.fileName() + QStringLiteral(".new");
    // A leftover of an interrupted run has to go first, because mkfs.fat -C refuses to create a
    // file that exists.
    QFile::remove(Temp);
    QString MakeErr;
    if (!MakeFatImage(Temp, SizeBytes, FAT32 ? 32 : 16, Label, QString(), Results, MakeErr,
                      Yield)) {
        QFile::remove(Temp);
        ErrStr = QStringLiteral("The card image %1 could not be formatted: %2")
                     .arg(File.fileName(), MakeErr);
        return false;
    }
    // std::rename replaces an existing file on Linux, whereas QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(Temp).constData(), QFile::encodeName(Final).constData()) !=
        0) {
        QFile::remove(Temp);
        ErrStr = QStringLiteral("The card image %1 could not be replaced.").arg(Final);
        return false;
    }
    return true;
}

bool MakeFatImage(const QString &File, qint64 SizeBytes, int FatBits, const QString &Label,
                  const QString &VolumeId, QStringList &Results, QString &ErrStr,
                  IProgress *Yield) {
    // mkfs.fat takes the size in KiB, so a remainder is dropped: 1536 bytes give 1, and 1023 bytes
    // give 0 and are refused.
    const qint64 SizeKiB = SizeBytes / 1024;
    if (SizeKiB <= 0) {
        ErrStr = QStringLiteral("The size of the card image must be positive.");
        return false;
    }
    QStringList Args = {QStringLiteral("-C"), QStringLiteral("-F"), QString::number(FatBits)};
    // Without a label mkfs.fat writes "NO NAME", which ReadCardImageInfo turns back into an empty
    // one.
    if (!Label.isEmpty())
        Args << QStringLiteral("-n") << Label;
    if (!VolumeId.isEmpty())
        Args << QStringLiteral("-i") << VolumeId;
    Args << File << QString::number(SizeKiB);
    QStringList Lines;
    const bool Made = RunTool(QStringLiteral("mkfs.fat"), Args, Lines, ErrStr, 120000, Yield);
    Results += Lines;
    if (!Made) {
        // The formatter's reason, not its version banner (printed first, often read last).
        static const QRegularExpression Banner(
            QStringLiteral("mkfs\\.fat \\d+\\.\\d+\\S* \\([^)]*\\)"));
        QStringList Reasons;
        for (QString Line : Lines) {
            Line = Line.remove(Banner).trimmed();
            // The prefix is 10 characters long. "mkfs.fat: unable to open x" becomes "unable to
            // open x", and the message then reads "mkfs.fat failed: unable to open x". If no line
            // is left, the error from RunTool stands.
            if (Line.startsWith(QStringLiteral("mkfs.fat: ")))
                Line = Line.mid(10);
            if (!Line.isEmpty())
                Reasons << Line;
        }
        if (!Reasons.isEmpty())
            ErrStr = QStringLiteral("mkfs.fat failed: ") + Reasons.join(QLatin1Char(' '));
    }
    return Made;
}

// The folder must exist but the image need not. Adding a listed path again succeeds without a
// change. Another path with the same file name is refused, since both would have the same Id:
// after /a/card.img, /b/CARD.img is turned down.
bool TCardImageList::Add(const QString &Path, QString &ErrStr) {
    if (!IsCardImagePath(Path)) {
        ErrStr =
            QStringLiteral("A card image must be a file whose name ends in \".img\": %1").arg(Path);
        return false;
    }
    const QFileInfo File(Path);
    if (!File.absoluteDir().exists()) {
        ErrStr = QStringLiteral("The folder of the card image %1 does not exist.")
                     .arg(File.absolutePath());
        return false;
    }
    if (!IsValidFileName(File.fileName())) {
        ErrStr = QStringLiteral("The card image name %1 may hold only letters, digits and "
                                "\" !#$%&()+-.=^_~@\".")
                     .arg(File.fileName());
        return false;
    }
    const QString Full = File.absoluteFilePath();
    QMutexLocker Lock(&FLock);
    for (const QString &P : std::as_const(FPaths)) {
        if (P == Full)
            return true;
        if (QFileInfo(P).fileName().compare(File.fileName(), Qt::CaseInsensitive) == 0) {
            ErrStr = QStringLiteral("A card image named %1 is already listed (%2).")
                         .arg(File.fileName(), P);
            return false;
        }
    }
    FPaths.append(Full);
    Save();
    return true;
}

// Takes the path off the list and leaves the image file alone. The path is made absolute as in
// Add, so a relative one matches too.
void TCardImageList::Remove(const QString &Path) {
    QMutexLocker Lock(&FLock);
    FPaths.removeAll(QFileInfo(Path).absoluteFilePath());
    Save();
}

QStringList TCardImageList::Paths() const {
    QMutexLocker Lock(&FLock);
    return FPaths;
}

QString TCardImageList::PathOf(const QString &Id) const {
    QMutexLocker Lock(&FLock);
    for (const QString &P : FPaths)
        if (QFileInfo(P).fileName().compare(Id, Qt::CaseInsensitive) == 0)
            return P;
    return {};
}

// Replaces the list with the file's contents; a file that cannot be opened leaves it empty. Blank
// lines, repeats and paths that do not end in .img are skipped, but a missing image stays listed.
void TCardImageList::SetStoreFile(const QString &File) {
    QMutexLocker Lock(&FLock);
    FStoreFile = File;
    FPaths.clear();
    QFile In(File);
    if (!In.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &Line : In.readAll().split('\n')) {
        const QString Path = QString::fromUtf8(Line).trimmed();
        if (IsCardImagePath(Path) && !FPaths.contains(Path))
            FPaths.append(Path);
    }
}

void TCardImageList::Clear() {
    QMutexLocker Lock(&FLock);
    FPaths.clear();
    Save();
}

// Does not lock by itself: its callers hold FLock. Without a store file the list lives in memory
// only. An empty list is saved as a single line break, which SetStoreFile reads back as no paths.
void TCardImageList::Save() const {
    if (FStoreFile.isEmpty())
        return;
    QString Err;
    WriteFileAtomic(FStoreFile, (FPaths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), Err);
}

TCardImageList &CardImages() {
    static TCardImageList Instance;
    return Instance;
}

bool TCardImageSource::ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) {
    Drives.clear();
    bool Ok = true;
    // Paths returns a copy, so the list is not locked while minfo runs for each image.
    for (const QString &Path : CardImages().Paths()) {
        TDriveInfo Info;
        QString Err;
        if (ReadCardImageInfo(Path, Info, Err)) {
            Drives.append(Info);
        } else if (QFileInfo(Path).exists()) {
            ErrStr = Err;
            Ok = false;
        }
    }
    return Ok;
}
