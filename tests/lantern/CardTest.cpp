// Whole lantern-line cards written into FAT card images and read back.
#include "common/FileLock.h"
#include "common/PCommon.h"
#include "common/Progress.h"
#include "common/ZipArchive.h"
#include "data/DataMod.h"
#include "data/TableStore.h"
#include "imaging/ConversionCache.h"
#include "lantern/CardFiles.h"
#include "lantern/CardVerify.h"
#include "lantern/CardWriter.h"
#include "lantern/SetupParams.h"
#include "lantern/SetupRecords.h"
#include "lantern/Sites.h"
#include "media/CardVolume.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Keeps each notice and log line in arrival order and answers true to every notice, so a write
// runs through without a user. The lists are not emptied between writes of one test, so a test
// that writes several times has to clear Notices itself before it checks a later write.
class TNoticeRecorder : public IProgress {
public:
    QStringList Notices, Lines;
    bool Notice(const QString &Text, int, int) override {
        Notices << Text;
        return true;
    }
    void Log(const QString &Line) override { Lines << Line; }
};

// Reads the picture size from the first four bytes of a .SZZ file: width, then height, each with
// the low byte first. The bytes 96 00 0C 01 give 0x0096 = 150 by 0x010C = 268. A file that cannot
// be opened or is shorter than four bytes gives the invalid default QSize (-1, -1), which equals
// no expected size, so the comparison in the test fails.
QSize SZZSize(const QString &Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return {};
    const QByteArray H = F.read(4);
    if (H.size() != 4)
        return {};
    // The casts to uint8_t stop a signed char from spreading its sign: 0x96 would otherwise count
    // as -106 and spoil the high byte as well.
    return {uint8_t(H[0]) | uint8_t(H[1]) << 8, uint8_t(H[2]) | uint8_t(H[3]) << 8};
}

// Gives each test a prepared site with one group and the path of a card image, and holds the
// volume whose read-back folder the test looks into. Writer, Progress and Dialogs live as long as
// the test, so their lists and switches carry over from one Write to the next.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        QString Err;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        // The new group must be number 1, because Write and the tests address the car as group 1,
        // car 0.
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
        // The image is named here but not made. The refusal test relies on this: a file at this
        // path means that a write got as far as the card.
        Image = Fixture.Root.filePath(QStringLiteral("card.img"));
    }

    // Writes car 0 of group 1 after Adjust changed its records; the card's files are read back
    // into Root (also when the write names missing files: the rest is on the card).
    bool Write(const std::function<void(TSetUp4 &)> &Adjust, QString &Root, QString &Err) {
        // The records are read anew from the car's folder for each call, and Adjust works on this
        // copy, so a change made for one case of a loop is not carried in memory to the next.
        TLanternRecords R;
        R.CurGroup = 1;
        const QString Car = CarFolder(Site, 1, 0);
        if (!R.ReadSUs(Car, false, Err))
            return false;
        Adjust(R.SU4);
        // Answers that a test queued beforehand are kept; just an empty list gets the single Yes.
        // A test that expects further questions must queue all the answers itself, with the model
        // confirmation first.
        if (Dialogs.Answers.isEmpty())
            Dialogs.Answers = {true}; // the model confirmation
        Card = TCardVolume::Open(Image, Err);
        if (!Card)
            return false;
        // The volume and the writer are given the same 48 MiB (50,331,648 bytes). The models test
        // expects FAT16 from a card of this size, so a change here can change the file system it
        // sees.
        Card->SetImageSize(48LL * 1024 * 1024);
        Writer.SizeHint = 48LL * 1024 * 1024;
        TProfileJob Job{Site, 1, QStringLiteral("Lobby"), 0, &R};
        const bool Written = Writer.WriteProfile(*Card, Job, &Progress, Err);
        // A failed write with names in Missing still left a card worth reading, so the read-back
        // goes on and false is returned at the end. A failure without missing files, such as a
        // refusal, ends here, and Root stays as the caller passed it.
        if (!Written && Writer.Missing.isEmpty())
            return false;
        // A separate error text keeps the writer's message in Err when the read-back succeeds; the
        // missing-files test compares that message word for word.
        QString ReadErr;
        // A second volume opened on the same image makes the tests see what the image really
        // holds, not what the writing volume had staged for it.
        auto Reader = TCardVolume::Open(Image, ReadErr);
        if (!Reader || !Reader->ReadableRoot(Root, ReadErr)) {
            Err = ReadErr;
            return false;
        }
        // The folder named by Root belongs to the reader's copy of the card, so the reader is kept
        // in Card. The next Write replaces Card, so anything needed from an earlier Root has to be
        // read into memory before that.
        Card = std::move(Reader);
        return Written;
    }

    // A car table written as the test wants it.
    void WriteSlots(const QString &File, const QString &Reference,
                    const QList<QVariantList> &Rows) {
        // The old table goes first, so the rows given here are the whole content and not an
        // addition to the fixture's rows.
        QFile::remove(File);
        TTableDB DB;
        DB.DatabaseName = Reference;
        DB.DatabaseFileName = File;
        TTable Table;
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-") + Reference;
        Table.FieldDefs = SlotFields();
        QString Err;
        // ASSERT_TRUE returns from the function it stands in, which is why this helper returns
        // void. Open comes first in the condition, and no rows are appended to a table that did
        // not open.
        ASSERT_TRUE(Table.Open(Err) && Table.AppendRecords(Rows, Err)) << Err.toStdString();
    }
    // NAME of each row, in file order.
    static QStringList NamesIn(const QString &File) {
        TTableDump Dump;
        QString Err;
        EXPECT_TRUE(ReadTableFile(File, Dump, Err)) << File.toStdString() << Err.toStdString();
        QStringList Names;
        for (const QVariantList &Row : Dump.Rows)
            Names << Row.value(0).toString() + QLatin1Char('=') + Row.value(1).toString();
        return Names;
    }

    // Declared first and so destroyed last: the volume, the writer and the site tree go before the
    // fixture that owns the folders they work in.
    TLanternFixture Fixture;
    TDM Data;
    // Tree is built on Data and must stay below it in the declaration order.
    TSiteTree Tree{Data};
    QString Site = QStringLiteral("Grand Hotel");
    QString Image;
    std::unique_ptr<TCardVolume> Card;
    TLanternCardWriter Writer;
    TNoticeRecorder Progress;
    TScriptedDialogs Dialogs;
};

} // namespace

