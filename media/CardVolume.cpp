/*
 * Holds what real drives and card images have in common as card volumes, and decides which of the
 * two a target is. TCardVolume::Open makes that choice once; afterwards callers work through the
 * virtual functions, whose defaults here read through ReadableRoot. Formatting in one call and
 * clearing up after interrupted writes are built on the same volumes. A list guarded by a mutex
 * records the drives in use and signals each change.
 */
#include "media/CardVolume.h"

#include "media/CardImages.h"
#include "media/VolumeKinds.h"

#include <QCoreApplication>
#include <QDir>

// Like Size and FatType, this reads the card again on each call and drops the error. An empty
// label may therefore mean an unreadable card; call Info where the difference matters.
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

bool TCardVolume::RootFileNames(QStringList &Names, QString &ErrStr) {
    QString Root;
    if (!ReadableRoot(Root, ErrStr))
        return false;
    Names = QDir(Root).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    return true;
}

// This default and RootFileNames suit a volume whose ReadableRoot is the card itself. One that has
// to copy files out for ReadableRoot needs its own versions to read in place.
std::unique_ptr<TCardReader> TCardVolume::Reader(QString &ErrStr) {
    QString Root;
    if (!ReadableRoot(Root, ErrStr))
        return nullptr;
    return OpenFolderCardReader(Root);
}

std::unique_ptr<TCardVolume> TCardVolume::Open(const QString &Target, QString &ErrStr,
                                               IDriveSource *Source) {
    const QString T = Target.trimmed();
    if (T.isEmpty() || T == NoDrive) {
        ErrStr = QStringLiteral("No card drive is selected.");
        return nullptr;
    }
    // Comes before the refusal of targets with a '/', since an image may be given by its path. An
    // id is a bare file name, so only a target without '/' is looked up; an unknown one is used as
    // a path, and its existence is not checked because Format may create it.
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
    // Applied on opening, so a drive that may not be formatted cannot be opened for reading
    // either.
    if (const QString Why = TDriveVolume::FormatRefusal(Drive); !Why.isEmpty()) {
        ErrStr = Why;
        return nullptr;
    }
    return std::make_unique<TDriveVolume>(Drive, From);
}

QString CardBusyText(const QString &Id, const QString &Holder) {
    return QStringLiteral("The card %1 is being written by %2; it was not changed. Try again when "
                          "that write has finished.")
        .arg(Id, Holder);
}

QStringList CleanCardLeftovers() {
    QStringList Lines;
    for (const QString &Parent : StagingParents())
        for (const QString &Name : RemoveAbandonedFolders(Parent, QStringLiteral("plv-card-")))
            Lines << QStringLiteral("Removed the staging folder %1 of an interrupted card write.")
                         .arg(Name);
    for (const QString &Image : CardImages().Paths()) {
        TImageVolume Volume(Image);
        Volume.CleanLeftovers(Lines);
    }
    return Lines;
}

bool FormatCardDrive(const QString &Id, bool FAT32, const QString &Label, QStringList &Results,
                     IProgress *Yield, IDriveSource *Source) {
    QString Err;
    std::unique_ptr<TCardVolume> Card = TCardVolume::Open(Id, Err, Source);
    // An image is formatted when the empty card replaces it, as for a write without files.
    if (Card && Card->Format(FAT32, Label, Results, Err, Yield) &&
        (!Card->IsImage() || Card->Commit(Err, Yield)))
        return true;
    // The && chain stops at the first step that fails, so Err holds that step's message.
    Results.append(Err);
    return false;
}

// The disk catches other partitions of the same medium: with {"sdb1", "sdb"} open, asking for
// "sdb2" on "sdb" gives true. An empty Disk is not compared, or it would match open volumes that
// have no disk name.
bool TCardsInUse::Holds(const QString &Id, const QString &Disk) const {
    QMutexLocker Lock(&FLock);
    for (const auto &[OpenId, OpenDisk] : FOpen)
        if (OpenId.compare(Id, Qt::CaseInsensitive) == 0 ||
            (!Disk.isEmpty() && OpenDisk.compare(Disk, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

bool TCardsInUse::Any() const {
    QMutexLocker Lock(&FLock);
    return !FOpen.isEmpty();
}

void TCardsInUse::Add(const TDriveInfo &Drive) {
    {
        // The inner block frees the lock before Changed is emitted. A directly connected slot that
        // calls Holds or Any would otherwise wait for ever on this non-recursive mutex.
        QMutexLocker Lock(&FLock);
        FOpen.append({Drive.Id, Drive.Disk});
    }
    emit Changed();
}

void TCardsInUse::Remove(const TDriveInfo &Drive) {
    {
        QMutexLocker Lock(&FLock);
        // Takes out one entry only, so a drive opened twice stays in use until its second release.
        // Id and Disk must be the same as when it was added.
        FOpen.removeOne(std::pair<QString, QString>{Drive.Id, Drive.Disk});
    }
    emit Changed();
}

TCardsInUse &CardsInUse() {
    // Never destroyed: volumes may be released while the program shuts down.
    static TCardsInUse *const Instance = [] {
        auto *Made = new TCardsInUse;
        // The first call may come from a worker thread, and the object would then belong to that
        // thread.
        if (QCoreApplication *App = QCoreApplication::instance())
            Made->moveToThread(App->thread());
        return Made;
    }();
    return *Instance;
}
