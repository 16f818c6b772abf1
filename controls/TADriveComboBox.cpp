/*
 * A listing travels from Query through ApplyListing, ItemsOf, ApplyList and ChangeDetection to
 * ShowItems, which rebuilds the drop-down; ChangeNotification then turns the current item's text
 * into FDriveId and FDriveLabel and raises OnChange. Background reads start in StartQuery and end
 * in PollDone, which applies, holds or drops the result and arranges the next read. Query alone
 * runs off the UI thread, so FSource must not change during a read. FormatDrive stops polling for
 * the length of a format.
 */
#include "controls/TADriveComboBox.h"

#include "common/Dialogs.h"
#include "media/CardImages.h"
#include "media/CardVolume.h"
#include "media/UDisksSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Keeps the window alive while a formatter runs.
class TEventYield : public IProgress {
public:
    // Handles pending events for up to 50 ms, user input included, so a click can arrive while
    // FormatDrive is still on the stack; its FFormatting test refuses a second format.
    void Yield() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }
};

// Every selector of the program (all live on the UI thread): a card image added in one is
// offered in the others at once.
QList<TADriveComboBox *> &Selectors() {
    static QList<TADriveComboBox *> List;
    return List;
}

QString ImageMenuHint() {
    return QStringLiteral("Choose \"%1\" (or right-click) to add or create a card image.")
        .arg(TADriveComboBox::AddImageEntry);
}

} // namespace

TADriveComboBox::TADriveComboBox(QWidget *Parent) : QComboBox(Parent) {
    Selectors().append(this);
    setToolTip(ImageMenuHint());
    PollTimer.setObjectName(QStringLiteral("PollTimer"));
    PollTimer.setInterval(1000);
    PollTimer.setSingleShot(false);
    connect(&PollTimer, &QTimer::timeout, this, &TADriveComboBox::PollTick);
    connect(&FPoll, &QFutureWatcher<TListing>::finished, this, &TADriveComboBox::PollDone);
    connect(&CardsInUse(), &TCardsInUse::Changed, this, &TADriveComboBox::CardsInUseChanged);
    // activated comes from a user's choice, even of the item already current, and not from
    // setCurrentIndex; code that selects an item has to call ChangeNotification itself.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
        if (Index == AddImageIndex)
            AddImageEntryChosen();
        else
            ChangeNotification();
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TADriveComboBox::ShowImageMenu);
    ShowItems({});
    // Adding to an empty combo box makes the first item current, here the command entry, so it is
    // deselected again.
    setCurrentIndex(-1);
}

// The background read uses this object through its lambda, so destruction waits for it. Leaving
// Selectors keeps AddCardImage in another selector from calling a destroyed one.
TADriveComboBox::~TADriveComboBox() {
    Selectors().removeAll(this);
    PollTimer.stop();
    FPoll.waitForFinished();
}

void TADriveComboBox::SetDriveSource(IDriveSource *Source) {
    // A running Query reads FSource on its own thread, so the pointer changes only after that read
    // has ended.
    FPoll.waitForFinished();
    FSource = Source;
}

IDriveSource &TADriveComboBox::Source() const {
    return FSource ? *FSource : DefaultDriveSource();
}

// Runs on a pool thread for StartQuery and directly for UpdateList and DriveExists, so it must not
// touch widget state; its findings go back in the returned TListing.
TADriveComboBox::TListing TADriveComboBox::Query() const {
    TListing L;
    L.Ok = Source().ListDrives(L.Drives, L.ErrStr);
    return L;
}

// Besides building the texts it refreshes FListError, the tooltip and FItemKinds. ShowItems looks
// the kinds up by item text, so this has to run before the list is shown.
QStringList TADriveComboBox::ItemsOf(const TListing &Listing) {
    FListError = Listing.Ok ? QString() : Listing.ErrStr;
    // Why the list may be short, for the technician, and how to add a card image.
    setToolTip(FListError.isEmpty() ? ImageMenuHint()
                                    : FListError + QLatin1Char('\n') + ImageMenuHint());
    QStringList Items;
    FItemKinds.clear();
    for (const TDriveInfo &D : Listing.Drives)
        if (!FRemoveOnly || IsCardDrive(D)) {
            Items.append(DriveItemText(D));
            if (D.NeedsFormat)
                FItemKinds.insert(Items.last(), DriveKindText(D));
        }
    return Items;
}