// Writes one card per case on the same fixture and checks label, picture sizes, file kinds and
// setup bytes against the table. The notices are expected to stay empty over all the cases, so a
// notice in an early case also fails the later ones.
TEST_F(CardTest, ModelsGiveTheirLabelsSizesAndFileKinds) {
    // A record of another model that claims the 10-inch display is written without the claim.
    const struct {
        int Model;
        bool Use10, Clock;
        const char *Label;
        QSize PI, Ad;
        const char *Ext;
    } Cases[] = {
        {lmWQZ3, false, true, "QV-64-3_PLV", {150, 268}, {490, 350}, ".SZZ"},
        {lmAC, true, false, "QV-64___PLV", {150, 268}, {490, 384}, ".SZZ"},
        {lmTQN, false, false, "QV-64TQNPLV", {256, 412}, {768, 600}, ".PNG"},
        {lmTQN, true, true, "QV-64TQNPLV", {320, 568}, {12, 10}, ".PNG"}, // ads copied unchanged
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Label);
        QString Root, Err;
        ASSERT_TRUE(Write(
            [&C](TSetUp4 &S) {
                // The record holds the model's number plus one, so the enum value cannot be stored
                // as it is.
                S.HardwareVer = uint16_t(C.Model + 1);
                SetFlagBit(S, &TSetUp4::SU_Flag1, SetupBits::ShowClock, C.Clock);
                SetFlagBit(S, &TSetUp4::AltFlags, SetupBits::Use10Inch, C.Use10);
            },
            Root, Err))
            << Err.toStdString();
        EXPECT_EQ(Card->Label(), QString::fromLatin1(C.Label));
        EXPECT_EQ(Card->FatType(), QStringLiteral("FAT16"));
        EXPECT_TRUE(Progress.Notices.isEmpty())
            << Progress.Notices.join(QLatin1Char('|')).toStdString();
        // These files are expected for each model. The pictures in VIDEO.3DT are named .SZZ here
        // even for the TQN, whose other device pictures are .PNG, so they are listed in full and
        // not built with Ext.
        for (const char *Name : {"ID.DAT",
                                 "SETUP.DAT",
                                 "SETUP2.DAT",
                                 "SETUP.CFG",
                                 "pis1.abs",
                                 "ads1.abs",
                                 "QV64WQZ3.ROM",
                                 "update",
                                 "PROFILE_Grand Hotel.ZIP",
                                 "I001.PNG",
                                 "DATA.BIN",
                                 "PROMPTS.SYS/S001.WAV",
                                 "PROMPTS.SYS/S002.WAV",
                                 "PROMPTS.SYS/S033.WAV",
                                 "PROMPTS.ALM/A001.WAV",
                                 "PROMPTS.FLR/F001.WAV",
                                 "PROMPTS.FLR/F010.WAV",
                                 "PROMPTS.FLR/F100.WAV",
                                 "PROMPTS.FLR/F101.WAV",
                                 "VIDEO.3DT/3HAM.SZZ",
                                 "VIDEO.3DT/3N59.SZZ"})
            EXPECT_TRUE(QFileInfo(Root + QLatin1Char('/') + QLatin1String(Name)).isFile()) << Name;
        EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/USBDRV.ROM")));
        const QString Ext = QString::fromLatin1(C.Ext);
        for (const char *Name : {"VIDEO.FLR/L001", "VIDEO.FLR/L110", "VIDEO.FLR/L210",
                                 "VIDEO.ADS/C000", "VIDEO.ADS/C004", "VIDEO.SYS/I001",
                                 "VIDEO.SYS/I014", "VIDEO.SYS/I002", "VIDEO.SYS/I016"})
            EXPECT_TRUE(QFileInfo(Root + QLatin1Char('/') + QLatin1String(Name) + Ext).isFile())
                << Name;
        // Checked in both directions: I017 has to be there with the clock shown and must be absent
        // without it. A leftover or a needless picture fails as much as a missing one.
        EXPECT_EQ(QFileInfo::exists(Root + QStringLiteral("/VIDEO.SYS/I017") + Ext), C.Clock);
        EXPECT_EQ(QDir(Root + QStringLiteral("/VIDEO.3DT")).entryList(QDir::Files).size(), 217);
        // A .SZZ file is measured by its header, a .PNG by decoding it. A PNG that does not load
        // has a size of 0 by 0 and fails the comparison.
        if (Ext == QStringLiteral(".SZZ")) {
            EXPECT_EQ(SZZSize(Root + QStringLiteral("/VIDEO.FLR/L005.SZZ")), C.PI);
            EXPECT_EQ(SZZSize(Root + QStringLiteral("/VIDEO.ADS/C001.SZZ")), C.Ad);
            EXPECT_EQ(SZZSize(Root + QStringLiteral("/VIDEO.SYS/I009.SZZ")), QSize(58, 58));
        } else {
            EXPECT_EQ(QImage(Root + QStringLiteral("/VIDEO.FLR/L005.PNG")).size(), C.PI);
            EXPECT_EQ(QImage(Root + QStringLiteral("/VIDEO.ADS/C001.PNG")).size(), C.Ad);
        }
        QFile Key(Root + QStringLiteral("/DATA.BIN"));
        ASSERT_TRUE(Key.open(QIODevice::ReadOnly));
        EXPECT_EQ(Key.readAll().toHex(' '), "85 1f 00 00");
        // SETUP.CFG: FirmwareVer (offset 10) is the version available, AltFlags (offset 104)
        // keeps the 10-inch bit only on a TQN.
        const QByteArray Cfg = ReadTestFile(Root + QStringLiteral("/SETUP.CFG"));
        ASSERT_EQ(Cfg.size(), 512);
        // The low byte comes first: 507 is 0x01FB, so the file holds FB at offset 10 and 01 at
        // offset 11.
        EXPECT_EQ(uint8_t(Cfg[10]) | uint8_t(Cfg[11]) << 8, 507);
        // The lmAC case sets the bit in its record but expects 0 on the card; the second lmTQN
        // case expects 1. SETUP2.DAT carries the same bit in its byte 4 and must agree with
        // SETUP.CFG.
        EXPECT_EQ((uint8_t(Cfg[104]) >> SetupBits::Use10Inch) & 1, C.Use10 && C.Model == lmTQN);
        const QByteArray Setup2 = ReadTestFile(Root + QStringLiteral("/SETUP2.DAT"));
        EXPECT_EQ((uint8_t(Setup2[4]) >> SetupBits::Use10Inch) & 1, C.Use10 && C.Model == lmTQN);
    }
}

