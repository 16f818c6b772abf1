// The drive selector with a scripted drive source: listing, selection, polling and formatting.
#include "controls/TADriveComboBox.h"
#include "media/CardImages.h"
#include "media/LsblkSource.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/CardImageMenu.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Returns just the drive rows, so a size of 0 means no drives even though the box itself still
// counts one entry. The first check is an EXPECT, so a wrong leading entry is reported under the
// calling test and the rows are returned all the same.
QStringList ItemsOf(const TADriveComboBox &Box) {
    // The card-image entry leads every list; the drives follow it.
    EXPECT_EQ(Box.itemText(TADriveComboBox::AddImageIndex), TADriveComboBox::AddImageEntry);
    QStringList Items;
    // Starting one past the card-image entry shifts the positions: the first drive is item 0 here
    // but row 1 in the box.
    for (int I = TADriveComboBox::AddImageIndex + 1; I < Box.count(); ++I)
        Items.append(Box.itemText(I));
    return Items;
}

TEST(TADriveComboBox, ListsAndSelectsDrives) {
    TScriptedDriveSource Source;
    TDriveInfo Fixed = Stick(QStringLiteral("sda1"), QStringLiteral("EFI"));
    Fixed.Removable = false;
    TDriveInfo Live = Stick(QStringLiteral("sdc1"), QStringLiteral("LIVE"));
    Live.System = true;
    // The four drives differ in what the filter and the text depend on: a fixed one, a plain
    // stick, a removable one marked as system, and one without a label, which is shown with empty
    // brackets.
    Source.Set({Fixed, Stick(QStringLiteral("sdb1"), QStringLiteral("QV64")), Live,
                Stick(QStringLiteral("mmcblk0p1"), QString())});
    TADriveComboBox Box;
    Box.SetDriveSource(&Source);
    EXPECT_EQ(Box.Drive(), QStringLiteral("."));
    // Created after the source is set, so the counts below start with the first UpdateList.
    QSignalSpy Changes(&Box, &TADriveComboBox::OnChange);

    Box.UpdateList();
    EXPECT_EQ(ItemsOf(Box),
              (QStringList{QStringLiteral("sda1: [EFI]"), QStringLiteral("sdb1: [QV64]"),
                           QStringLiteral("sdc1: [LIVE]"), QStringLiteral("mmcblk0p1: []")}));
    // One change is raised for the whole update, not one for each of the four drives, and it comes
    // although no drive is selected.
    EXPECT_EQ(Changes.count(), 1);

    Box.SetRemovableOnly(true);
    // The checks on the shorter list follow an explicit update. It drops sda1 for not being
    // removable and sdc1 for its System flag, although sdc1 is removable.
    Box.UpdateList();
    EXPECT_EQ(ItemsOf(Box),
              (QStringList{QStringLiteral("sdb1: [QV64]"), QStringLiteral("mmcblk0p1: []")}));
    EXPECT_TRUE(Box.FindDrive(QStringLiteral("sdb1")));
    // sda1 is still in the source, so the answer has to come from the filtered view and not from
    // the raw drive list.
    EXPECT_FALSE(Box.FindDrive(QStringLiteral("sda1")));
    QString Label;
    TDriveInfo Info;
    // Names match without regard to case: "SDB1" finds sdb1 and fills in its label.
    EXPECT_TRUE(Box.DriveExists(QStringLiteral("SDB1"), Label, Info));
    EXPECT_EQ(Label, QStringLiteral("QV64"));
    // Label still holds QV64 from the call before, so the empty check below proves that a miss
    // clears it.
    EXPECT_FALSE(Box.DriveExists(QStringLiteral("sdc1"), Label, Info));
    EXPECT_TRUE(Label.isEmpty());

    // The rows run in order on one box, so each starts from the choice the row before left. The
    // third goes from mmcblk0p1 to an unlisted name: the choice falls back to "." and no change is
    // raised. The last shows that "sd", a mere prefix of sdb1, is not a match.
    struct TCase {
        QString Set;
        QString Drive, DriveLabel, Text;
        bool RaisesChange;
    } const Cases[] = {
        {QStringLiteral("SDB1"), QStringLiteral("sdb1"), QStringLiteral("QV64"),
         QStringLiteral("sdb1: [QV64]"), true},
        {QStringLiteral("mmcblk0p1"), QStringLiteral("mmcblk0p1"), QString(),
         QStringLiteral("mmcblk0p1: []"), true},
        {QStringLiteral("sdc1"), QStringLiteral("."), QString(), QString(), false},
        {QStringLiteral("sd"), QStringLiteral("."), QString(), QString(), false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Set.toStdString());
        Changes.clear();
        Box.SetDrive(C.Set);
        // Drive takes the spelling of the list, not that of the caller: setting "SDB1" gives
        // "sdb1".
        EXPECT_EQ(Box.Drive(), C.Drive);
        EXPECT_EQ(Box.DriveLabel(), C.DriveLabel);
        EXPECT_EQ(Box.currentText(), C.Text);
        EXPECT_EQ(Changes.count(), C.RaisesChange ? 1 : 0);
    }
}

