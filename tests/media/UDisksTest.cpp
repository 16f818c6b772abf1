// The drive layer on the disk service: a mock UDisks2 (udisks2_mock.py) on a private bus that the
// program takes for the system bus. Every call the program makes is recorded by the mock.
#include "controls/TADriveComboBox.h"
#include "controls/TADriveEjectButton.h"
#include "media/CardVolume.h"
#include "media/UDisksDrive.h"
#include "media/UDisksSource.h"
#include "tests/support/Screenshot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// One private bus and one mock service for the whole run: the program keeps its first system bus
// connection for the life of the process.
class TMockBus : public testing::Environment {
public:
    // The order matters: the bus has to run before its address is known, the address has to be in
    // the environment before anything opens the system bus, and the mock needs both the bus and
    // the mount folder.
    void SetUp() override {
        Daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon.waitForStarted());
        // A read may bring only part of a line, so this repeats until a whole line is there or 30
        // seconds pass without output.
        while (!Daemon.canReadLine() && Daemon.waitForReadyRead(30000)) {
        }
        const QByteArray Address = Daemon.readLine().trimmed();
        ASSERT_FALSE(Address.isEmpty()) << "dbus-daemon gave no address";
        // The D-Bus library reads this variable when the system bus is first opened. Processes
        // started later, such as the mock and the command-line tool, inherit it and so reach the
        // same private bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", Address);
        // The service mounts cards under /media (or /run/media); a card mounted elsewhere counts
        // as a system disk. Where /media is not writable the tests that mount a card skip.
        Mounts = std::make_unique<QTemporaryDir>(QStringLiteral("/media/plv-udisks-XXXXXX"));
        // The default temporary folder still serves the tests that do not need a card mounted in
        // the desktop's place.
        if (!Mounts->isValid())
            Mounts = std::make_unique<QTemporaryDir>();
        StartMock();
    }
    // Also called in the middle of the run, after StopMock. The bus and the mount folder stay the
    // same, so the program's existing connection finds the new service.
    void StartMock() {
        Mock.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(MEDIA_TESTS_DIR "/udisks2_mock.py"), Mounts->path()});
        ASSERT_TRUE(Mock.waitForStarted());
        while (!Mock.canReadLine() && Mock.waitForReadyRead(30000)) {
        }
        // The mock's "ready" line is the handshake: going on before it could send a test's first
        // call to a service that is not there yet.
        ASSERT_EQ(Mock.readLine().trimmed(), QByteArray("ready"))
            << Mock.readAllStandardError().toStdString();
    }
    // Killing lets the service vanish without a farewell. Waiting for the end is needed before the
    // same QProcess can be started again.
    void StopMock() {
        Mock.kill();
        Mock.waitForFinished();
    }
    void TearDown() override {
        StopMock();
        Daemon.kill();
        Daemon.waitForFinished();
    }
    // False when SetUp had to fall back to the default temporary folder.
    bool MountsLikeTheDesktop() const {
        return Mounts->path().startsWith(QStringLiteral("/media/"));
    }
    // The folder is held by pointer because its place is chosen, and possibly replaced, only in
    // SetUp.
    QProcess Daemon, Mock;
    std::unique_ptr<QTemporaryDir> Mounts;
};

// Registered before main runs; googletest owns the object and deletes it, and this pointer only
// lets the tests reach it.
TMockBus *const Bus = static_cast<TMockBus *>(testing::AddGlobalTestEnvironment(new TMockBus));

// Sends a command to the mock's own control object, over the same bus connection the program uses.
// A failed call is recorded as a test failure but still returns its message, so callers must cope
// with a reply without the expected arguments.
QDBusMessage Control(const QString &Method, const QVariantList &Args = {}) {
    QDBusMessage M = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.UDisks2"),
                                                    QStringLiteral("/org/plv/Mock"),
                                                    QStringLiteral("org.plv.Mock"), Method);
    M.setArguments(Args);
    const QDBusMessage R = QDBusConnection::systemBus().call(M);
    EXPECT_EQ(R.type(), QDBusMessage::ReplyMessage) << R.errorMessage().toStdString();
    return R;
}

// The mock hands over its log as JSON text. If the call failed, value(0) is empty and the result
// is an empty array.
QJsonArray Calls() {
    return QJsonDocument::fromJson(
               Control(QStringLiteral("Calls")).arguments().value(0).toByteArray())
        .array();
}