// Writes the same car twice, the second time with Parallel switched off, and compares the bytes of
// one floor picture from both cards.
TEST_F(CardTest, ParallelAndSerialRunsWriteTheSameFiles) {
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString();
    QFile A(Root + QStringLiteral("/VIDEO.FLR/L107.SZZ"));
    ASSERT_TRUE(A.open(QIODevice::ReadOnly));
    // The bytes are taken now because the next Write replaces the volume that holds this folder.
    const QByteArray Parallel = A.readAll();
    Writer.Parallel = false;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString();
    QFile B(Root + QStringLiteral("/VIDEO.FLR/L107.SZZ"));
    ASSERT_TRUE(B.open(QIODevice::ReadOnly));
    EXPECT_EQ(B.readAll(), Parallel);
}

// Every device picture of a card read back: path below the root -> bytes.
QMap<QString, QByteArray> CardPictures(const QString &Root) {
    // Paths are stored relative to Root, since each read-back lies in a folder of its own and
    // whole paths would differ between two equal cards. A picture that cannot be opened is left
    // out and so shows up as a difference between two maps.
    QMap<QString, QByteArray> Files;
    QDirIterator It(Root, {QStringLiteral("*.SZZ"), QStringLiteral("*.PNG")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        QFile F(Path);
        if (F.open(QIODevice::ReadOnly))
            Files.insert(QDir(Root).relativeFilePath(Path), F.readAll());
    }
    return Files;
}

// Writes the card three times per case: with an empty cache, with the cache filled by the first
// write, and with every entry damaged. All three cards must carry the same pictures.
TEST_F(CardTest, PicturesFromTheCacheAreTheFreshOnesAndAlteredEntriesAreRemade) {
    // The car's own model (device bitmaps), and the PNG pictures of the TQN (resized, or
    // unchanged for 10 inches).
    const struct {
        int Model; // -1: as the car is
        bool Use10;
    } Cases[] = {{-1, false}, {lmTQN, false}, {lmTQN, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Model * 10 + C.Use10);
        const auto Adjust = [&C](TSetUp4 &S) {
            // A negative model leaves the record alone, so this case covers the model that the
            // fixture's car already has.
            if (C.Model < 0)
                return;
            S.HardwareVer = uint16_t(C.Model + 1);
            SetFlagBit(S, &TSetUp4::AltFlags, SetupBits::Use10Inch, C.Use10);
        };
        const QString Cache = TConversionCache::Shared().Folder();
        // Entries left by another case or test would let the first write take pictures from the
        // cache, and Fresh would then not be freshly made.
        QDir(Cache).removeRecursively();
        QDir().mkpath(Cache);
        QString Root, Err;
        ASSERT_TRUE(Write(Adjust, Root, Err)) << Err.toStdString();
        const QMap<QString, QByteArray> Fresh = CardPictures(Root);
        const QStringList Entries = QDir(Cache).entryList({QStringLiteral("*.pic")}, QDir::Files);
        // Guards the comparisons below: two empty maps would be equal, and a cache without entries
        // would leave nothing to reuse or to alter.
        ASSERT_GT(Fresh.size(), 100);
        ASSERT_GE(Entries.size(), 10);
        // The scratch bitmaps of the chain: a picture taken from the cache makes none.
        QDir Temp(TempDir);
        // The first write may have left its bitmaps here. They are removed before the second
        // write, so any bitmap found afterwards was made by it and shows that a picture was
        // converted again.
        for (const QString &Name : Temp.entryList({QStringLiteral("*.BMP")}, QDir::Files))
            Temp.remove(Name);
        ASSERT_TRUE(Write(Adjust, Root, Err)) << Err.toStdString();
        EXPECT_EQ(CardPictures(Root), Fresh);
        // The same entry names after the second write mean that it neither added entries under new
        // keys nor dropped old ones.
        EXPECT_EQ(QDir(Cache).entryList({QStringLiteral("*.pic")}, QDir::Files), Entries);
        EXPECT_EQ(Temp.entryList({QStringLiteral("*.BMP")}, QDir::Files), QStringList());
        // Every entry altered in its last byte: none may reach the card.
        for (const QString &Name : Entries) {
            // ReadWrite opens the entry without cutting it short, so its size stays right and just
            // its content is wrong. F closes at the end of each turn, which puts the change on
            // disk before the next write reads it.
            QFile F(Cache + QLatin1Char('/') + Name);
            ASSERT_TRUE(F.open(QIODevice::ReadWrite));
            const qint64 Last = F.size() - 1;
            F.seek(Last);
            char Byte = 0;
            F.getChar(&Byte);
            // Reading the byte moved the position past the end. Without this second seek the
            // changed byte would be appended and the old one would stay.
            F.seek(Last);
            // XOR with a mask other than zero changes any byte: 0x00 becomes 0x21, and 0x21
            // becomes 0x00.
            F.putChar(char(Byte ^ 0x21));
        }
        // The damaged entries have to be noticed and the pictures made again; an entry used as it
        // stands would show up as a difference from Fresh.
        ASSERT_TRUE(Write(Adjust, Root, Err)) << Err.toStdString();
        EXPECT_EQ(CardPictures(Root), Fresh);
    }
}

// Removes one source of each of five kinds and expects a false result, a card with everything else
// on it, and the same list of missing files in Writer.Missing, in Err and in the dialog.
TEST_F(CardTest, MissingFilesAreNamedAndTheRestIsWritten) {
    QFile::remove(FloorsSrcDir + QStringLiteral("/03_U.PNG"));
    QFile::remove(AdsSrcDir + QStringLiteral("/02.PNG"));
    QFile::remove(FloorPromptsDir + QStringLiteral("/05.WAV"));
    QFile::remove(DateTimeSrcDir + QStringLiteral("/3N07.PNG"));
    QFile::remove(CustomDir + QStringLiteral("/PROMPTS.ALM_01/A001.WAV"));
    QString Root, Err;
    // The order matters, since the answers belong to the questions in turn.
    Dialogs.Answers = {true, true}; // the model; continue without the ad's picture
    EXPECT_FALSE(Write([](TSetUp4 &) {}, Root, Err));
    // The ad without a picture was asked about once, before the card changed.
    ASSERT_EQ(Progress.Notices.size(), 1);
    EXPECT_TRUE(Progress.Notices[0].startsWith(QStringLiteral("Up PI file Error\r\n")));
    // value(1) is the second dialog, after the model confirmation. If fewer dialogs were shown it
    // gives an empty entry, and the check fails instead of reading past the end.
    EXPECT_EQ(Dialogs.Shown.value(1).Text,
              QStringLiteral("Ad 2 has no picture: continue without it?\r\nAd 2: ") + AdsSrcDir +
                  QStringLiteral("/02.PNG"));
    // The lists are compared in order, so this is also the order in which the writer has to
    // report. The alarm is named by its folder and a file pattern, the other four by their own
    // files.
    const QStringList Expected{
        CustomDir + QStringLiteral("/PROMPTS.ALM_01/*.*"),
        FloorsSrcDir + QStringLiteral("/03_U.PNG"), FloorPromptsDir + QStringLiteral("/05.WAV"),
        AdsSrcDir + QStringLiteral("/02.PNG"), DateTimeSrcDir + QStringLiteral("/3N07.PNG")};
    EXPECT_EQ(Writer.Missing, Expected);
    EXPECT_EQ(Err, IncompleteCardText(Expected));
    EXPECT_TRUE(Dialogs.Texts().contains(Err));
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::ProfileDone));
    // Each gap is checked beside a neighbour that must exist. Floor 3 lost its picture but keeps
    // its announcement F003, and floor 5 lost the announcement F005, so one missing file does not
    // take the rest of its slot along.
    EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.FLR/L003.SZZ")));
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.FLR/L004.SZZ")));
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("/PROMPTS.FLR/F003.WAV")));
    EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/PROMPTS.FLR/F005.WAV")));
    EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.ADS/C002.SZZ")));
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.ADS/C003.SZZ")));
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("/DATA.BIN")));
}

