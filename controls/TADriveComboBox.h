#pragma once
// The card-drive selector: a drop-down of the card drives present, each shown as
// id + ": [" + label + "]" ("sdb1: [QV64]", "site.img: []"). With Polling on it follows insertion
// and removal: through the disk service's change signals where the service runs, otherwise by
// looking at the drives once a second; the list is always read in the background, so the window
// never waits for the system. While a card is being written (CardsInUse) the list is held and the
// change is applied when the work ends. It keeps the selected drive's id and label in Drive and
// DriveLabel ("." and "" when none). Its card-image menu adds an existing card image or creates
// a new one; it opens from the list's first entry, "Add card image…" (a command, never a drive),
// and from a right click.
#include "media/DriveInfo.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <memory>

class TUDisksWatcher;

class TADriveComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(bool Polling READ Polling WRITE SetPolling)
    Q_PROPERTY(bool RemovableOnly READ RemovableOnly WRITE SetRemovableOnly)
    Q_PROPERTY(QString Drive READ Drive WRITE SetDrive)
    Q_PROPERTY(QString DriveLabel READ DriveLabel)

public:
    explicit TADriveComboBox(QWidget *Parent = nullptr);
    ~TADriveComboBox() override;

    // The first entry of the list, which opens the card-image menu.
    static inline const QString AddImageEntry = QStringLiteral("Add card image\u2026");
    static constexpr int AddImageIndex = 0;

    // Where the drives come from (not owned); nullptr uses the program's default source.
    void SetDriveSource(IDriveSource *Source);

    bool Polling() const { return FPolling; }
    // Turning polling on or off empties the list; Drive and DriveLabel keep their values. Turned
    // on, the list refills in the background: at once when the service announces changes, at the
    // next tick otherwise (or at once with UpdateList).
    void SetPolling(bool Value);
    // True while polling is on and the disk service's signals are followed instead of a timer.
    bool FollowsService() const;
    // True when a changed list was read while a card was in use; it is shown when the work ends.
    bool HoldingChange() const { return FHeld; }
    bool RemovableOnly() const { return FRemoveOnly; }
    // Only drives that may be written as cards (removable, not system) and card images; takes
    // effect at the next poll.
    void SetRemovableOnly(bool Value) { FRemoveOnly = Value; }

    QString Drive() const { return FDriveId; }
    // Selects the listed drive with this id (case ignored) and raises OnChange; an id that is not
    // listed resets the control to "no drive" without OnChange.
    void SetDrive(const QString &Id);
    QString DriveLabel() const { return FDriveLabel; }

    // True when the drive is present (and, with RemovableOnly, may be written as a card).
    bool FindDrive(const QString &Id);
    // FindDrive, and when it holds the drive's label and details; otherwise empty ones.
    bool DriveExists(const QString &Id, QString &DriveLabel, TDriveInfo &Info);

    // One poll step, at once: rebuilds the list; when it changed, keeps the selection if its item
    // is still listed (else resets to "no drive") and raises OnChange. A drive list that could
    // not be read keeps the last good list (a passing failure must not drop the chosen card);
    // only after KeepThroughFailures failures in a row is the short list shown.
    void UpdateList();
    int KeepThroughFailures = 3;
    // The last drive-list error ("" when the list was read).
    QString ListError() const { return FListError; }

    // Formats the drive Id (FAT32 or FAT16, the given label) while polling is stopped, then
    // selects the drive that was selected before again, waiting at most ReselectTimeoutMS for it
    // to come back. The formatter's lines and any message go to Results (may be null). Success is
    // the formatter's exit status. Owner is kept for the callers' sake and not used.
    bool FormatDrive(QObject *Owner, const QString &Id, bool FAT32, const QString &VolLabel,
                     QStringList *Results);
    int ReselectTimeoutMS = 10000;

    // Registers an existing card image and selects it; false with ErrStr when refused.
    bool AddCardImage(const QString &Path, QString &ErrStr);
    // Creates a card image (FAT32 when it is 2 GiB or more, else FAT16), registers and selects it.
    bool NewCardImage(const QString &Path, qint64 SizeBytes, QString &ErrStr);
    // Where the card-image pickers open: the user's Documents folder.
    static QString DocumentsFolder();

signals:
    void OnChange();
    // After each background poll has been applied.
    void Polled();

private:
    struct TListing {
        QList<TDriveInfo> Drives;
        bool Ok = false;
        QString ErrStr;
    };
    IDriveSource &Source() const;
    TListing Query() const;
    QStringList ItemsOf(const TListing &Listing);
    void ApplyListing(const TListing &Listing);
    bool ChangeDetection(const QStringList &NewDrives);
    // Fills the list: the card-image entry, then the drive items (no selection change raised).
    void ShowItems(const QStringList &Drives);
    // The index of the listed drive with this id (case ignored); -1 when not listed.
    int IndexOfDrive(const QString &Id) const;
    void AddImageEntryChosen();
    void ApplyList(const QStringList &NewDrives);
    void ChangeNotification();
    void PollTick();
    void StartQuery();
    void SourceChanged();
    void CardsInUseChanged();
    void PollDone();
    void ShowImageMenu(const QPoint &Pos);
    void AddImageFromDialog();
    void NewImageFromDialog();

    QTimer PollTimer{this}; // "PollTimer"; runs only while polling without the service's signals
    bool FPolling = false;
    bool FRemoveOnly = false;
    bool FFormatting = false;
    QString FDriveId = NoDrive;
    QString FDriveLabel;
    QStringList FOldDrives, FNewDrives;
    QString FListError;
    int FFailedPolls = 0;
    bool FHaveGoodList = false;
    QHash<QString, QString> FItemKinds; // item text -> what a card that needs a format holds
    IDriveSource *FSource = nullptr;
    QFutureWatcher<TListing> FPoll;
    std::unique_ptr<TUDisksWatcher> FWatcher;
    bool FQueryAgain = false; // a change was announced while the list was being read
    bool FHeld = false;       // a list was read while a card was in use: read again after
};