TEST(TADriveComboBox, PollingFollowsInsertionAndRemoval) {
    TScriptedDriveSource Source;
    TADriveComboBox Box;
    Box.SetDriveSource(&Source);
    Box.SetRemovableOnly(true);
    // Polled serves as the clock of this test. Each wait returns once a poll has been made, so the
    // checks after it see the updated list; the 5000 ms are only an upper limit.
    QSignalSpy Polls(&Box, &TADriveComboBox::Polled);
    QSignalSpy Changes(&Box, &TADriveComboBox::OnChange);
    Box.SetPolling(true);
    // A source the disk service does not announce is polled.
    EXPECT_FALSE(Box.FollowsService());
    // The timer is looked up by its object name, so renaming it in the control makes this lookup
    // return null and the assertion below stop the test.
    const auto *Timer = Box.findChild<QTimer *>(QStringLiteral("PollTimer"));
    ASSERT_TRUE(Timer);
    EXPECT_TRUE(Timer->isActive());

    // Nothing present: an unchanged (empty) list raises nothing.
    ASSERT_TRUE(Polls.wait(5000));
    EXPECT_EQ(Changes.count(), 0);
    EXPECT_EQ(ItemsOf(Box).size(), 0);

    // A stick is inserted: listed at the next tick.
    Source.Set({Stick(QStringLiteral("sdb1"), QStringLiteral("QV64"))});
    ASSERT_TRUE(Polls.wait(5000));
    EXPECT_EQ(ItemsOf(Box), QStringList{QStringLiteral("sdb1: [QV64]")});
    // The count runs from the creation of the spy: the empty poll added nothing and the insertion
    // added one.
    EXPECT_EQ(Changes.count(), 1);
    Box.SetDrive(QStringLiteral("sdb1"));
    EXPECT_EQ(Box.DriveLabel(), QStringLiteral("QV64"));

    // Another stick arrives: the selection stays.
    Source.Set({Stick(QStringLiteral("sdb1"), QStringLiteral("QV64")),
                Stick(QStringLiteral("sdc1"), QStringLiteral("GPI"))});
    ASSERT_TRUE(Polls.wait(5000));
    // Only the source was changed, so both rows can have come only from the poll.
    EXPECT_EQ(ItemsOf(Box).size(), 2);
    EXPECT_EQ(Box.Drive(), QStringLiteral("sdb1"));

    // Unchanged: nothing raised.
    Changes.clear();
    ASSERT_TRUE(Polls.wait(5000));
    // The spy was cleared before this wait because selecting sdb1 and the arrival of the second
    // stick came after the last count.
    EXPECT_EQ(Changes.count(), 0);

    // The selected stick is removed: back to no drive, with a change.
    Source.Set({Stick(QStringLiteral("sdc1"), QStringLiteral("GPI"))});
    ASSERT_TRUE(Polls.wait(5000));
    EXPECT_EQ(Box.Drive(), QStringLiteral("."));
    EXPECT_EQ(Box.DriveLabel(), QString());
    EXPECT_EQ(Box.currentText(), QString());
    // Losing a row and losing the selection happen in the same poll and together raise a single
    // change.
    EXPECT_EQ(Changes.count(), 1);

    // Turning polling off empties the list and keeps Drive.
    Box.SetDrive(QStringLiteral("sdc1"));
    Box.SetPolling(false);
    EXPECT_EQ(ItemsOf(Box).size(), 0);
    EXPECT_EQ(Box.Drive(), QStringLiteral("sdc1"));
    // The label is kept along with the drive name, although no row is left to read it from.
    EXPECT_EQ(Box.DriveLabel(), QStringLiteral("GPI"));
}