// Calls of Method, as "object" names.
QStringList CallsOf(const QString &Method) {
    // Order and repetitions are kept, so comparing with a list of one name also asserts that the
    // method was called just once.
    QStringList Out;
    for (const QJsonValue &C : Calls())
        if (C.toObject().value(QStringLiteral("method")).toString() == Method)
            Out.append(C.toObject().value(QStringLiteral("object")).toString());
    return Out;
}

// A card stick, a system disk, a blank card, an exFAT card and a backup disk (no card).
const char *const Desk = R"([
  {"name": "sdb", "vendor": "Generic ", "model": "SD/MMC\u0007", "bus": "usb", "size": 4000000000,
   "parts": [{"name": "sdb1", "number": 1, "type": "vfat", "version": "FAT32", "label": "OLD\u0001",
              "size": 3999000000}]},
  {"name": "sda", "vendor": "ATA", "model": "SSD", "bus": "", "removable": false, "system": true,
   "canpoweroff": false, "ejectable": false, "size": 500000000000,
   "parts": [{"name": "sda1", "number": 1, "type": "vfat", "version": "FAT32", "mounts": ["/boot/efi"],
              "size": 500000000},
             {"name": "sda2", "number": 2, "type": "ext4", "mounts": ["/"], "size": 400000000000}]},
  {"name": "sdc", "model": "Blank", "bus": "usb", "size": 2000000000},
  {"name": "mmcblk0", "model": "SC16G", "bus": "sdio", "size": 16000000000,
   "parts": [{"name": "mmcblk0p1", "number": 1, "type": "exfat", "size": 15900000000}]},
  {"name": "sdg", "model": "Backup", "bus": "usb", "size": 1000000000000,
   "parts": [{"name": "sdg1", "number": 1, "type": "ext4", "size": 1000000000000}]}
])";

class UDisks2 : public testing::Test {
protected:
    void SetUp() override {
        // Without the service the drive layer would fall back to the real disks of this machine,
        // so no test may go on.
        ASSERT_TRUE(UDisks::ServiceAvailable());
        // Puts the drives of Desk back and empties the call log, so the counts in a test cover its
        // own calls alone.
        Control(QStringLiteral("Reset"), {QString::fromUtf8(Desk)});
    }
    // Lists the drives afresh on each call, so it shows the state after the latest change. An
    // entry with an empty Id means the drive is not listed.
    static TDriveInfo Listed(const QString &Id) {
        QList<TDriveInfo> Drives;
        QString Err;
        EXPECT_TRUE(ListSystemDrives(Drives, Err)) << Err.toStdString();
        for (const TDriveInfo &D : Drives)
            if (D.Id == Id)
                return D;
        return {};
    }
};

TEST_F(UDisks2, ListsCardsWithCleanTextsAndMarksTheSystemDisk) {
    QList<TDriveInfo> Drives;
    QString Err;
    ASSERT_TRUE(ListSystemDrives(Drives, Err)) << Err.toStdString();
    // The expected order is by Id, not that of Desk. The ext4 volume sda2 and the backup disk are
    // left out, the exFAT card appears under its partition's name, and the card without partitions
    // under the disk's own name.
    QStringList Ids;
    for (const TDriveInfo &D : Drives)
        Ids.append(D.Id);
    // FAT volumes, and one entry to format for a card without any.
    EXPECT_EQ(Ids, (QStringList{QStringLiteral("mmcblk0p1"), QStringLiteral("sda1"),
                                QStringLiteral("sdb1"), QStringLiteral("sdc")}));
    const TDriveInfo Stick = Listed(QStringLiteral("sdb1"));
    // The label and model in Desk end in control characters, which must not reach the user. The
    // vendor's trailing blank must not double the one that joins it to the model.
    EXPECT_EQ(Stick.Label, QStringLiteral("OLD"));
    EXPECT_EQ(Stick.Model, QStringLiteral("Generic SD/MMC"));
    EXPECT_EQ(Stick.FatType, QStringLiteral("FAT32"));
    // This is the size of the partition; the whole disk has 4000000000 bytes.
    EXPECT_EQ(Stick.Size, 3999000000);
    EXPECT_EQ(Stick.Device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(Stick.Disk, QStringLiteral("sdb"));
    EXPECT_TRUE(IsCardDrive(Stick));
    const TDriveInfo Efi = Listed(QStringLiteral("sda1"));
    // The boot partition is FAT and therefore listed, but its System mark keeps it from being
    // taken for a card.
    EXPECT_TRUE(Efi.System);
    EXPECT_FALSE(IsCardDrive(Efi));
    // An empty FatType marks an entry that has to be formatted first, whether the card is bare or
    // holds another file system.
    EXPECT_TRUE(Listed(QStringLiteral("sdc")).FatType.isEmpty());
    EXPECT_TRUE(Listed(QStringLiteral("mmcblk0p1")).FatType.isEmpty());
    EXPECT_TRUE(IsCardDrive(Listed(QStringLiteral("mmcblk0p1"))));
}

TEST_F(UDisks2, WatcherReportsInsertionAndRemoval) {
    TUDisksWatcher Watcher;
    ASSERT_TRUE(Watcher.Connected());
    QSignalSpy Spy(&Watcher, &TUDisksWatcher::Changed);
    Control(QStringLiteral("AddDrive"),
            {QStringLiteral(R"({"name": "sde", "parts": [{"name": "sde1", "type": "vfat",
                "version": "FAT16", "label": "NEW"}]})")});
    // Control blocks without running the event loop, so the service's signal is delivered to the
    // watcher during this wait and not before it.
    ASSERT_TRUE(Spy.wait(30000));
    EXPECT_EQ(Listed(QStringLiteral("sde1")).Label, QStringLiteral("NEW"));
    Spy.clear();
    // Removal names the whole disk, sde; the check below asks for its partition, sde1.
    Control(QStringLiteral("RemoveDrive"), {QStringLiteral("sde")});
    ASSERT_TRUE(Spy.wait(30000));
    EXPECT_TRUE(Listed(QStringLiteral("sde1")).Id.isEmpty());
}