TEST_F(CardTest, AdsWithoutPicturesAreAskedAboutOnceBeforeTheCardChanges) {
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString(); // a good card first
    const QString Car = CarFolder(Site, 1, 0);
    QList<QVariantList> Rows;
    // Writes a full table of 50 unnamed rows, so each slot looks for the picture with its own
    // number.
    for (int Idx = 1; Idx <= 50; ++Idx)
        Rows.append({Idx, QString()}); // 29-50 are custom slots without a picture
    WriteSlots(Car + QStringLiteral("/ads1.abs"), QStringLiteral("ads"), Rows);
    QFile::remove(AdsSrcDir + QStringLiteral("/05.PNG"));
    // Declined: the card is not touched.
    const QByteArray Before = ReadTestFile(Image);
    Dialogs.Shown.clear();
    Dialogs.Answers = {true, false};
    EXPECT_FALSE(Write([](TSetUp4 &) {}, Root, Err));
    ASSERT_EQ(Dialogs.Shown.size(), 2);
    const QString Question = Dialogs.Shown[1].Text;
    // Neighbouring numbers are drawn together with an en dash (U+2013): the missing ads 5 and 29
    // to 50 read "Ads 5, 29–50". The files behind them are listed in the same text, up to 50.PNG.
    EXPECT_TRUE(Question.startsWith(QStringLiteral("Ads 5, 29") + QChar(0x2013) +
                                    QStringLiteral("50 have no picture: continue without them?")))
        << Question.toStdString();
    EXPECT_TRUE(Question.contains(AdsSrcDir + QStringLiteral("/50.PNG")));
    EXPECT_EQ(ReadTestFile(Image), Before);
    // Answered Yes: no notice per row; the rows are named as not written.
    Dialogs.Shown.clear();
    Dialogs.Answers = {true, true};
    // The recorder keeps notices from the earlier writes, so it is emptied to make the check below
    // speak for this write alone.
    Progress.Notices.clear();
    EXPECT_FALSE(Write([](TSetUp4 &) {}, Root, Err));
    EXPECT_TRUE(Progress.Notices.isEmpty())
        << Progress.Notices.join(QLatin1Char('|')).toStdString();
    // Slot 5, whose file was removed, and the 22 slots from 29 to 50 make 23.
    EXPECT_EQ(Writer.Missing.size(), 23);
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.ADS/C028.SZZ")));
    EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/VIDEO.ADS/C029.SZZ")));
}

// Absent firmware is not counted as a missing file: the write succeeds, Missing stays empty and
// NoFirmware is set. The user learns of it from the closing message, which becomes a warning that
// still opens with the text for a finished profile.
TEST_F(CardTest, ACardWithoutFirmwareSaysSoAndIsComplete) {
    QFile::remove(FirmwareDir + QStringLiteral("/QV64WQZ3.ROM"));
    QFile::remove(FirmwareDir + QStringLiteral("/update"));
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString();
    EXPECT_TRUE(Writer.NoFirmware);
    EXPECT_TRUE(Writer.Missing.isEmpty());
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Kind, mkWarning);
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(CardText::ProfileDone));
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(QStringLiteral("No firmware files")));
}