// A stand-in lsblk that prints the recorded output named in the file "fixture", or fails while
// the file "fail" exists.
class TRecordedLsblk {
public:
    // The script finds its own folder through $0 and reads "fixture" and "fail" on every run, so a
    // test can switch the output between two updates without writing the program again. Show has
    // to come before the first run, or there is no recorded output to print.
    TRecordedLsblk() {
        Program = Dir.filePath(QStringLiteral("lsblk"));
        WriteTestFile(Program, "#!/bin/sh\nd=$(dirname \"$0\")\n"
                               "if [ -e \"$d/fail\" ]; then echo 'lsblk: busy' >&2; exit 1; fi\n"
                               "cat \"" MEDIA_FIXTURES "/$(cat \"$d/fixture\")\"\n");
        // The source starts the script as a program, so the owner needs the execute permission as
        // well as read and write.
        QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void Show(const char *Fixture) {
        WriteTestFile(Dir.filePath(QStringLiteral("fixture")), Fixture);
    }
    // The script only asks whether the file exists, so an empty one is enough. While it is there,
    // each run writes "lsblk: busy" to the error output and exits with 1; removing it brings the
    // recorded output back.
    void Fail(bool On) {
        if (On)
            WriteTestFile(Dir.filePath(QStringLiteral("fail")), "");
        else
            QFile::remove(Dir.filePath(QStringLiteral("fail")));
    }
    // The folder and the script in it are deleted with this object, so it has to outlive the
    // source that runs Program. The tests declare it first for that reason.
    QTemporaryDir Dir;
    QString Program;
};

TEST(TADriveComboBox, PassingListFailureKeepsTheChosenCard) {
    TRecordedLsblk Lsblk;
    Lsblk.Show("usb_stick.json");
    TLsblkDriveSource Source(Lsblk.Program);
    TADriveComboBox Box;
    Box.SetDriveSource(&Source);
    Box.SetRemovableOnly(true);
    Box.UpdateList();
    Box.SetDrive(QStringLiteral("sdb1"));
    ASSERT_EQ(Box.Drive(), QStringLiteral("sdb1"));
    // Created after the card is chosen, so that the choice itself is not counted.
    QSignalSpy Changes(&Box, &TADriveComboBox::OnChange);

    // Failures short of the bound change nothing but the explanation.
    Lsblk.Fail(true);
    // Counting from 1 stops one failure short of the bound: if KeepThroughFailures were 3, this
    // would make two failed updates.
    for (int Poll = 1; Poll < Box.KeepThroughFailures; ++Poll) {
        SCOPED_TRACE(Poll);
        Box.UpdateList();
        EXPECT_EQ(ItemsOf(Box), QStringList{QStringLiteral("sdb1: [QV64-TQN]")});
        EXPECT_EQ(Box.Drive(), QStringLiteral("sdb1"));
        // The text comes from the error output of the script, so the reason given by the tool has
        // to reach ListError.
        EXPECT_TRUE(Box.ListError().contains(QStringLiteral("busy")));
    }
    EXPECT_EQ(Changes.count(), 0);
    Lsblk.Fail(false);
    // One good reading removes the explanation. It lists the same card as before, so still no
    // change is raised.
    Box.UpdateList();
    EXPECT_EQ(Box.Drive(), QStringLiteral("sdb1"));
    EXPECT_TRUE(Box.ListError().isEmpty());
    EXPECT_EQ(Changes.count(), 0);

    // A failure that lasts empties the list at the bound.
    Lsblk.Fail(true);
    // Counting from 0 makes exactly KeepThroughFailures failed updates, one more than the loop
    // above, and the last of them gives the card up.
    for (int Poll = 0; Poll < Box.KeepThroughFailures; ++Poll)
        Box.UpdateList();
    EXPECT_EQ(ItemsOf(Box).size(), 0);
    EXPECT_EQ(Box.Drive(), QStringLiteral("."));
    // The whole run of failures raises one change, at the point where the list is emptied.
    EXPECT_EQ(Changes.count(), 1);
}

TEST(TADriveComboBox, CardsThatNeedAFormatAreOfferedAndSaySo) {
    TRecordedLsblk Lsblk;
    Lsblk.Show("exfat_ntfs_cards.json");
    TLsblkDriveSource Source(Lsblk.Program);
    TADriveComboBox Box;
    Box.SetDriveSource(&Source);
    Box.SetRemovableOnly(true);
    Box.UpdateList();
    ASSERT_EQ(ItemsOf(Box),
              (QStringList{QStringLiteral("sdb1: [SDXC]"), QStringLiteral("sdc1: [STICK]")}));
    // The tooltips are read from rows 1 and 2, because row 0 is the card-image entry.
    EXPECT_EQ(Box.itemData(1, Qt::ToolTipRole).toString(),
              QStringLiteral("exFAT - needs a format"));
    EXPECT_EQ(Box.itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("NTFS - needs a format"));
    // A card that needs a format can still be selected, under the label it has now.
    Box.SetDrive(QStringLiteral("sdb1"));
    EXPECT_EQ(Box.DriveLabel(), QStringLiteral("SDXC"));
}

// The drive's device is an image file standing in for the partition.
QString StandInDevice(const QTemporaryDir &Dir, const QString &Name) {
    const QString Path = Dir.filePath(Name);
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    // Extends the empty file to 64 MiB of zero bytes. It holds no file system yet, so a label
    // found in it later was written by the format.
    F.resize(64LL * 1024 * 1024);
    return Path;
}

TEST(TADriveComboBox, FormatDriveSelectsTheDriveAgain) {
    QTemporaryDir Dir;
    TScriptedDriveSource Source;
    const TDriveInfo X = Stick(QStringLiteral("sdx1"), QStringLiteral("OLD"),
                               StandInDevice(Dir, QStringLiteral("sdx1")));
    const TDriveInfo Y = Stick(QStringLiteral("sdy1"), QStringLiteral("OTHER"),
                               StandInDevice(Dir, QStringLiteral("sdy1")));
    Source.Set({X, Y});
    TADriveComboBox Box;
    Box.SetDriveSource(&Source);
    Box.SetRemovableOnly(true);
    // Shortens the wait for the selected drive, since the second part of this test has to sit it
    // out in full: 300 ms.
    Box.ReselectTimeoutMS = 300;
    Box.UpdateList();
    Box.SetDrive(QStringLiteral("sdx1"));

    QStringList Results;
    EXPECT_TRUE(
        Box.FormatDrive(&Box, QStringLiteral("sdx1"), true, QStringLiteral("QV64-TQN"), &Results))
        << Results.join(QLatin1Char('|')).toStdString();
    // Nothing in this test turns polling on, so it is FormatDrive that leaves it running.
    EXPECT_TRUE(Box.Polling());
    EXPECT_EQ(Box.Drive(), QStringLiteral("sdx1"));
    // The scripted source goes on reporting OLD, so the new label is read from the image file
    // itself.
    EXPECT_EQ(MlabelOf(X.Device), QStringLiteral("QV64-TQN"));

    // The selected drive does not come back: the wait ends with a message and no drive.
    Box.SetDrive(QStringLiteral("sdy1"));
    // Only the source forgets sdy1; the box still has it selected when the format of sdx1 begins.
    // The drive being formatted and the drive being waited for are thus two different ones.
    Source.Set({X});
    EXPECT_TRUE(
        Box.FormatDrive(&Box, QStringLiteral("sdx1"), false, QStringLiteral("QV64"), &Results));
    // The format itself succeeded, so the call returns true, and the drive that stayed away is
    // told only in the last line.
    EXPECT_TRUE(Results.last().contains(QStringLiteral("did not come back")));
    EXPECT_EQ(Box.Drive(), QStringLiteral("."));

    // A refused format is reported in the lines and leaves the card alone.
    TDriveInfo Fixed = X;
    Fixed.Removable = false;
    Source.Set({Fixed});
    // Both the parent window and the list of lines may be null; the refusal then shows in the
    // return value alone.
    EXPECT_FALSE(
        Box.FormatDrive(nullptr, QStringLiteral("sdx1"), true, QStringLiteral("X"), nullptr));
    EXPECT_FALSE(
        Box.FormatDrive(nullptr, QStringLiteral("sdx1"), true, QStringLiteral("X"), &Results));
    EXPECT_TRUE(Results.join(QLatin1Char(' ')).contains(QStringLiteral("not a removable drive")));
    // The label is the one from the second format, not the "X" that both refused calls asked for.
    EXPECT_EQ(MlabelOf(X.Device), QStringLiteral("QV64"));
}

TEST(TADriveComboBox, AddsAndCreatesCardImages) {
    QTemporaryDir Dir;
    TCardImageSource Images;
    TADriveComboBox Box;
    Box.SetDriveSource(&Images);
    Box.SetRemovableOnly(true);
    QString Err;
    // Creates an image of 64 << 20 = 67108864 bytes, lists it and selects it in one call, with no
    // UpdateList by the caller.
    ASSERT_TRUE(Box.NewCardImage(Dir.filePath(QStringLiteral("site.img")), 64LL << 20, Err))
        << Err.toStdString();
    EXPECT_EQ(Box.Drive(), QStringLiteral("site.img"));
    EXPECT_EQ(Box.currentText(), QStringLiteral("site.img: []"));

    QStringList Lines;
    // This writes the image file without going through the box; the AddCardImage call after it is
    // what lists the image.
    ASSERT_TRUE(CreateCardImage(Dir.filePath(QStringLiteral("other.img")), 32LL << 20, false,
                                QStringLiteral("GPI"), Lines, Err));
    ASSERT_TRUE(Box.AddCardImage(Dir.filePath(QStringLiteral("other.img")), Err));
    EXPECT_EQ(ItemsOf(Box),
              (QStringList{QStringLiteral("site.img: []"), QStringLiteral("other.img: [GPI]")}));
    // Adding an image also selects it: the label is that of other.img, while site.img has none.
    EXPECT_EQ(Box.DriveLabel(), QStringLiteral("GPI"));

    // Not a FAT image, or a second image under a name already listed.
    WriteTestFile(Dir.filePath(QStringLiteral("junk.img")), QByteArray(4096, 'j'));
    // 4096 bytes of the letter j contain no FAT boot sector, so the image is turned down for its
    // content.
    EXPECT_FALSE(Box.AddCardImage(Dir.filePath(QStringLiteral("junk.img")), Err));
    QDir().mkpath(Dir.filePath(QStringLiteral("b")));
    // This image is valid and lies in another folder, so only its name can be the reason for the
    // refusal: SITE.img and site.img are the same name when case is ignored.
    ASSERT_TRUE(CreateCardImage(Dir.filePath(QStringLiteral("b/SITE.img")), 32LL << 20, false,
                                QString(), Lines, Err));
    EXPECT_FALSE(Box.AddCardImage(Dir.filePath(QStringLiteral("b/SITE.img")), Err));
    EXPECT_EQ(ItemsOf(Box).size(), 2);
    // The list behind CardImages() does not belong to the objects of this test, so it is emptied
    // to keep these names out of the tests that follow.
    CardImages().Clear();
}

TEST(TADriveComboBox, ACardImageAddedInOneSelectorIsOfferedInTheOthers) {
    QTemporaryDir Dir;
    TCardImageSource Images;
    TADriveComboBox A, B;
    // Both boxes get the same source and the same settings, so the only difference between them is
    // that A makes the image.
    for (TADriveComboBox *Box : {&A, &B}) {
        Box->SetDriveSource(&Images);
        Box->SetRemovableOnly(true);
        Box->SetPolling(true);
        Box->UpdateList();
    }
    QString Err;
    ASSERT_TRUE(A.NewCardImage(Dir.filePath(QStringLiteral("shared.img")), 32LL << 20, Err))
        << Err.toStdString();
    // At once, without waiting for the next poll.
    EXPECT_EQ(ItemsOf(B), QStringList{QStringLiteral("shared.img: []")});
    EXPECT_EQ(B.Drive(), NoDrive) << "the other window keeps its own choice";
    EXPECT_TRUE(B.toolTip().contains(QStringLiteral("card image")));
    EXPECT_TRUE(TADriveComboBox::DocumentsFolder().endsWith(QStringLiteral("/Documents")));
    CardImages().Clear();
}

TEST(TADriveComboBox, TheFirstEntryOpensTheCardImageMenuAndIsNeverADrive) {
    QTemporaryDir Dir;
    TCardImageSource Images;
    TScriptedDialogs Dialogs;
    TADriveComboBox Box;
    Box.SetDriveSource(&Images);
    Box.SetRemovableOnly(true);
    Box.show();
    // Before any drive is listed the entry is there, and nothing is selected.
    EXPECT_EQ(Box.count(), 1);
    EXPECT_EQ(Box.itemText(0), TADriveComboBox::AddImageEntry);
    // A QComboBox selects its first item by itself when it was empty before, so the control has to
    // hold the index at -1 or the card-image entry would look chosen.
    EXPECT_EQ(Box.currentIndex(), -1);
    EXPECT_TRUE(Box.itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("card image")));
    QString Err;
    ASSERT_TRUE(Box.NewCardImage(Dir.filePath(QStringLiteral("first.img")), 32LL << 20, Err))
        << Err.toStdString();
    QStringList Lines;
    ASSERT_TRUE(CreateCardImage(Dir.filePath(QStringLiteral("other.img")), 32LL << 20, false,
                                QStringLiteral("OTHER"), Lines, Err));
    // Created after first.img is made and selected, so only the menu cases are counted.
    QSignalSpy Changes(&Box, &TADriveComboBox::OnChange);