// With KeepThroughFailures at 3, the first two failures after a good read raise FFailedPolls to 1
// and 2 and return early; the third makes it 3 and the listing is applied as it came. Without a
// good list there is nothing to keep, so a failure is applied at once.
void TADriveComboBox::ApplyListing(const TListing &Listing) {
    if (Listing.Ok) {
        FFailedPolls = 0;
        FHaveGoodList = true;
    } else if (FHaveGoodList && ++FFailedPolls < KeepThroughFailures) {
        // A passing failure (a busy system, a slow reader): the last good list stays.
        FListError = Listing.ErrStr;
        setToolTip(FListError + QLatin1Char('\n') + ImageMenuHint());
        return;
    }
    ApplyList(ItemsOf(Listing));
}

void TADriveComboBox::SetPolling(bool Value) {
    if (Value == FPolling)
        return;
    FPolling = Value;
    PollTimer.stop();
    FQueryAgain = false;
    FHeld = false;
    if (Value) {
        // The service's signals where it runs (asked afresh: it may have started since).
        if (!FollowsService())
            FWatcher.reset();
        if (!FWatcher && Source().AnnouncesChanges()) {
            FWatcher = std::make_unique<TUDisksWatcher>();
            connect(FWatcher.get(), &TUDisksWatcher::Changed, this,
                    &TADriveComboBox::SourceChanged);
        }
        if (FollowsService())
            StartQuery();
        else
            PollTimer.start();
    }
    // Deselecting with signals on lets listeners such as the eject button see the selection go;
    // the refill below is silent.
    setCurrentIndex(-1);
    FItemKinds.clear();
    ShowItems({});
    {
        const QSignalBlocker Quiet(this);
        setCurrentIndex(-1);
    }
    // With the comparison lists empty, the next listing that holds a drive counts as a change, and
    // ApplyList can then reselect the drive still named in FDriveId.
    FOldDrives.clear();
    FNewDrives.clear();
    FHaveGoodList = false; // the list was emptied: nothing is kept through a failure
    FFailedPolls = 0;
    setEditText(QString());
}

void TADriveComboBox::SetDrive(const QString &Id) {
    if (const int Index = IndexOfDrive(Id); Index >= 0) {
        setCurrentIndex(Index);
        ChangeNotification();
        return;
    }
    // The id is cleared before the index moves, so a slot reacting to currentIndexChanged already
    // reads NoDrive.
    FDriveId = NoDrive;
    FDriveLabel.clear();
    setCurrentIndex(-1);
}

// Asks the source afresh on the calling thread instead of searching the drop-down, so it also
// finds a drive the list does not show yet.
bool TADriveComboBox::DriveExists(const QString &Id, QString &DriveLabel, TDriveInfo &Info) {
    DriveLabel.clear();
    Info = TDriveInfo();
    const TListing L = Query();
    for (const TDriveInfo &D : L.Drives) {
        if (D.Id.compare(Id, Qt::CaseInsensitive) == 0 && (!FRemoveOnly || IsCardDrive(D))) {
            DriveLabel = D.Label;
            Info = D;
            return true;
        }
    }
    return false;
}

bool TADriveComboBox::FindDrive(const QString &Id) {
    QString Label;
    TDriveInfo Info;
    return DriveExists(Id, Label, Info);
}

// Tests size and membership in both directions: the same drives in another order leave the list
// alone, while "sdb1: [A]" becoming "sdb1: [B]" rebuilds it, because the label is part of the
// text.
bool TADriveComboBox::ChangeDetection(const QStringList &NewDrives) {
    FNewDrives = NewDrives;
    bool Changed = FOldDrives.size() != FNewDrives.size();
    for (const QString &S : std::as_const(FOldDrives))
        Changed = Changed || !FNewDrives.contains(S);
    for (const QString &S : std::as_const(FNewDrives))
        Changed = Changed || !FOldDrives.contains(S);
    if (!Changed)
        return false;
    FOldDrives = FNewDrives;
    ShowItems(FNewDrives);
    return true;
}