// Spoils both car tables and checks that the writer's corrected rows reach the card and the
// archive on it alike. Otherwise a car restored from the archive would differ from its card.
TEST_F(CardTest, CardAndArchiveCarryTheRepairedTables) {
    const QString Car = CarFolder(Site, 1, 0);
    // "Nowhere" is not in the PI name list; the advertisement "7" is written "07".
    WriteSlots(Car + QStringLiteral("/pis1.abs"), QStringLiteral("pis"),
               {{1, QString()}, {2, QStringLiteral("Nowhere")}, {3, QString()}});
    WriteSlots(Car + QStringLiteral("/ads1.abs"), QStringLiteral("ads"),
               {{1, QStringLiteral("7")}, {2, QString()}});
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString();
    // The row count and order stay as they were: slot 2 loses its unknown name but keeps its row.
    const QStringList PIs{QStringLiteral("1="), QStringLiteral("2="), QStringLiteral("3=")};
    const QStringList Ads{QStringLiteral("1=07"), QStringLiteral("2=")};
    EXPECT_EQ(NamesIn(Root + QStringLiteral("/pis1.abs")), PIs);
    EXPECT_EQ(NamesIn(Root + QStringLiteral("/ads1.abs")), Ads);
    // The cleared name's announcement is the slot's own.
    EXPECT_TRUE(ReadTestFile(Root + QStringLiteral("/PROMPTS.FLR/F002.WAV")).endsWith("02"));

    const QString Unpacked = Fixture.Root.filePath(QStringLiteral("archive"));
    ASSERT_TRUE(ExtractZipArchive(Root + QStringLiteral("/PROFILE_Grand Hotel.ZIP"), Unpacked,
                                  TZipLimits(), nullptr, Err))
        << Err.toStdString();
    // The archive holds the site's folder tree, so the car lies under site, group and car number:
    // Grand Hotel, 1, 0.
    const QString InArchive = Unpacked + QStringLiteral("/Grand Hotel/1/0");
    EXPECT_EQ(NamesIn(InArchive + QStringLiteral("/pis1.abs")), PIs);
    EXPECT_EQ(NamesIn(InArchive + QStringLiteral("/ads1.abs")), Ads);
}

// Covers two refusals, a No to the model confirmation and a record with voice mail switched on.
// Neither may create the image, which SetUp leaves absent.
TEST_F(CardTest, RefusalsLeaveTheCardUntouched) {
    QString Root, Err;
    Dialogs.Answers = {false}; // the model confirmation
    EXPECT_FALSE(Write([](TSetUp4 &) {}, Root, Err));
    EXPECT_FALSE(QFileInfo::exists(Image));
    Dialogs.Shown.clear();
    EXPECT_FALSE(
        Write([](TSetUp4 &S) { SetFlagBit(S, &TSetUp4::SU_Flag1, SetupBits::VoiceMailOn, true); },
              Root, Err));
    EXPECT_FALSE(QFileInfo::exists(Image));
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::VoiceMailMissing));
}

TEST_F(CardTest, QuickImportSiteKeepsNoArchiveAndMotionControlGreeting) {
    QString Err;
    // Write finds the car's folder through this member, so changing it moves the whole write to
    // the new site. The site made in SetUp stays but is not used.
    Site = QuickImportSite;
    ASSERT_TRUE(Tree.CreateSite(Site, Err));
    ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("G"), Err), 1);
    QString Root;
    // Controller 3 decides which recordings go onto the card. The fixture's sound files end in a
    // readable text, so the last bytes of S001.WAV and A001.WAV tell which source was taken.
    ASSERT_TRUE(Write([](TSetUp4 &S) { S.Controller = 3; }, Root, Err)) << Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Root + QStringLiteral("/PROFILE_Quick Import.ZIP")));
    QFile Greeting(Root + QStringLiteral("/PROMPTS.SYS/S001.WAV"));
    ASSERT_TRUE(Greeting.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Greeting.readAll().endsWith("greeting MCE"));
    QFile Alarm(Root + QStringLiteral("/PROMPTS.ALM/A001.WAV"));
    ASSERT_TRUE(Alarm.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Alarm.readAll().endsWith("alarm 3"));
}

// Checks how a row's name and index lead to a source picture, and then that PrepAd keeps an
// unconverted copy of a custom ad but not of a standard one.
TEST(CardFiles, AdSources) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare());
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/30.PNG"), 4, 4, 0xFF000000u));
    // The expected base has no extension. An empty name gives the index padded to two digits, and
    // a number as the name wins over the index: "31" in row 2 gives 31. "Promo" in row 7 falls
    // back to 07 but still counts as custom. "../x" falls back to its index in the same way, so
    // the result stays inside the folder of ad pictures.
    const struct {
        const char *Name;
        int Index;
        const char *Base;
        bool Custom;
    } Cases[] = {
        {"", 30, "30", true},    {"5", 5, "05", false},    {"31", 2, "31", true},
        {"123", 4, "123", true}, {"Promo", 7, "07", true}, {"../x", 9, "09", true},
        {"", 0, "00", false},
    };
    for (const auto &C : Cases) {
        QString Base;
        bool Custom = false;
        AdSource(QString::fromLatin1(C.Name), C.Index, Base, Custom);
        EXPECT_EQ(Base, AdsSrcDir + QLatin1Char('/') + QLatin1String(C.Base)) << C.Name;
        EXPECT_EQ(Custom, C.Custom) << C.Name;
    }
    const QString Dest = Fixture.Root.filePath(QStringLiteral("card"));
    TCardContext C;
    EXPECT_TRUE(PrepAd(C, Dest, QString(), 30).Notices.isEmpty());
    EXPECT_TRUE(PrepAd(C, Dest, QStringLiteral("5"), 5).Notices.isEmpty());
    // Ad 30 is custom and leaves its source here; ad 5 is standard and adds nothing, though both
    // rows were prepared without a notice.
    EXPECT_EQ(QDir(Dest + QStringLiteral("/SOURCE.ADS")).entryList(QDir::Files),
              QStringList{QStringLiteral("30.PNG")});
}

namespace {

// Every file below Folder with its bytes, by relative path.
QMap<QString, QByteArray> FilesOf(const QString &Folder) {
    // Looks into the four subfolders named below and no deeper. A subfolder that does not exist
    // adds nothing, so a row function that makes just some of them can be compared too.
    QMap<QString, QByteArray> Files;
    const QDir Base(Folder);
    for (const QString &Sub : {QStringLiteral("VIDEO.FLR"), QStringLiteral("PROMPTS.FLR"),
                               QStringLiteral("VIDEO.ADS"), QStringLiteral("SOURCE.ADS")})
        for (const QString &Name : QDir(Base.filePath(Sub)).entryList(QDir::Files))
            Files.insert(Sub + QLatin1Char('/') + Name,
                         ReadTestFile(Base.filePath(Sub + QLatin1Char('/') + Name)));
    return Files;
}

} // namespace