TEST_F(UDisks2, FormatsMountsAndWritesThroughTheService) {
    // The FAT32 pass formats without a progress object, the FAT16 pass with one that runs events,
    // so both ways of waiting for the service are covered.
    for (const bool FAT32 : {true, false}) {
        // The second pass needs the old card and an empty log again; otherwise the count of two
        // calls below would not hold.
        Control(QStringLiteral("Reset"), {QString::fromUtf8(Desk)});
        QString Err, Root;
        auto Card = TCardVolume::Open(QStringLiteral("sdb1"), Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        QStringList Lines;
        // As a window formats: letting its events run while the service works.
        struct TWindowProgress : IProgress {
            void Yield() override { QCoreApplication::processEvents(); }
        } Window;
        ASSERT_TRUE(
            Card->Format(FAT32, QStringLiteral("QV64-TQN"), Lines, Err, FAT32 ? nullptr : &Window))
            << Err.toStdString();
        ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
        // The root has to be the folder the mock mounted, not a path made up from the card's name.
        EXPECT_TRUE(Root.startsWith(Bus->Mounts->path()));
        QFile F(Root + QStringLiteral("/ID.DAT"));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("id");
        F.close();
        EXPECT_TRUE(Card->Commit(Err)) << Err.toStdString();

        const QJsonArray All = Calls();
        // Stops the test on a wrong count, because both entries are indexed below. It also shows
        // that Open and Commit add no call of a recorded kind here.
        ASSERT_EQ(All.size(), 2) << QJsonDocument(All).toJson().toStdString();
        const QJsonObject Format = All[0].toObject();
        EXPECT_EQ(Format.value(QStringLiteral("method")).toString(), QStringLiteral("Format"));
        EXPECT_EQ(Format.value(QStringLiteral("object")).toString(), QStringLiteral("sdb1"));
        EXPECT_EQ(Format.value(QStringLiteral("type")).toString(), QStringLiteral("vfat"));
        const QJsonObject Opts = Format.value(QStringLiteral("options")).toObject();
        EXPECT_EQ(Opts.value(QStringLiteral("label")).toString(), QStringLiteral("QV64-TQN"));
        // The FAT size is passed to mkfs.fat explicitly; left to itself, the tool would choose one
        // by the size of the volume.
        EXPECT_EQ(Opts.value(QStringLiteral("mkfs-args")).toArray(),
                  (QJsonArray{QStringLiteral("-F"),
                              FAT32 ? QStringLiteral("32") : QStringLiteral("16")}));
        // Compared as a JSON value, because a missing option would be undefined and not equal to
        // false. The option has to be sent, so that the service may ask the user for a password.
        EXPECT_EQ(Opts.value(QStringLiteral("auth.no_user_interaction")), QJsonValue(false));
        EXPECT_EQ(All[1].toObject().value(QStringLiteral("method")).toString(),
                  QStringLiteral("Mount"));
        // The open card has to describe the new file system, not the FAT32 volume "OLD" it was
        // opened with.
        EXPECT_EQ(Card->FatType(), FAT32 ? QStringLiteral("FAT32") : QStringLiteral("FAT16"));
        EXPECT_EQ(Card->Label(), QStringLiteral("QV64-TQN"));
    }
}

TEST_F(UDisks2, MountedCardIsUnmountedFormattedAndMountedAgain) {
    if (!Bus->MountsLikeTheDesktop())
        GTEST_SKIP() << "/media is not writable here";
    QString Err, Point;
    // This mount is in the log too, which is why two Mount calls are expected at the end: this one
    // and the one after formatting.
    ASSERT_TRUE(UDisks::Mount(QStringLiteral("sdb1"), Point, Err)) << Err.toStdString();
    QStringList Lines;
    ASSERT_TRUE(FormatCardDrive(QStringLiteral("sdb1"), true, QStringLiteral("A"), Lines));
    EXPECT_EQ(CallsOf(QStringLiteral("Unmount")), QStringList{QStringLiteral("sdb1")});
    EXPECT_EQ(CallsOf(QStringLiteral("Format")), QStringList{QStringLiteral("sdb1")});
    EXPECT_EQ(CallsOf(QStringLiteral("Mount")).size(), 2);
    // A card that was mounted before formatting has to be mounted afterwards as well.
    EXPECT_FALSE(Listed(QStringLiteral("sdb1")).MountPoints.isEmpty());
}

TEST_F(UDisks2, NothingEverReachesTheSystemDisk) {
    QString Err, Point;
    QStringList Lines;
    // Tries the high-level function and then the single service operations, on the listed
    // partition sda1 and on sda2, which the list leaves out.
    EXPECT_FALSE(FormatCardDrive(QStringLiteral("sda1"), true, QStringLiteral("X"), Lines));
    EXPECT_FALSE(UDisks::Format(QStringLiteral("sda1"), true, QStringLiteral("X"), Err));
    EXPECT_FALSE(UDisks::Format(QStringLiteral("sda2"), true, QStringLiteral("X"), Err));
    EXPECT_FALSE(UDisks::Unmount(QStringLiteral("sda1"), Err));
    EXPECT_FALSE(UDisks::Mount(QStringLiteral("sda2"), Point, Err));
    EXPECT_FALSE(UDisks::Eject(QStringLiteral("sda1"), Lines, Err));
    // Err is looked at once, after the ejection, the last of these attempts.
    EXPECT_TRUE(Err.contains(QStringLiteral("system or non-removable"))) << Err.toStdString();
    // An empty log proves that the program itself refused each request before sending it; a
    // refusal by the service would have left an entry.
    EXPECT_TRUE(Calls().isEmpty()) << QJsonDocument(Calls()).toJson().toStdString();
}

TEST_F(UDisks2, MessagesAUserMeets) {
    // The error name alone does not decide the message: Error.Failed stands for a removed card in
    // two rows and for a write-protected one in another. The rows with Remove set take the card
    // away along with the failure, and there the removal is what the user has to be told.
    struct TCase {
        const char *Method, *ErrorName, *Message;
        bool Remove;
        const char *Expected;
    } const Cases[] = {
        {"Format", "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "Not authorized", false,
         "refused the authorisation for formatting the card sdb1"},
        {"Format", "org.freedesktop.UDisks2.Error.Failed", "Error formatting: No such device", true,
         "The card sdb1 was removed during formatting"},
        {"Mount", "org.freedesktop.UDisks2.Error.Failed",
         "wrong fs type; write-protected, mounted read-only", false, "is write-protected"},
        {"Mount", "org.freedesktop.UDisks2.Error.NotAuthorized", "Not authorized", false,
         "refused the authorisation for mounting the card sdb1"},
        {"Mount", "org.freedesktop.UDisks2.Error.Failed", "No such device", true,
         "The card sdb1 was removed during mounting"},
        {"PowerOff", "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized",
         false, "refused the authorisation for powering off the card sdb1"},
        {"PowerOff", "org.freedesktop.UDisks2.Error.DeviceBusy", "Device is busy", false,
         "is in use by another program"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Expected);
        Control(QStringLiteral("Reset"), {QString::fromUtf8(Desk)});
        // Arms the mock so that the named method fails with this error; it has to follow the
        // Reset, which sets up the card anew for each row.
        Control(QStringLiteral("Fail"),
                {QString::fromLatin1(C.Method), QString::fromLatin1(C.ErrorName),
                 QString::fromLatin1(C.Message), C.Remove});
        QString Err, Point;
        QStringList Lines;
        // A QByteArray compares by content; == between two C strings would compare their
        // addresses.
        const QByteArray Method(C.Method);
        // The rows for PowerOff go through Eject, because powering off is a step of the ejection
        // and has no function of its own here.
        const bool Ok = Method == "Format"
                            ? UDisks::Format(QStringLiteral("sdb1"), true, QStringLiteral("L"), Err)
                        : Method == "Mount" ? UDisks::Mount(QStringLiteral("sdb1"), Point, Err)
                                            : UDisks::Eject(QStringLiteral("sdb1"), Lines, Err);
        EXPECT_FALSE(Ok);
        // Only Eject gets Lines, so this matters for the PowerOff rows: a failed ejection must not
        // also promise that the card can be taken out.
        EXPECT_FALSE(Lines.join(QLatin1Char(' ')).contains(QStringLiteral("removed safely")));
        EXPECT_TRUE(Err.contains(QString::fromLatin1(C.Expected))) << Err.toStdString();
    }
}

TEST_F(UDisks2, LockedCardIsNeverFormattedAndBlankCardAsksForAFormat) {
    Control(QStringLiteral("AddDrive"),
            {QStringLiteral(R"({"name": "sdf", "readonly": true, "parts": [{"name": "sdf1",
                "type": "vfat", "version": "FAT32"}]})")});
    QString Err, Root;
    EXPECT_FALSE(UDisks::Format(QStringLiteral("sdf1"), true, QStringLiteral("L"), Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("write-protected"))) << Err.toStdString();
    // The refusal comes before any request to the service, not from the service's answer.
    EXPECT_TRUE(CallsOf(QStringLiteral("Format")).isEmpty());

    // One card has no partition at all and the other an exFAT partition; both have to lead to the
    // same advice.
    for (const char *Blank : {"sdc", "mmcblk0p1"}) {
        auto Card = TCardVolume::Open(QString::fromLatin1(Blank), Err);
        ASSERT_TRUE(Card) << Err.toStdString();
        EXPECT_FALSE(Card->Root(Root, Err));
        EXPECT_TRUE(Err.contains(QStringLiteral("no partition table or no FAT partition")))
            << Err.toStdString();
        EXPECT_TRUE(Err.contains(QStringLiteral("Format it"))) << Err.toStdString();
        QStringList Lines;
        // The same open card is used before and after formatting, so the earlier failure of Root
        // must not stick to it.
        EXPECT_TRUE(Card->Format(true, QStringLiteral("NEW"), Lines, Err)) << Err.toStdString();
        EXPECT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
    }
}