void TADriveComboBox::ShowItems(const QStringList &Drives) {
    const QSignalBlocker Quiet(this);
    clear();
    // The card-image menu's own entry comes first: reachable without a right click.
    addItem(AddImageEntry);
    setItemData(AddImageIndex, ImageMenuHint(), Qt::ToolTipRole);
    QFont Entry = font();
    Entry.setItalic(true);
    setItemData(AddImageIndex, Entry, Qt::FontRole);
    addItems(Drives);
    // A card that must be formatted says what it holds.
    for (int I = AddImageIndex + 1; I < count(); ++I)
        if (const auto Kind = FItemKinds.constFind(itemText(I)); Kind != FItemKinds.constEnd())
            setItemData(I, *Kind, Qt::ToolTipRole);
}

int TADriveComboBox::IndexOfDrive(const QString &Id) const {
    for (int I = AddImageIndex + 1; I < count(); ++I) {
        QString ItemId, Label;
        if (SplitDriveItemText(itemText(I), ItemId, Label) &&
            ItemId.compare(Id, Qt::CaseInsensitive) == 0)
            return I;
    }
    return -1;
}

void TADriveComboBox::AddImageEntryChosen() {
    // The entry is a command, never a drive: the drive chosen before stays chosen, and a card
    // image added through the menu selects itself.
    {
        const QSignalBlocker Quiet(this);
        setCurrentIndex(FDriveId == NoDrive ? -1 : IndexOfDrive(FDriveId));
    }
    ShowImageMenu(QPoint(0, height()));
}

void TADriveComboBox::ApplyList(const QStringList &NewDrives) {
    // The selection is remembered by its drive id, so a changed label keeps the drive selected.
    const QString Remembered = FDriveId;
    if (!ChangeDetection(NewDrives))
        return;
    // When the card is gone Found stays -1, and ChangeNotification below resets the drive to
    // NoDrive and tells the listeners.
    int Found = -1;
    for (int I = 0; I < count() && Found < 0; ++I) {
        QString Id, Label;
        if (SplitDriveItemText(itemText(I), Id, Label) && Id == Remembered)
            Found = I;
    }
    {
        const QSignalBlocker Quiet(this);
        setCurrentIndex(Found);
    }
    ChangeNotification();
}

void TADriveComboBox::UpdateList() {
    ApplyListing(Query());
}

void TADriveComboBox::ChangeNotification() {
    QString Id, Label;
    if (currentIndex() >= 0 && SplitDriveItemText(currentText(), Id, Label)) {
        FDriveId = Id;
        FDriveLabel = Label;
    } else {
        FDriveId = NoDrive;
        FDriveLabel.clear();
    }
    emit OnChange();
}

bool TADriveComboBox::FollowsService() const {
    return FPolling && FWatcher && FWatcher->Connected();
}

// Stopping first keeps further ticks from arriving during a slow read; PollDone starts the timer
// again, so the second counts from the end of the read.
void TADriveComboBox::PollTick() {
    PollTimer.stop();
    StartQuery(); // when one runs already, it restarts the timer as it ends
}

// Keeps to one read at a time. However many requests arrive meanwhile, FQueryAgain folds them into
// a single further read, started by PollDone.
void TADriveComboBox::StartQuery() {
    if (!FPolling || FFormatting)
        return; // turning polling on again reads the list afresh
    if (FPoll.isRunning()) {
        FQueryAgain = true; // the running read may have missed the change
        return;
    }
    FPoll.setFuture(QtConcurrent::run([this] { return Query(); }));
}

void TADriveComboBox::SourceChanged() {
    // When the service has left the bus, this read falls back to lsblk and the timer takes over
    // as it ends.
    StartQuery();
}

// PollDone did not keep the listing it read during the work, only FHeld, so a fresh read is needed
// once the last card is released.
void TADriveComboBox::CardsInUseChanged() {
    if (FHeld && !CardsInUse().Any()) {
        FHeld = false;
        StartQuery();
    }
}

void TADriveComboBox::PollDone() {
    if (!FPolling || FFormatting)
        return;
    if (CardsInUse().Any()) {
        // A card is being written or read: its window must not see the list change under it.
        FHeld = true;
    } else {
        ApplyListing(FPoll.result());
        emit Polled();
    }
    if (FQueryAgain) {
        FQueryAgain = false;
        StartQuery();
    } else if (!FollowsService()) {
        PollTimer.start();
    }
}