// The custom advertisements' unconverted copies, made side by side, are the files the rows
// leave one after another: a source named twice is copied once, of two names that differ only
// in case the later row's stays (one file on a card), and a standard or missing source gets none.
TEST(CardFiles, SourceAdCopiesAreTheOnesTheRowsLeaveInTurn) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare());
    // Promo.PNG and PROMO.PNG are two files here, which needs a file system that tells upper from
    // lower case. Different sizes and colours make the bytes show whose copy was kept.
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Promo.PNG"), 12, 10, 0xFFABCDEFu));
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/PROMO.PNG"), 8, 6, 0xFF123456u));
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Sale.PNG"), 5, 7, 0xFF00AA00u));
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/31.PNG"), 4, 4, 0xFF0000AAu));
    // Copies is the number of files expected in SOURCE.ADS. In the last case picture 31 is copied
    // once for rows 31 and 7, and row 2 is standard and gets none. The row named "Nowhere" falls
    // back to its own number and gives the second copy.
    const struct {
        const char *Case;
        QList<TSlotRow> Rows;
        qsizetype Copies;
    } Cases[] = {
        {"one source named twice",
         {{3, QStringLiteral("Promo")}, {4, QStringLiteral("Sale")}, {5, QStringLiteral("Promo")}},
         2},
        {"names that differ in case",
         {{3, QStringLiteral("PROMO")}, {4, QStringLiteral("Promo")}},
         1},
        {"the other way round", {{3, QStringLiteral("Promo")}, {4, QStringLiteral("PROMO")}}, 1},
        {"standard and numbered sources, and a name without its own",
         {{2, QString()},
          {31, QString()},
          {6, QStringLiteral("Nowhere")},
          {7, QStringLiteral("31")}},
         2},
    };
    // Into a staging folder kept in memory the copies are links to the sources, elsewhere
    // copies: the card gets the same files either way.
    QTemporaryDir InMemory(QStringLiteral("/dev/shm/plv-test-XXXXXX"));
    // The folder on disk is tested on every machine. The one in memory joins in where it could be
    // made and InMemoryFolder accepts it.
    QStringList Places = {Fixture.Root.path()};
    if (InMemory.isValid() && InMemoryFolder(InMemory.path()))
        Places << InMemory.path();
    for (const auto &Case : Cases)
        for (const QString &Place : Places) {
            SCOPED_TRACE(std::string(Case.Case) + " in " + Place.toStdString());
            const QString Ref = Fixture.Root.filePath(QStringLiteral("in-turn"));
            const QString Out = Place + QStringLiteral("/side-by-side");
            // Both folders are used again for each case and place, and files from the turn before
            // would falsify the comparison.
            QDir(Ref).removeRecursively();
            QDir(Out).removeRecursively();
            TCardContext C;
            C.CurPath = Fixture.Root.filePath(QStringLiteral("car"));
            // The reference is made row by row in table order, so where two rows claim one file
            // the later row decides. CopyAdSources has to reach the same result from the whole
            // list at once.
            for (const TSlotRow &Row : Case.Rows)
                PrepAd(C, Ref, Row.Name, Row.Idx);
            CopyAdSources(Out, Case.Rows);
            // FilesOf also collects the other folders, but CopyAdSources is answerable for the
            // source copies alone, so the rest is filtered out.
            QMap<QString, QByteArray> Expected;
            const QMap<QString, QByteArray> All = FilesOf(Ref);
            for (auto It = All.cbegin(); It != All.cend(); ++It)
                if (It.key().startsWith(QStringLiteral("SOURCE.ADS/")))
                    Expected.insert(It.key(), It.value());
            EXPECT_EQ(FilesOf(Out), Expected);
            // The count keeps the comparison above from passing on two empty maps.
            EXPECT_EQ(Expected.size(), Case.Copies)
                << QStringList(Expected.keys()).join(' ').toStdString();
            // FilesOf reads through links, so equal bytes do not show how a file was made. This
            // tells the two ways apart: links in memory, real copies elsewhere.
            for (const QString &Name : Expected.keys())
                EXPECT_EQ(QFileInfo(Out + QLatin1Char('/') + Name).isSymLink(),
                          Place == InMemory.path())
                    << Name.toStdString();
        }
}

