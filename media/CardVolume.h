#pragma once
// A card volume: the one way the card engines reach a card, whether it is a real removable drive
// or a card image file. An engine never knows which of the two it writes to.
//
// Writing a card:
//     QString Err;
//     auto Card = TCardVolume::Open(CardDrive, Err);      // id from the selector, or an image path
//     if (!Card || !Card->Format(FAT32, Label, LogLines, Err, Progress)) ... report Err
//     QString Root;
//     if (!Card->Root(Root, Err)) ...                     // folder to write the card's files into
//     ... copy files to Root + "/SETUP.DAT", Root + "/VIDEO.ADS/C001.SZZ" ...
//     if (!Card->Commit(Err, Progress)) ...               // the card is complete only after this
//
// Reading a card (imports): Open, then Reader gives the card's files where they are
// (media/CardReader.h), or ReadableRoot a folder holding them.
//
// A real drive: Root is its mount point (mounted on demand), Commit flushes it to the medium.
// A card image: Root is a private staging folder holding a copy of the image's files; Commit
// builds the image afresh beside the old one (".<name>.new": same size, FAT type, label and
// serial, or as Format asked) and only then renames it over the old image, so a full card, a
// failed copy or a killed run leaves the image as it was. Format itself changes nothing on disk.
// Writing (Format, Root) holds the card for this volume's life: a second writer, in another
// process or window, is refused with a message naming the first.
// All functions return false with a clear message in ErrStr and leave the card untouched when
// they refuse; messages are meant for the caller's log or a message dialog.
#include "common/Progress.h"
#include "media/CardReader.h"
#include "media/DriveInfo.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class TCardVolume {
public:
    virtual ~TCardVolume() = default;

    // Opens the card named by Target: a drive id listed by Source ("sdb1", "card.img"), or the
    // path of a card image (a name ending in ".img"; it need not exist yet: Format creates it).
    // Null with ErrStr when the target is unknown or not a card drive.
    static std::unique_ptr<TCardVolume> Open(const QString &Target, QString &ErrStr,
                                             IDriveSource *Source = nullptr);

    virtual bool IsImage() const = 0;
    // True while nothing of a write has reached the card yet and the card it held is still
    // there: a card image whose new card is built beside it until Commit replaces it. A real
    // drive is written in place, so a failed write has changed it.
    virtual bool HoldsItsOldCard() const { return false; }
    // The id shown in the selector ("sdb1", "card.img").
    virtual QString Id() const = 0;
    // Device or image file path.
    virtual QString Device() const = 0;
    // The current label ("" when none), total size in bytes and FAT type ("FAT16", "FAT32" ...);
    // read afresh from the card. False with ErrStr when the card cannot be read (missing,
    // removed, not formatted).
    virtual bool Info(TDriveInfo &Info, QString &ErrStr) = 0;
    QString Label();
    qint64 Size();
    QString FatType();

    // Formats the card: FAT32 or FAT (FAT16), with the given label of at most 11 characters.
    // The formatter's output lines are appended to Results. Success is the formatter's exit
    // status. A real drive is refused unless it is removable and not a system drive; an image
    // that does not exist yet is created with ImageSize bytes.
    virtual bool Format(bool FAT32, const QString &Label, QStringList &Results, QString &ErrStr,
                        IProgress *Yield = nullptr) = 0;
    // Size of a card image created by Format (ignored for real drives). Default 256 MiB.
    void SetImageSize(qint64 Bytes) { FImageSize = Bytes; }

    // The folder to write the card's files into.
    virtual bool Root(QString &Folder, QString &ErrStr) = 0;
    // Makes everything written under Root lasting on the card.
    virtual bool Commit(QString &ErrStr, IProgress *Yield = nullptr) = 0;
    // A folder holding the card's files, for reading.
    virtual bool ReadableRoot(QString &Folder, QString &ErrStr) = 0;
    // The card's files for reading, where they are: a real drive at its mount point, a card
    // image through the in-process FAT reader (an image that reader refuses is copied out
    // through mtools first). Valid while this volume lives. Null with ErrStr when the card
    // cannot be read.
    virtual std::unique_ptr<TCardReader> Reader(QString &ErrStr);
    // The names of the files in the card's root folder, read where they are (an image is not
    // copied out): enough to tell what a card holds when it is chosen.
    virtual bool RootFileNames(QStringList &Names, QString &ErrStr);
    // What was written under Root is lasting and checked, and will not be read there again: a
    // copy kept for a card image goes (on another thread, while the caller goes on), and the
    // card is read from the image when asked. Nothing to do for a drive.
    virtual void ReleaseRoot() {}
    // A file for a large piece of the card (the site archive) on a quick local file system, when
    // the volume has one: the caller writes it there and links it into the card's root, and it
    // lasts as long as the card's staged copy. Empty when the piece goes into the root itself.
    virtual QString LargeFilePlace() { return {}; }
    // The card is to be formatted so once its files are made: a card image makes its empty card
    // meanwhile, beside itself, and Format takes it if nothing changed. The card is not touched.
    virtual void PrepareFormat(bool FAT32, const QString &Label) {
        Q_UNUSED(FAT32);
        Q_UNUSED(Label);
    }
    // What PrepareFormat made and Format did not take goes.
    virtual void DropPreparedFormat() {}

protected:
    qint64 FImageSize = 256LL * 1024 * 1024;
};

// The refusal of a second writer: the card Id is being written by Holder ("plv, process 4711").
QString CardBusyText(const QString &Id, const QString &Holder);

// Removes what killed card writes left: staging folders in the temporary folder, and the
// unfinished images beside the known card images. Returns one line per thing removed.
QStringList CleanCardLeftovers();

// Formats the card drive Id as the drive selector does (the engine of FormatDrive): opens it,
// refuses what may not be formatted, and runs the formatter. Messages go to Results as well.
bool FormatCardDrive(const QString &Id, bool FAT32, const QString &Label, QStringList &Results,
                     IProgress *Yield = nullptr, IDriveSource *Source = nullptr);

// The real card drives this program has open as card volumes right now: a card is being written
// or read. A card in use is never ejected, and the drive selector holds its list while one is.
// Changed is raised from whichever thread opened or released the volume.
//     connect(&CardsInUse(), &TCardsInUse::Changed, this, &TWindow::UpdateButtons);
//     if (CardsInUse().Holds(QStringLiteral("sdb1"))) ...
class TCardsInUse : public QObject {
    Q_OBJECT
public:
    // True when a volume named Id, or (with Disk given) any volume of the disk Disk, is open.
    bool Holds(const QString &Id, const QString &Disk = QString()) const;
    bool Any() const;
    // Called by the drive volumes as they are opened and released.
    void Add(const TDriveInfo &Drive);
    void Remove(const TDriveInfo &Drive);

signals:
    void Changed();

private:
    mutable QMutex FLock;
    QList<std::pair<QString, QString>> FOpen; // id and disk of each open volume
};

TCardsInUse &CardsInUse();