bool TADriveComboBox::FormatDrive(QObject *, const QString &Id, bool FAT32, const QString &VolLabel,
                                  QStringList *Results) {
    QStringList Own;
    QStringList &Lines = Results ? *Results : Own;
    Lines.clear();
    if (FFormatting) {
        Lines.append(QStringLiteral("A format is already running."));
        return false;
    }
    FFormatting = true;
    const QString Remembered = FDriveId;
    SetPolling(false);
    FPoll.waitForFinished();

    TEventYield Yield;
    const bool Result = FormatCardDrive(Id, FAT32, VolLabel, Lines, &Yield, &Source());

    // Cleared before polling resumes, because StartQuery returns at once while it is set and the
    // first read would be lost.
    FFormatting = false;
    SetPolling(true);
    if (Remembered != NoDrive) {
        // The drive comes back once the system has mounted it again.
        QElapsedTimer Waited;
        Waited.start();
        // Each round reads the list and tries to select. A missing drive makes SetDrive reset
        // FDriveId, hence the separate copy in Remembered. The time is checked after the attempt,
        // so even a zero timeout gets one try.
        for (;;) {
            UpdateList();
            SetDrive(Remembered);
            if (FDriveId.compare(Remembered, Qt::CaseInsensitive) == 0)
                break;
            if (Waited.elapsed() >= ReselectTimeoutMS) {
                Lines.append(QStringLiteral("The drive %1 did not come back after formatting.")
                                 .arg(Remembered));
                break;
            }
            // The pause between reads is 25 turns of 10 ms sleep plus up to about 10 ms of event
            // handling, so roughly 250 to 500 ms.
            for (int I = 0; I < 25; ++I) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(10);
            }
        }
    } else {
        UpdateList();
    }
    return Result;
}

bool TADriveComboBox::AddCardImage(const QString &Path, QString &ErrStr) {
    TDriveInfo Info;
    // The image is read before it is registered, so a file that cannot be read never reaches
    // CardImages; ErrStr comes from the step that refused.
    if (!ReadCardImageInfo(Path, Info, ErrStr) || !CardImages().Add(Path, ErrStr))
        return false;
    UpdateList();
    SetDrive(Info.Id);
    for (TADriveComboBox *Other : Selectors())
        if (Other != this && Other->Polling())
            Other->UpdateList();
    return true;
}

bool TADriveComboBox::NewCardImage(const QString &Path, qint64 SizeBytes, QString &ErrStr) {
    QStringList Lines;
    // 2LL keeps the product in 64 bits: 2 GiB is 2147483648, one more than a 32-bit int can hold.
    const bool FAT32 = SizeBytes >= 2LL * 1024 * 1024 * 1024;
    if (!CreateCardImage(Path, SizeBytes, FAT32, QString(), Lines, ErrStr))
        return false;
    return AddCardImage(Path, ErrStr);
}

QString TADriveComboBox::DocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Pos is in this control's coordinates. exec runs its own event loop until the menu closes, so
// Menu can live on the stack.
void TADriveComboBox::ShowImageMenu(const QPoint &Pos) {
    QMenu Menu(this);
    Menu.setObjectName(QStringLiteral("CardImageMenu"));
    Menu.addAction(QStringLiteral("Add Card Image..."), this, &TADriveComboBox::AddImageFromDialog);
    Menu.addAction(QStringLiteral("New Card Image..."), this, &TADriveComboBox::NewImageFromDialog);
    Menu.exec(mapToGlobal(Pos));
}

void TADriveComboBox::AddImageFromDialog() {
    const QString Path = Dialogs().OpenFileName(QStringLiteral("Add Card Image"), DocumentsFolder(),
                                                QStringLiteral("Card images (*.img)"));
    QString Err;
    if (!Path.isEmpty() && !AddCardImage(Path, Err))
        ShowMsg(Err, taCenter, mkError, 10);
}

void TADriveComboBox::NewImageFromDialog() {
    const QString Path =
        Dialogs().SaveFileName(QStringLiteral("New Card Image"), DocumentsFolder(),
                               QStringLiteral("card.img"), QStringLiteral("Card images (*.img)"));
    if (Path.isEmpty())
        return;
    if (QFileInfo::exists(Path) &&
        !ShowMsg(
            QStringLiteral("%1 already exists.\r\nReplace it with an empty card image?").arg(Path),
            taCenter, mkConfirm, 0))
        return;
    QString Err;
    // 256 MiB is 268435456 bytes, below the 2 GiB limit in NewCardImage, so the image is made as
    // FAT16.
    if (!NewCardImage(Path, 256LL * 1024 * 1024, Err))
        ShowMsg(Err, taCenter, mkError, 10);
}