// Several rows may claim one slot, and parallel work may finish them in any order. The files must
// still be those of the last row in the table, as in a run one by one.
TEST(CardFiles, RowsOfOneSlotGiveTheLastRowOnEveryRun) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare());
    // Each name has pictures and an announcement of its own.
    const struct {
        const char *Code;
        unsigned Colour;
    } Sources[] = {{"X01", 0xFFFF0000u}, {"X02", 0xFF0000FFu}, {"05", 0xFF00FF00u}};
    for (const auto &S : Sources)
        for (const char *Dir : {"_D", "_U", "_B"})
            ASSERT_TRUE(WriteSourcePng(FloorsSrcDir + QLatin1Char('/') + QLatin1String(S.Code) +
                                           QLatin1String(Dir) + QStringLiteral(".PNG"),
                                       6, 10, S.Colour));
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Promo.PNG"), 12, 10, 0xFFABCDEFu));
    // A larger source: the card's writer hands out the rows of larger sources first.
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/Big.PNG"), 60, 40, 0xFF445566u));
    TPINames Names;
    Names.Add(QStringLiteral("Alpha"), QStringLiteral("X01"));
    Names.Add(QStringLiteral("Beta"), QStringLiteral("X02"));

    // Puts unnamed rows for slots 1 to 3 in front of the given ones. A case that lists slot 3
    // twice therefore has three rows for it, the first being the plain one from here.
    const auto Rows = [](std::initializer_list<TSlotRow> Duplicates) {
        QList<TSlotRow> All;
        for (int Idx = 1; Idx <= 3; ++Idx)
            All << TSlotRow{Idx, QString()};
        All << Duplicates;
        return All;
    };
    // In the third case slot 7 has four rows and ends with Beta, and slot 8 ends with Alpha, so
    // the winners are the pictures of X02 and X01. The last case mixes large and small sources,
    // where handing out work by size must not change who comes last.
    const struct {
        const char *Case;
        QList<TSlotRow> PIs, Ads;
    } Cases[] = {
        {"two names, one slot", Rows({{5, QStringLiteral("Alpha")}, {5, QStringLiteral("Beta")}}),
         Rows({{3, QStringLiteral("Promo")}, {3, QString()}})},
        {"the slot's own pictures last",
         Rows({{5, QStringLiteral("Beta")},
               {6, QStringLiteral("Alpha")},
               {5, QStringLiteral("Alpha")},
               {5, QString()}}),
         Rows({{3, QString()}, {4, QStringLiteral("Promo")}, {3, QStringLiteral("Promo")}})},
        {"many rows of one slot",
         Rows({{7, QStringLiteral("Alpha")},
               {7, QStringLiteral("Beta")},
               {7, QStringLiteral("Alpha")},
               {8, QStringLiteral("Beta")},
               {7, QStringLiteral("Beta")},
               {8, QStringLiteral("Alpha")}}),
         Rows({{2, QStringLiteral("Promo")}, {2, QStringLiteral("5")}, {2, QString()}})},
        {"a small source after a large one in one slot, and the other way round",
         Rows({{5, QStringLiteral("Alpha")}}),
         Rows({{2, QStringLiteral("Big")},
               {2, QStringLiteral("Promo")},
               {6, QStringLiteral("Promo")},
               {6, QStringLiteral("Big")}})},
    };
    // A wrong order depends on timing and may not show in a single run, so each case is repeated.
    constexpr int Runs = 25;
    TCardContext C;
    C.CurPath = Fixture.Root.filePath(QStringLiteral("car"));
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Case);
        const QString Ref = Fixture.Root.filePath(QStringLiteral("one-by-one"));
        QDir(Ref).removeRecursively();
        // The reference is made with the parallel switch off.
        PrepPIRows(C, Ref, Case.PIs, Names, false, nullptr);
        PrepAdRows(C, Ref, Case.Ads, false, nullptr);
        const QMap<QString, QByteArray> Expected = FilesOf(Ref);

        // One by one, the last row of a slot decides its files.
        const TSlotRow Last = Case.PIs.last();
        // The last PI row is prepared alone in an empty folder, and each file it makes must be
        // found unchanged in the reference. The reverse is not asked, because the reference also
        // holds the files of the other slots.
        const QString Single = Fixture.Root.filePath(QStringLiteral("last-row"));
        QDir(Single).removeRecursively();
        PrepPI(C, Single, Last.Idx, Last.Name, Names);
        const QMap<QString, QByteArray> LastRow = FilesOf(Single);
        for (const QString &File : LastRow.keys())
            EXPECT_EQ(Expected.value(File), LastRow.value(File)) << File.toStdString();

        // Counts the results that differ from the reference instead of stopping at the first. Each
        // run compares two results, so it can add up to two.
        int Mixed = 0;
        for (int Run = 0; Run < Runs; ++Run) {
            const QString Out = Fixture.Root.filePath(QStringLiteral("run"));
            QDir(Out).removeRecursively();
            PrepPIRows(C, Out, Case.PIs, Names, true, nullptr);
            PrepAdRows(C, Out, Case.Ads, true, nullptr);
            Mixed += FilesOf(Out) != Expected;
            // As the card's writer makes them: PIs and advertisements in one batch.
            QDir(Out).removeRecursively();
            CopyAdSources(Out, Case.Ads);
            PrepPIAndAdPictureRows(C, Out, Case.PIs, Names, Case.Ads, true, nullptr);
            Mixed += FilesOf(Out) != Expected;
        }
        EXPECT_EQ(Mixed, 0) << "of " << Runs << " parallel runs";
    }
}

// The card image is deleted once it is formatted, as the profile's files start going onto it:
// the writer notices it at the next file, writes nothing more, and says the card was erased and
// is incomplete.
TEST_F(CardTest, ACardImageDeletedMidWriteIsNoticedAtTheNextFile) {
    // Deletes the image from inside the write, at a point fixed by the phases reported, so the
    // test needs no timing or second thread.
    class TDeletingProgress : public ICardProgress {
    public:
        explicit TDeletingProgress(QString Image) : FImage(std::move(Image)) {}
        // A Writing phase before Formatting is ignored, because the image must vanish after the
        // erase. Deleted takes the result of the removal, so a failed attempt is tried again at
        // the next Writing phase and a successful one is not repeated.
        void Phase(TCardPhase Phase) override {
            FFormatted = FFormatted || Phase == TCardPhase::Formatting;
            if (FFormatted && Phase == TCardPhase::Writing && !Deleted)
                Deleted = QFile::remove(FImage);
        }
        // Position 0 is not counted, as no file is finished by then. Any later position after the
        // deletion means that the writer went on without a card.
        void FileBar(int Position, int) override {
            if (Deleted && Position > 0)
                ++FilesAfter;
        }
        bool Deleted = false;
        int FilesAfter = 0;

    private:
        QString FImage;
        bool FFormatted = false;
    };
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString(); // a good card first
    // Lets the read-back volume go, so that the write below works with a volume of its own on the
    // same image.
    Card.reset();

    // The steps of Write are repeated here because it passes its own recorder and would try to
    // read back an image that is gone.
    TLanternRecords R;
    R.CurGroup = 1;
    ASSERT_TRUE(R.ReadSUs(CarFolder(Site, 1, 0), false, Err)) << Err.toStdString();
    auto Target = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Target) << Err.toStdString();
    TDeletingProgress Deleting(Image);
    Dialogs.Shown.clear();
    Dialogs.Answers = {true}; // the model confirmation
    TProfileJob Job{Site, 1, QStringLiteral("Lobby"), 0, &R};
    EXPECT_FALSE(Writer.WriteProfile(*Target, Job, &Deleting, Err));
    // Without this the checks below could pass or fail for another reason, such as a write that
    // ended before the image was deleted.
    ASSERT_TRUE(Deleting.Deleted) << "the write reached its files";
    EXPECT_EQ(Deleting.FilesAfter, 0) << "no file is written after the card is gone";
    // The first sentence gives the cause and names the image by its file name, the second tells
    // the state of the card. The same text must be the last dialog, shown as an error.
    EXPECT_EQ(Err, QStringLiteral("The card card.img is no longer there.\r\nThe card was erased "
                                  "and is incomplete."));
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Text, Err);
    EXPECT_EQ(Dialogs.Shown.last().Kind, mkError);
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::ProfileDone));
    EXPECT_FALSE(QFileInfo::exists(Image)) << "nothing makes the deleted image again";
}

