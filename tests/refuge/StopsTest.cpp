// The stop table of a refuge group and the floor prompt rule.
#include "common/PCommon.h"
#include "refuge/RefugeStops.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The stop table needs only a folder, so these tests use a bare one under the fixture's root and
// create no site or group.
class StopsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        Folder = Fixture.Root.filePath(QStringLiteral("group"));
        QDir().mkpath(Folder);
    }
    TRefugeFixture Fixture;
    TDM Data;
    QString Folder;
};

TEST_F(StopsTest, FiftyRowsAlwaysAndTheBlankSurvivesReopening) {
    QString Err;
    // A table seeded for a lantern car (ten rows) is completed to the fifty stops.
    ASSERT_TRUE(Data.LoadPIs(Folder, Err)) << Err.toStdString();
    // Checks the starting point: without exactly ten rows here, the completion to fifty would
    // prove nothing.
    ASSERT_EQ(Data.PIs1.RecordCount(), 10);
    ASSERT_TRUE(OpenStopTable(Data, Folder, Err)) << Err.toStdString();
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
    // The count alone would not show how the added rows are numbered, so the last stop is looked
    // up by its index.
    EXPECT_TRUE(Data.PIs1.Locate(QStringLiteral("IDX"), 50, false));

    // The blank is stored as "00" and not as an empty name. An empty name means that the stop uses
    // its own number, so the two must stay distinct.
    ASSERT_TRUE(SetStopSymbol(Data, 3, SymbolNameForChoice(0, QStringLiteral("BLANK"), 3), Err));
    ASSERT_TRUE(SetStopSymbol(Data, 4, QStringLiteral("X05_Penthouse"), Err));
    // Closing and opening again makes the checks below read what was stored in the folder.
    CloseStopTable(Data);
    ASSERT_TRUE(OpenStopTable(Data, Folder, Err)) << Err.toStdString();
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
    EXPECT_EQ(StopSymbol(Data, 3), QStringLiteral("00"));
    EXPECT_EQ(StopSymbol(Data, 4), QStringLiteral("X05_Penthouse"));
    EXPECT_EQ(ShownSymbol(Data, StopSymbol(Data, 3), 3), QStringLiteral("BLANK"));
    // A stop without a name shows its number in two digits, so stop 7 shows 07.
    EXPECT_EQ(ShownSymbol(Data, QString(), 7), QStringLiteral("07"));
    // Matching ignores case, and the result takes the spelling of the PI list.
    EXPECT_EQ(ShownSymbol(Data, QStringLiteral("x05_penthouse"), 4),
              QStringLiteral("X05_Penthouse"));

    // A new profile empties the names again.
    ASSERT_TRUE(ResetStopTable(Data, Folder, Err)) << Err.toStdString();
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
    EXPECT_EQ(StopSymbol(Data, 3), QString());
}

TEST_F(StopsTest, SymbolChoices) {
    // The stop's own number stores nothing, the first item the blank, anything else its name.
    EXPECT_EQ(SymbolNameForChoice(7, QStringLiteral("07"), 7), QString());
    EXPECT_EQ(SymbolNameForChoice(0, QStringLiteral("BLANK"), 7), QStringLiteral("00"));
    // "08" is another stop's number when chosen for stop 7, so it is kept as a name.
    EXPECT_EQ(SymbolNameForChoice(8, QStringLiteral("08"), 7), QStringLiteral("08"));
    EXPECT_EQ(SymbolNameForChoice(55, QStringLiteral("X05_Penthouse"), 7),
              QStringLiteral("X05_Penthouse"));
}

// A symbol's prompt file is named by the part before the underscore, so X02_LowerLevel at stop 12
// copies X02.WAV to F012.WAV. An empty name falls back to the stop's number, and both 00 and BLANK
// give 00.WAV. Names that match no prompt copy nothing.
TEST_F(StopsTest, FloorPromptRule) {
    const TPINames Names = PINamesOf(Data);
    struct TCase {
        const char *Name;
        int Stop;
        const char *Source; // prompt copied, or null when it is named as missing
    };
    const TCase Cases[] = {
        {"", 7, "07"},
        {"X02_LowerLevel", 12, "X02"},
        {"x01_lobby", 3, "X01"},
        {"00", 5, "00"},
        {"BLANK", 5, "00"},
        {"20", 5, "20"},
        {"X09_LowerGarage", 9, nullptr}, // no such prompt file
        {"../../etc/passwd", 9, nullptr},
        {"Sub/00", 9, nullptr},
    };
    for (const TCase &C : Cases) {
        // A fresh card folder for each case keeps a prompt copied earlier from satisfying a later
        // check.
        QTemporaryDir Card;
        QString Missing;
        const bool Ok = PrepPI(Card.path(), C.Stop, QString::fromUtf8(C.Name), Names, Missing);
        const QString Target =
            Card.path() + QStringLiteral("/PROMPTS.FLR/") + FloorPromptCardName(C.Stop);
        EXPECT_EQ(Ok, C.Source != nullptr) << C.Name;
        if (C.Source) {
            EXPECT_EQ(ReadTestFile(Target),
                      ReadTestFile(FloorPromptsDir + QLatin1Char('/') + QLatin1String(C.Source) +
                                   QStringLiteral(".WAV")))
                << C.Name;
        } else {
            EXPECT_FALSE(QFileInfo::exists(Target)) << C.Name;
            // The missing prompt is reported by its name on the card, such as F009.WAV for stop 9.
            EXPECT_TRUE(Missing.contains(FloorPromptCardName(C.Stop))) << Missing.toStdString();
        }
    }
    EXPECT_EQ(FloorPromptCardName(7), QStringLiteral("F007.WAV"));
}

} // namespace