TEST_F(UDisks2, LockedOrPulledCardDuringAWrite) {
    // A locked card can be read but is never written.
    Control(QStringLiteral("AddDrive"),
            {QStringLiteral(R"({"name": "sdf", "readonly": true, "parts": [{"name": "sdf1",
                "type": "vfat", "version": "FAT32", "label": "LOCKED"}]})")});
    QString Err, Root;
    auto Locked = TCardVolume::Open(QStringLiteral("sdf1"), Err);
    ASSERT_TRUE(Locked) << Err.toStdString();
    // Root is asked for a folder to write into and fails on a locked card; ReadableRoot, below,
    // accepts the same card.
    EXPECT_FALSE(Locked->Root(Root, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("The card sdf1 is write-protected")))
        << Err.toStdString();
    EXPECT_TRUE(Locked->ReadableRoot(Root, Err)) << Err.toStdString();
    QStringList Lines;
    EXPECT_FALSE(Locked->Format(true, QStringLiteral("L"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("write-protected"))) << Err.toStdString();
    EXPECT_TRUE(CallsOf(QStringLiteral("Format")).isEmpty());

    // The card is pulled after its files were copied: the write is not reported as done.
    auto Card = TCardVolume::Open(QStringLiteral("sdb1"), Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    ASSERT_TRUE(Card->Root(Root, Err)) << Err.toStdString();
    // Card stays open while the whole disk sdb disappears, so only Commit can notice that the card
    // is gone.
    Control(QStringLiteral("RemoveDrive"), {QStringLiteral("sdb")});
    EXPECT_FALSE(Card->Commit(Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("The card sdb1 was removed before it was complete")))
        << Err.toStdString();
}

// Items of a drive selector.
QStringList ItemsOf(const TADriveComboBox &Box) {
    // The card-image entry leads every list; the drives follow it.
    EXPECT_EQ(Box.itemText(TADriveComboBox::AddImageIndex), TADriveComboBox::AddImageEntry);
    // Starting after the image entry means that an empty result stands for a list without drives,
    // although the box itself still has that entry.
    QStringList Items;
    for (int I = TADriveComboBox::AddImageIndex + 1; I < Box.count(); ++I)
        Items.append(Box.itemText(I));
    return Items;
}

// Waits until the selector has applied a list that satisfies Ok.
template <typename TOk> bool WaitForList(TADriveComboBox &Box, TOk Ok) {
    // The list is checked before each wait, so a state that is already right returns at once. No
    // events run between the check and the wait, so no update slips through in between. The 30
    // seconds apply to each single update, not to the whole wait.
    QSignalSpy Polled(&Box, &TADriveComboBox::Polled);
    while (!Ok(ItemsOf(Box)))
        if (!Polled.wait(30000))
            return false;
    return true;
}

TEST_F(UDisks2, SelectorFollowsTheServiceWithoutPolling) {
    TADriveComboBox Box;
    Box.SetRemovableOnly(true);
    QSignalSpy Changes(&Box, &TADriveComboBox::OnChange);
    Box.SetPolling(true);
    ASSERT_TRUE(Box.FollowsService());
    // The timer is internal to the selector and is found by its object name; the test only watches
    // whether it runs.
    const auto *Timer = Box.findChild<QTimer *>(QStringLiteral("PollTimer"));
    ASSERT_TRUE(Timer);
    // Listed at once, without a timer tick.
    ASSERT_TRUE(WaitForList(
        Box, [](const QStringList &L) { return L.contains(QStringLiteral("sdb1: [OLD]")); }));
    // The system partition has no label, hence the empty brackets in the text it would have.
    EXPECT_FALSE(ItemsOf(Box).contains(QStringLiteral("sda1: []")));
    Box.SetDrive(QStringLiteral("sdb1"));

    // A card is inserted: listed, the selection stays.
    Control(QStringLiteral("AddDrive"),
            {QStringLiteral(R"({"name": "sde", "parts": [{"name": "sde1", "type": "vfat",
                "version": "FAT16", "label": "NEW"}]})")});
    ASSERT_TRUE(WaitForList(
        Box, [](const QStringList &L) { return L.contains(QStringLiteral("sde1: [NEW]")); }));
    EXPECT_EQ(Box.Drive(), QStringLiteral("sdb1"));
    // With the timer idle, the new entry can only have come through the service's signal.
    EXPECT_FALSE(Timer->isActive());

    // The selected card is pulled: no drive, with a change.
    Changes.clear();
    Control(QStringLiteral("RemoveDrive"), {QStringLiteral("sdb")});
    ASSERT_TRUE(WaitForList(
        Box, [](const QStringList &L) { return !L.contains(QStringLiteral("sdb1: [OLD]")); }));
    // Drive() returns "." when no drive is selected.
    EXPECT_EQ(Box.Drive(), QStringLiteral("."));
    // Losing the selected card has to be reported exactly once, however many list updates the
    // removal causes.
    EXPECT_EQ(Changes.count(), 1);
    EXPECT_FALSE(Timer->isActive());

    // Turned off: nothing follows any more.
    Box.SetPolling(false);
    EXPECT_FALSE(Box.FollowsService());
    EXPECT_EQ(ItemsOf(Box).size(), 0);
}

