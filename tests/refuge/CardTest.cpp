// Refuge unit cards written into FAT card images and read back with mtools.
#include "common/PCommon.h"
#include "refuge/RefugeCard.h"
#include "refuge/RefugeSites.h"
#include "refuge/RefugeStops.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Writes a refuge unit's card into an image file and inspects the result with mtools,
// independently of the code that wrote it. SetUp makes a site with one group, SetSymbol changes a
// stop's symbol in that group's table, and Write loads the group's records and runs the card
// writer. Data is shared by the site code, the stop table and the writer, and the scripted dialogs
// answer the writer's question and record what it showed. Symbols have to be set before Write,
// since the card's floor prompts follow from them.
class RefugeCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        QString Err;
        ASSERT_TRUE(Sites.CreateSite(Site, Err)) << Err.toStdString();
        // The first group of a new site gets number 1, and the helpers and tests below rely on
        // that number.
        ASSERT_EQ(Sites.CreateGroup(Site, QStringLiteral("East Stairs"), Err), 1);
        // Names the image without creating it, which the declined write at the end depends on.
        Image = Fixture.Root.filePath(QStringLiteral("refuge.img"));
    }
    void SetSymbol(int Stop, const QString &Name) {
        QString Err;
        ASSERT_TRUE(OpenStopTable(Data, Sites.GroupFolder(Site, 1), Err)) << Err.toStdString();
        ASSERT_TRUE(SetStopSymbol(Data, Stop, Name, Err)) << Err.toStdString();
        // The table is closed again before Write passes the same Data to the card writer.
        CloseStopTable(Data);
    }
    bool Write(int Stop, QString &Err) {
        TRefugeRecords R;
        R.CurGroup = 1;
        // The records come from the group's folder. The stop and the site name are set afterwards,
        // so they apply to what was loaded.
        if (!R.ReadSUs(Sites.GroupFolder(Site, 1), false, Err))
            return false;
        R.SetStop(Stop);
        R.IDR.SetCar(Site);
        auto Card = TCardVolume::Open(Image, Err);
        if (!Card)
            return false;
        // The volume and the writer are given the same 64 MiB, so the size the writer works from
        // agrees with the image.
        Card->SetImageSize(64LL * 1024 * 1024);
        Writer.SizeHint = 64LL * 1024 * 1024;
        // One yes for the question whether to format. Without it the card would not be written.
        Dialogs.Answers = {true};
        // The job points at the local R, so it is valid just for this call.
        TRefugeJob Job{Site, 1, QStringLiteral("East Stairs"), Stop, &R};
        return Writer.WriteProfile(*Card, Job, Data, nullptr, Err);
    }
    QByteArray CardFile(const QString &Name) {
        // With -i the mtools drive "::" stands for the image file. The raw output is returned
        // because prompts and settings are binary and must not pass through text decoding.
        return RunTool(QStringLiteral("mtype"),
                       {QStringLiteral("-i"), Image, QStringLiteral("::/") + Name})
            .RawOut;
    }

    TRefugeFixture Fixture;
    // Has to stand before Sites, whose initialiser takes it, as members are built in the order of
    // declaration.
    TDM Data;
    TRefugeSites Sites{Data};
    TScriptedDialogs Dialogs;
    TRefugeCardWriter Writer;
    QString Site = QStringLiteral("Grand Hotel");
    QString Image;
};

