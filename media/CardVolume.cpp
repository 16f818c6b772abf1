#include "media/CardVolume.h"

#include "media/CardImages.h"
#include "media/VolumeKinds.h"

QString TCardVolume::Label() {
    TDriveInfo I;
    QString Err;
    return Info(I, Err) ? I.Label : QString();
}

qint64 TCardVolume::Size() {
    TDriveInfo I;
    QString Err;
    return Info(I, Err) ? I.Size : 0;
}

QString TCardVolume::FatType() {
    TDriveInfo I;
    QString Err;
    return Info(I, Err) ? I.FatType : QString();
}

std::unique_ptr<TCardVolume> TCardVolume::Open(const QString &Target, QString &ErrStr,
                                               IDriveSource *Source) {
    const QString T = Target.trimmed();
    if (T.isEmpty() || T == NoDrive) {
        ErrStr = QStringLiteral("No card drive is selected.");
        return nullptr;
    }
    if (IsCardImagePath(T)) {
        // A registered image by its id first, then a path.
        const QString Registered =
            T.contains(QLatin1Char('/')) ? QString() : CardImages().PathOf(T);
        return std::make_unique<TImageVolume>(Registered.isEmpty() ? T : Registered);
    }
    if (T.contains(QLatin1Char('/'))) {
        ErrStr =
            QStringLiteral("%1 is neither a drive nor a card image (a file ending in \".img\").")
                .arg(T);
        return nullptr;
    }
    IDriveSource &From = Source ? *Source : DefaultDriveSource();
    TDriveInfo Drive;
    if (!FindDriveInfo(From, T, Drive, ErrStr))
        return nullptr;
    if (Drive.Image)
        return std::make_unique<TImageVolume>(Drive.Device);
    if (const QString Why = TDriveVolume::FormatRefusal(Drive); !Why.isEmpty()) {
        ErrStr = Why;
        return nullptr;
    }
    return std::make_unique<TDriveVolume>(Drive, From);
}

bool FormatCardDrive(const QString &Id, bool FAT32, const QString &Label, QStringList &Results,
                     IProgress *Yield, IDriveSource *Source) {
    QString Err;
    std::unique_ptr<TCardVolume> Card = TCardVolume::Open(Id, Err, Source);
    if (Card && Card->Format(FAT32, Label, Results, Err, Yield))
        return true;
    Results.append(Err);
    return false;
}