TEST_F(UDisks2, SelectorFallsBackToPollingWhenTheServiceLeaves) {
    TADriveComboBox Box;
    Box.SetRemovableOnly(true);
    Box.SetPolling(true);
    ASSERT_TRUE(WaitForList(
        Box, [](const QStringList &L) { return L.contains(QStringLiteral("sdb1: [OLD]")); }));
    const auto *Timer = Box.findChild<QTimer *>(QStringLiteral("PollTimer"));
    ASSERT_TRUE(Timer);
    // Sets the starting point: the timer has to be idle now, or its running later would prove
    // nothing.
    ASSERT_FALSE(Timer->isActive());

    Bus->StopMock();
    // The destructor restarts the mock even when an assertion leaves the test early, because the
    // tests after this one need the service. It is declared after StopMock, so it never starts a
    // mock that is still running.
    struct TRestart {
        ~TRestart() { Bus->StartMock(); }
    } Restart;
    // qWait runs the event loop, through which the selector learns that the service has left the
    // bus. The loop ends as soon as the timer runs, or after about 30 seconds.
    for (int Waited = 0; Waited < 30000 && !Timer->isActive(); Waited += 10)
        QTest::qWait(10);
    EXPECT_FALSE(Box.FollowsService());
    EXPECT_TRUE(Timer->isActive());
    // The list is what the system tools see now, never the departed service's cards.
    EXPECT_FALSE(ItemsOf(Box).contains(QStringLiteral("sdb1: [OLD]")));
}