// The new card cannot be put in place of the old one (here a folder stands where the new image
// is built): the old card image stays byte for byte, and the message says so instead of calling
// the card erased.
TEST_F(CardTest, AWriteThatCannotReplaceTheImageLeavesItsOldCard) {
    QString Root, Err;
    ASSERT_TRUE(Write([](TSetUp4 &) {}, Root, Err)) << Err.toStdString(); // a good card first
    Card.reset();
    const QByteArray Before = ReadTestFile(Image);
    const QFileInfo File(Image);
    // Makes a folder called .card.img.new beside the image, at the path the volume uses to build
    // the new one. The folder "blocked" inside keeps it from being empty, so a plain removal
    // cannot clear the way. The name has to follow the volume's own naming, or the write would
    // simply succeed.
    ASSERT_TRUE(QDir().mkpath(File.absolutePath() + QStringLiteral("/.") + File.fileName() +
                              QStringLiteral(".new/blocked")));

    TLanternRecords R;
    R.CurGroup = 1;
    ASSERT_TRUE(R.ReadSUs(CarFolder(Site, 1, 0), false, Err)) << Err.toStdString();
    auto Target = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Target) << Err.toStdString();
    Dialogs.Shown.clear();
    Dialogs.Answers = {true}; // the model confirmation
    TProfileJob Job{Site, 1, QStringLiteral("Lobby"), 0, &R};
    EXPECT_FALSE(Writer.WriteProfile(*Target, Job, nullptr, Err));
    // The cause in front depends on the system, so just the closing sentence is compared. It must
    // be this one and not the "erased" text of the test above, since the old card is still whole.
    EXPECT_TRUE(Err.endsWith(QStringLiteral("\r\nThe card image was left as it was.")))
        << Err.toStdString();
    EXPECT_FALSE(Err.contains(QStringLiteral("erased")));
    EXPECT_EQ(ReadTestFile(Image), Before);
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::ProfileDone));
}

// Once the card is written and checked, the volume lets its staged copy go; asked for the card
// again, it gives what the image holds, and nothing staged is left when it goes.
TEST_F(CardTest, AWrittenVolumeGivesItsStagedCopyBackAndReadsTheImageAfterwards) {
    // Staged in a folder of the test's own: other tests stage beside it at the same time.
    QTemporaryDir Staging;
    const QByteArray OldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(Staging.path()));
    // Puts TMPDIR back on every way out, including a failed ASSERT, so later tests in the same
    // process do not stage in a folder that has been removed. An empty old value is treated as not
    // set.
    const auto RestoreTmp = qScopeGuard([&OldTmp] {
        if (OldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", OldTmp);
    });
    // The folder counts below mean something just when staging really goes to this folder, so the
    // test stops here if another parent is chosen.
    ASSERT_EQ(StagingParent(256LL * 1024 * 1024), Staging.path());
    // Lists the staging folders anew at each call, hidden ones included.
    const auto StagingFolders = [&Staging] {
        return QDir(Staging.path())
            .entryList({QStringLiteral("plv-card-*")},
                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    TLanternRecords R;
    R.CurGroup = 1;
    QString Err;
    ASSERT_TRUE(R.ReadSUs(CarFolder(Site, 1, 0), false, Err)) << Err.toStdString();
    // Held by the test itself, because Write replaces the writing volume with a reader, and this
    // test is about the writing volume after its work.
    auto Written = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Written) << Err.toStdString();
    Written->SetImageSize(48LL * 1024 * 1024);
    Writer.SizeHint = 48LL * 1024 * 1024;
    Dialogs.Answers = {true}; // the model confirmation
    TProfileJob Job{Site, 1, QStringLiteral("Lobby"), 0, &R};
    ASSERT_TRUE(Writer.WriteProfile(*Written, Job, nullptr, Err)) << Err.toStdString();

    QString Again, Fresh;
    // Asks the volume that wrote the card for its content once more, while Fresh below comes from
    // a second volume that has seen nothing but the image.
    ASSERT_TRUE(Written->Root(Again, Err)) << Err.toStdString();
    auto Reader = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Reader && Reader->ReadableRoot(Fresh, Err)) << Err.toStdString();
    QList<TCardFileDigest> FromWriter, FromImage;
    ASSERT_TRUE(DigestFolder(Again, FromWriter, Err)) << Err.toStdString();
    ASSERT_TRUE(DigestFolder(Fresh, FromImage, Err)) << Err.toStdString();
    ASSERT_GT(FromImage.size(), 100);
    // Must stop the test on a difference, because the loop below uses one index for both lists. It
    // also expects both digests to list their files in the same order.
    ASSERT_EQ(FromWriter.size(), FromImage.size());
    for (qsizetype I = 0; I < FromImage.size(); ++I) {
        EXPECT_EQ(FromWriter[I].Path, FromImage[I].Path);
        EXPECT_EQ(FromWriter[I].Sha256, FromImage[I].Sha256) << FromImage[I].Path.toStdString();
    }
    // Shows that the name pattern matches real staging folders, so the empty list at the end is a
    // true result and not a filter that finds nothing.
    EXPECT_FALSE(StagingFolders().isEmpty()); // the reader's copy of the card
    // Both volumes have to go before the last check, as each may still hold a copy of the card for
    // the folder it handed out.
    Written.reset();
    Reader.reset();
    EXPECT_EQ(StagingFolders(), QStringList());
}