    // The cases share one box and build on each other: the first two must keep first.img, the
    // third adds the image prepared above, and the last names a file that does not exist yet. An
    // empty Picked stands for a cancelled file dialog.
    const struct {
        const char *Way;
        std::function<void(QMenu &)> Answer;
        QString Picked; // what the file dialog answers
        QString Drive;  // chosen afterwards
        bool RaisesChange;
    } Cases[] = {
        {"menu dismissed", [](QMenu &M) { QTest::keyClick(&M, Qt::Key_Escape); }, QString(),
         QStringLiteral("first.img"), false},
        {"add cancelled", [](QMenu &M) { PickMenuItem(M, QStringLiteral("Add Card Image...")); },
         QString(), QStringLiteral("first.img"), false},
        {"image added", [](QMenu &M) { PickMenuItem(M, QStringLiteral("Add Card Image...")); },
         Dir.filePath(QStringLiteral("other.img")), QStringLiteral("other.img"), true},
        {"image created", [](QMenu &M) { PickMenuItem(M, QStringLiteral("New Card Image...")); },
         Dir.filePath(QStringLiteral("new.img")), QStringLiteral("new.img"), true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Way);
        Changes.clear();
        // The answer is set before the menu opens, because the file dialog appears while
        // ChooseAddImageEntry is still running.
        Dialogs.PickedPaths = {C.Picked};
        bool MenuShown = false;
        ChooseAddImageEntry(Box, C.Answer, &MenuShown);
        // Without this check the case of the dismissed menu would also pass if no menu had opened.
        EXPECT_TRUE(MenuShown);
        EXPECT_EQ(Box.Drive(), C.Drive);
        EXPECT_NE(Box.currentIndex(), TADriveComboBox::AddImageIndex);
        // Cuts the row text at the first colon, so "other.img: [OTHER]" is compared as
        // "other.img".
        EXPECT_EQ(Box.currentText().section(QLatin1Char(':'), 0, 0), C.Drive);
        // Only whether a change was raised is compared, not how many there were.
        EXPECT_EQ(Changes.count() > 0, C.RaisesChange);
    }
    EXPECT_EQ(ItemsOf(Box),
              (QStringList{QStringLiteral("first.img: []"), QStringLiteral("other.img: [OTHER]"),
                           QStringLiteral("new.img: []")}));

    // With no drive chosen, the entry leaves the box empty again.
    Box.SetDrive(QStringLiteral("none.img"));
    // none.img is not listed, so setting it has just dropped the choice. Closing the menu
    // unanswered must then lead back to index -1, not to the entry that was clicked.
    ChooseAddImageEntry(Box, [](QMenu &M) { M.close(); });
    EXPECT_EQ(Box.currentIndex(), -1);
    EXPECT_EQ(Box.Drive(), NoDrive);
    CardImages().Clear();
}

} // namespace