TEST_F(UDisks2, WhileACardIsWrittenTheListHoldsAndEjectWaits) {
    // The window is the parent of the widgets and deletes them, so they are created with new and
    // never freed here.
    QWidget Window;
    auto *Row = new QHBoxLayout(&Window);
    auto *Box = new TADriveComboBox(&Window);
    auto *Eject = new TADriveEjectButton(&Window);
    Row->addWidget(Box, 1);
    Row->addWidget(Eject);
    Box->SetRemovableOnly(true);
    Eject->SetDriveComboBox(Box);
    Box->SetPolling(true);
    ASSERT_TRUE(WaitForList(
        *Box, [](const QStringList &L) { return L.contains(QStringLiteral("sdb1: [OLD]")); }));
    Box->SetDrive(QStringLiteral("sdb1"));
    EXPECT_TRUE(Eject->isEnabled());

    QString Err;
    // The card counts as being written for as long as this object lives; everything up to
    // Card.reset() depends on that.
    auto Card = TCardVolume::Open(QStringLiteral("sdb1"), Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    // No event loop has run since Open, so the button has to be disabled at once and not at the
    // next list update.
    EXPECT_FALSE(Eject->isEnabled());
    QStringList Lines;
    // The function behind the button refuses as well, so an ejection from elsewhere cannot
    // interrupt the write.
    EXPECT_FALSE(EjectCardDrive(QStringLiteral("sdb1"), Lines, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("being written or read"))) << Err.toStdString();

    // A card inserted during the write is read but not shown until the write ends.
    QSignalSpy Changes(Box, &TADriveComboBox::OnChange);
    Control(QStringLiteral("AddDrive"),
            {QStringLiteral(R"({"name": "sde", "parts": [{"name": "sde1", "type": "vfat",
                "version": "FAT16", "label": "NEW"}]})")});
    // Waits until the selector has read the new list and is holding it back; checking earlier
    // would only show that the news had not arrived.
    for (int Waited = 0; Waited < 30000 && !Box->HoldingChange(); Waited += 10)
        QTest::qWait(10);
    ASSERT_TRUE(Box->HoldingChange());
    EXPECT_FALSE(ItemsOf(*Box).contains(QStringLiteral("sde1: [NEW]")));
    EXPECT_EQ(Changes.count(), 0);
    // Destroying the card ends the write, and the list held back can now be shown.
    Card.reset();
    ASSERT_TRUE(WaitForList(
        *Box, [](const QStringList &L) { return L.contains(QStringLiteral("sde1: [NEW]")); }));
    // The selection has to survive both the hold and the late update.
    EXPECT_EQ(Box->Drive(), QStringLiteral("sdb1"));
    EXPECT_TRUE(Eject->isEnabled());

    // A window that stops polling for its write empties the list: nothing to eject.
    Box->SetPolling(false);
    EXPECT_FALSE(Eject->isEnabled());
    EXPECT_TRUE(CallsOf(QStringLiteral("PowerOff")).isEmpty());
}