TEST_F(RefugeCardTest, LabelFatTypeAndLayoutWithAnExtraSymbolPrompt) {
    SetSymbol(12, QStringLiteral("X02_LowerLevel"));
    QString Err;
    ASSERT_TRUE(Write(12, Err)) << Err.toStdString();
    EXPECT_TRUE(Writer.Missing.isEmpty()) << Writer.Missing.join(' ').toStdString();
    EXPECT_FALSE(Writer.FirmwareMissing);
    // A fatal check, because first() and last() below need a list that is not empty.
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.first().Text, RefugeText::FormatQuestion);
    EXPECT_EQ(Dialogs.Shown.last().Text, RefugeText::Done);
    EXPECT_EQ(Dialogs.Shown.last().Kind, mkInformation);

    const TToolRun Info =
        RunTool(QStringLiteral("minfo"), {QStringLiteral("-i"), Image, QStringLiteral("::")});
    EXPECT_TRUE(Info.Out.contains(QStringLiteral("disk label=\"QV-64RFGPLV\"")))
        << Info.Out.toStdString();
    EXPECT_TRUE(Info.Out.contains(QStringLiteral("disk type=\"FAT16"))) << Info.Out.toStdString();
    const TToolRun Dir =
        RunTool(QStringLiteral("mdir"), {QStringLiteral("-/"), QStringLiteral("-b"),
                                         QStringLiteral("-i"), Image, QStringLiteral("::")});
    // The bare recursive listing names folders too, with a slash at the end. They are dropped, and
    // the rest is sorted because the order on the card depends on how it was written.
    QStringList Files;
    for (const QString &Line : Dir.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!Line.endsWith(QLatin1Char('/')))
            Files << Line.trimmed();
    Files.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Files, QStringList({"::/ID.DAT", "::/pis1.abs", "::/PROFILE_RFG_Grand Hotel.ZIP",
                                  "::/PROMPTS.FLR/F012.WAV", "::/PROMPTS.SYS/S002.WAV",
                                  "::/PROMPTS.SYS/S010.WAV", "::/QV64RFG.ROM", "::/SETUP.CFG"}))
        << Dir.Out.toStdString();
    // The card's file name comes from the stop, 12 giving F012, while the sound comes from the
    // symbol's prefix, X02.
    EXPECT_EQ(CardFile(QStringLiteral("PROMPTS.FLR/F012.WAV")),
              ReadTestFile(FloorPromptsDir + QStringLiteral("/X02.WAV")));
    const QByteArray Cfg = CardFile(QStringLiteral("SETUP.CFG"));
    ASSERT_EQ(Cfg.size(), 512);
    // The name carries the group and the stop in two digits each: group 1 and stop 12 give G01C12.
    // The byte at offset 38 repeats the stop as a number.
    EXPECT_EQ(Cfg.left(8), QByteArray("G01C12A0"));
    EXPECT_EQ(uint8_t(Cfg[38]), 12); // SU_ExNo
    EXPECT_EQ(CardFile(QStringLiteral("QV64RFG.ROM")), QByteArray("refuge firmware"));
}

TEST_F(RefugeCardTest, MissingPromptAndFirmwareAreNamed) {
    // Done after SetUp has prepared the folders and before the write looks for the firmware.
    QFile::remove(FirmwareDir + QStringLiteral("/QV64RFG.ROM"));
    SetSymbol(9, QStringLiteral("X09_LowerGarage")); // no prompt file for X09
    QString Err;
    // Missing files do not fail the write. They are reported in Missing, FirmwareMissing and the
    // last message, so a caller has to look there and not just at the result.
    ASSERT_TRUE(Write(9, Err)) << Err.toStdString();
    EXPECT_TRUE(Writer.FirmwareMissing);
    ASSERT_EQ(Writer.Missing.size(), 1);
    // The entry names both the file lacking on the card, F009.WAV, and the source that was not
    // found, X09.WAV.
    EXPECT_TRUE(Writer.Missing.first().contains(QStringLiteral("F009.WAV")));
    EXPECT_TRUE(Writer.Missing.first().contains(QStringLiteral("X09.WAV")));
    const TShownMsg Last = Dialogs.Shown.last();
    EXPECT_EQ(Last.Kind, mkError);
    EXPECT_NE(Last.Text, RefugeText::Done);
    EXPECT_TRUE(Last.Text.contains(QStringLiteral("F009.WAV")));
    EXPECT_TRUE(Last.Text.contains(RefugeText::NoFirmware));
    // The rest of the card is written.
    EXPECT_EQ(CardFile(QStringLiteral("SETUP.CFG")).size(), 512);
}

TEST_F(RefugeCardTest, DeclinedWriteLeavesTheCardAlone) {
    TRefugeRecords R;
    QString Err;
    ASSERT_TRUE(R.ReadSUs(Sites.GroupFolder(Site, 1), false, Err));
    // The Write helper is not used here because it answers yes. Opening succeeds although there is
    // no image yet, and it must not create one.
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card);
    Dialogs.Answers = {false};
    TRefugeJob Job{Site, 1, QStringLiteral("East Stairs"), 1, &R};
    EXPECT_FALSE(Writer.WriteProfile(*Card, Job, Data, nullptr, Err));
    // The image did not exist before, so its absence shows that a no stops the writer before the
    // first byte.
    EXPECT_FALSE(QFileInfo::exists(Image));
}

} // namespace