// The result of one run of the command-line tool, with its two output streams kept apart, since
// the tests expect errors on the second.
struct TRun {
    int Exit = -1;
    QString Out, Err;
};

// Runs the tool as a separate process. It inherits the private bus address and therefore sees the
// mock's cards. A crash gives -1, which differs from the 0 and 1 the tests expect.
TRun Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(120000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()),
            QString::fromUtf8(P.readAllStandardError())};
}

TEST_F(UDisks2, PlvListsAndEjectsCards) {
    if (!Bus->MountsLikeTheDesktop())
        GTEST_SKIP() << "/media is not writable here";
    const TRun List = Plv({QStringLiteral("drives")});
    EXPECT_EQ(List.Exit, 0) << List.Err.toStdString();
    EXPECT_TRUE(List.Out.contains(QStringLiteral("sdb1: [OLD]"))) << List.Out.toStdString();
    EXPECT_FALSE(List.Out.contains(QStringLiteral("sda1"))) << List.Out.toStdString();

    QString Err, Point;
    // Mounting the card first gives the ejection something to unmount.
    ASSERT_TRUE(UDisks::Mount(QStringLiteral("sdb1"), Point, Err)) << Err.toStdString();
    const TRun Eject =
        Plv({QStringLiteral("card"), QStringLiteral("eject"), QStringLiteral("sdb1")});
    EXPECT_EQ(Eject.Exit, 0) << Eject.Err.toStdString();
    EXPECT_TRUE(Eject.Out.contains(QStringLiteral("The card sdb1 may now be removed safely.")))
        << Eject.Out.toStdString();
    EXPECT_EQ(CallsOf(QStringLiteral("Unmount")), QStringList{QStringLiteral("sdb1")});
    // Unmounting acts on the partition sdb1 but powering off on the whole disk sdb, so the logged
    // names differ.
    EXPECT_EQ(CallsOf(QStringLiteral("PowerOff")), QStringList{QStringLiteral("sdb")});
    EXPECT_TRUE(Listed(QStringLiteral("sdb1")).Id.isEmpty()); // powered off: gone from the list

    const TRun System =
        Plv({QStringLiteral("card"), QStringLiteral("eject"), QStringLiteral("sda1")});
    EXPECT_EQ(System.Exit, 1);
    EXPECT_TRUE(System.Err.contains(QStringLiteral("system or non-removable")))
        << System.Err.toStdString();
    // Still the one call from the card above: the refused system disk has added none.
    EXPECT_TRUE(CallsOf(QStringLiteral("PowerOff")).size() == 1);

    // No drive of this name exists, so the message has to differ from the one for a refused disk.
    const TRun Gone =
        Plv({QStringLiteral("card"), QStringLiteral("eject"), QStringLiteral("sdz1")});
    EXPECT_EQ(Gone.Exit, 1);
    EXPECT_TRUE(Gone.Err.contains(QStringLiteral("not present"))) << Gone.Err.toStdString();
}

TEST_F(UDisks2, EjectButtonBesideTheSelectorRemovesTheCard) {
    if (!Bus->MountsLikeTheDesktop())
        GTEST_SKIP() << "/media is not writable here";
    QWidget Window;
    auto *Row = new QHBoxLayout(&Window);
    auto *Combo = new TADriveComboBox(&Window);
    auto *Eject = new TADriveEjectButton(&Window);
    Row->addWidget(Combo, 1);
    Row->addWidget(Eject);
    Combo->SetRemovableOnly(true);
    Eject->SetDriveComboBox(Combo);
    EXPECT_FALSE(Eject->isEnabled()); // nothing selected yet
    // Polling is never turned on in this test, so the list is filled by this direct call.
    Combo->UpdateList();
    Combo->SetDrive(QStringLiteral("sdb1"));
    ASSERT_EQ(Combo->Drive(), QStringLiteral("sdb1"));
    EXPECT_TRUE(Eject->isEnabled());
    Window.resize(360, 40);
    Window.show();
    SaveScreenshot(&Window, QStringLiteral("DriveEjectButton"));

    QString Err, Point;
    ASSERT_TRUE(UDisks::Mount(QStringLiteral("sdb1"), Point, Err)) << Err.toStdString();
    // Finished carries the outcome first and the message for the user second.
    QSignalSpy Done(Eject, &TADriveEjectButton::Finished);
    Eject->click();
    // The wait counts only signals that arrive after it begins, so Finished has to come after
    // click() has returned and not from inside it.
    ASSERT_TRUE(Done.wait(60000));
    EXPECT_TRUE(Done.first().at(0).toBool()) << Done.first().at(1).toString().toStdString();
    EXPECT_TRUE(
        Done.first().at(1).toString().contains(QStringLiteral("may now be removed safely")));
    EXPECT_EQ(CallsOf(QStringLiteral("PowerOff")), QStringList{QStringLiteral("sdb")});
    // Nothing polls here, so the entry can only have gone because the ejection itself had the list
    // refreshed.
    EXPECT_FALSE(Combo->FindDrive(QStringLiteral("sdb1")));
    EXPECT_FALSE(Eject->isEnabled());
}

// Does not use the fixture, because the mock is not to be asked for anything. It is still running,
// which makes its card a telltale: seeing it would mean the tool had reached the private bus.
TEST(UDisks2Missing, PlvFallsBackToLsblkWithoutTheService) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // Replaces the address for the child process alone; this process and the tests after it keep
    // the private bus.
    Env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess P;
    P.setProcessEnvironment(Env);
    P.start(QStringLiteral(PLV_TOOL), {QStringLiteral("drives")});
    P.waitForFinished(120000);
    // Whatever lsblk finds on this machine, never the mock's cards.
    EXPECT_FALSE(P.readAllStandardOutput().contains("sdb1: [OLD]"));
}

} // namespace
