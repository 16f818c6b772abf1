// The list loaders: PI list seeding, ad and PI name repairs, stops and the older stop layout.
#include "DataTestSupport.h"

#include <QFile>

namespace {

using ListLoadersTest = TDataTest;

// Runs the list loaders on table files that each test writes into its own temporary folders, then
// checks the result through the open table or by reading the stored file back. The fixture resets
// the global folder paths and the expected PI count before each test. Names of PIs and stops are
// completed from the PI list, which is why most tests load that list first. WriteTable closes its
// file before a loader opens it.
QList<QVariantList> CustomPIRows(int Count) {
    QList<QVariantList> Rows;
    // The codes have three digits, "000", "001" and so on, so none equals a seed code such as "00"
    // or "X01" and a kept list cannot be mistaken for a seeded one.
    for (int I = 0; I < Count; ++I)
        Rows.append({QString::number(I).rightJustified(3, QLatin1Char('0')),
                     QStringLiteral("Custom %1").arg(I)});
    return Rows;
}

TEST_F(ListLoadersTest, PIListIsSeededWhenShortOfItsExpectedRows) {
    const QString File = DataDir + QStringLiteral("/pilist1.abs");
    const QList<QVariantList> Seed = PIListSeedRows();
    // The limit in these cases fits 51 + Extra: 64 asks for 115 rows, so 114 are replaced and 115
    // or 116 are kept. With 70 the limit is 121, and even the 115 seed rows fall short; they are
    // seeded again and must still come out as 115, not doubled.
    const struct {
        const char *Name;
        QList<QVariantList> Existing; // empty: no file
        int Extra;
        QList<QVariantList> Expected;
    } Cases[] = {
        {"new file", {}, 64, Seed},
        {"114 rows", CustomPIRows(114), 64, Seed},
        {"115 rows", CustomPIRows(115), 64, CustomPIRows(115)},
        {"116 rows", CustomPIRows(116), 64, CustomPIRows(116)},
        {"115 rows, 70 expected", CustomPIRows(115), 70, Seed},
        {"seed rows, 70 expected", Seed, 70, Seed},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The previous pass left the list open, so it is closed before its file is removed and
        // rewritten.
        Data.CloseDBs();
        QFile::remove(File);
        if (!C.Existing.isEmpty())
            WriteTable(File, QStringLiteral("pilist"), PIListFields(), C.Existing);
        // Has to be set before the load, which compares the row count with it.
        PIListExtra = C.Extra;
        QString Err;
        ASSERT_TRUE(Data.LoadPIList(Err)) << Err.toStdString();
        EXPECT_EQ(Data.PIList1.RecNo(), 0);
        // Closed first, so that the dump below reads what was really stored in the file.
        Data.CloseDBs();
        TTableDump Dump;
        ASSERT_TRUE(ReadTableFile(File, Dump, Err));
        // Rows as "code=name" texts; a list that was kept is compared as a set of rows.
        auto Texts = [](const QList<QVariantList> &Rows) {
            QStringList Out;
            for (const QVariantList &Row : Rows)
                Out << Row.value(0).toString() + QLatin1Char('=') + Row.value(1).toString();
            return Out;
        };
        QStringList Stored = Texts(Dump.Rows), Expected = Texts(C.Expected);
        // A seeded list must match in its stored order as well, so only the others are sorted.
        if (C.Expected != Seed) {
            Stored.sort();
            Expected.sort();
        }
        EXPECT_EQ(Stored.size(), Expected.size());
        EXPECT_EQ(Stored.join(QLatin1Char(',')).toStdString(),
                  Expected.join(QLatin1Char(',')).toStdString());
    }
}

TEST_F(ListLoadersTest, PIListSeedRowsAreTheStandardAndCustomNamesInOrder) {
    const QList<QVariantList> Seed = PIListSeedRows();
    ASSERT_EQ(Seed.size(), 115);
    // Code Xnn stands at row 50 + nn: X01 at 51, X22 at 72, X64 at 114.
    const struct {
        int Row;
        const char *Code, *Name;
    } Cases[] = {{0, "00", "BLANK"},         {1, "01", "01"},
                 {50, "50", "50"},           {51, "X01", "X01_Lobby"},
                 {72, "X22", "X22_Level A"}, {64, "X14", "X14_P1_Parking"},
                 {94, "X44", "X44_Level E"}, {114, "X64", "X64_Star"}};
    for (const auto &C : Cases) {
        EXPECT_EQ(Seed[C.Row][0].toString(), QLatin1String(C.Code));
        EXPECT_EQ(Seed[C.Row][1].toString(), QLatin1String(C.Name));
    }
}

TEST_F(ListLoadersTest, AdAndPISlotsAreSeededAndTheirNamesRepaired) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    const QString NewCar = Folder(QStringLiteral("car0"));
    // The folder is empty, so the slots are created: four for ads here, ten with empty names for
    // PIs below.
    ASSERT_TRUE(Data.LoadADs(NewCar, Err));
    EXPECT_EQ(Column(Data.ADs1, QStringLiteral("IDX")), (QStringList{"1", "2", "3", "4"}));
    ASSERT_TRUE(Data.LoadPIs(NewCar, Err));
    EXPECT_EQ(Data.PIs1.RecordCount(), 10);
    EXPECT_EQ(Column(Data.PIs1, QStringLiteral("NAME")), QStringList(10, QString()));

    const QString Car = Folder(QStringLiteral("car1"));
    // The slots are written out of order to show that the cursor follows IDX. Only the one-digit
    // "3" changes, to "03"; "12", "A" and the empty name stay.
    WriteTable(Car + QStringLiteral("/ads1.abs"), QStringLiteral("ads"), SlotFields(),
               {{4, QStringLiteral("3")},
                {1, QStringLiteral("12")},
                {2, QStringLiteral("A")},
                {3, QString()}});
    ASSERT_TRUE(Data.LoadADs(Car, Err));
    EXPECT_EQ(Column(Data.ADs1, QStringLiteral("NAME")), (QStringList{"12", "A", "", "03"}));
    // Repairing names moves through the rows, and the cursor must be back on the first one
    // afterwards.
    EXPECT_EQ(Data.ADs1.RecNo(), 0);

    WriteTable(Car + QStringLiteral("/pis1.abs"), QStringLiteral("pis"), SlotFields(),
               {{1, QStringLiteral("X7")},
                {2, QStringLiteral("ZZ")},
                {3, QStringLiteral("05")},
                {4, QStringLiteral("x22")},
                {5, QStringLiteral("X05_Penthouse")},
                {6, QString()}});
    Data.CloseDBs(); // the PI list is opened again when needed
    ASSERT_TRUE(Data.LoadPIs(Car, Err)) << Err.toStdString();
    // "X7" is padded to X07 and then gets its full name, "x22" matches despite its case, and the
    // unknown "ZZ" is emptied. "05" and "X05_Penthouse" are already list names. The six slots stay
    // six; they are not filled up to ten.
    EXPECT_EQ(Column(Data.PIs1, QStringLiteral("NAME")),
              (QStringList{"X07_Roof", "", "05", "X22_Level A", "X05_Penthouse", ""}));
}

TEST_F(ListLoadersTest, AFolderWithoutStopsGetsTheFiftyOneSeedStops) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    const QString Car = Folder(QStringLiteral("car"));
    ASSERT_TRUE(Data.LoadStops(Car, Err));
    ASSERT_EQ(Data.Stops2.RecordCount(), 51);
    // Reads the current row, so this also checks that the cursor starts on stop 0.
    EXPECT_EQ(Data.Stops2.AsInteger(QStringLiteral("STOP")), 0);
    // Seed names are plain numbers without padding, "0" and not "00".
    EXPECT_EQ(Data.Stops2.AsString(QStringLiteral("NAME")), QStringLiteral("0"));
    EXPECT_EQ(Data.Stops2.RowValue(50, 0).toInt(), 50);
    EXPECT_TRUE(QFile::exists(Car + QStringLiteral("/stops2.abs")));
}

TEST_F(ListLoadersTest, TheOlderStopLayoutIsConvertedAndRemoved) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    const QString Car = Folder(QStringLiteral("car"));
    // Stops 0 and 6 both mean code 07, which has the alternate X61. Stop 6 becomes "X61_Comet",
    // while stop 0 skips the alternates and is only padded to "07".
    WriteTable(Car + QStringLiteral("/stops1.abs"), QStringLiteral("stops"), OldStopsFields(),
               {{3, QStringLiteral("5")},   // "05" has the custom name X01
                {0, QStringLiteral("7")},   // stop 0 keeps its name, in two digits
                {1, QStringLiteral("12")},  // no custom name: the PI name itself
                {2, QStringLiteral("99")},  // no alternate: empty
                {4, QStringLiteral("X3")},  // X3 -> X03, an alternate of its own
                {5, QString()},             // empty stays empty
                {60, QStringLiteral("12")}, // beyond the 51 stops: dropped
                {6, QStringLiteral("07")}});
    // Each row leads from a PI code to its custom code. When that is empty the PI code itself is
    // looked up: "12" stays "12" and "X03" becomes "X03_UpperLevel". The text "Five" must not turn
    // up among the stop names.
    WriteTable(Car + QStringLiteral("/alts1.abs"), QStringLiteral("alts"), AltsFields(),
               {{QStringLiteral("05"), QStringLiteral("X01"), 1, QStringLiteral("Five")},
                {QStringLiteral("12"), QString(), 2, QString()},
                {QStringLiteral("X03"), QString(), 3, QString()},
                {QStringLiteral("07"), QStringLiteral("X61"), 4, QString()}});
    ASSERT_TRUE(Data.LoadStops(Car, Err)) << Err.toStdString();
    // Both old files must be gone after the conversion.
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/stops1.abs")));
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/alts1.abs")));
    ASSERT_EQ(Data.Stops2.RecordCount(), 51);
    const QStringList Names = Column(Data.Stops2, QStringLiteral("NAME"));
    // Stop 7 had no old row and ends up empty.
    EXPECT_EQ(Names.mid(0, 8),
              (QStringList{"07", "12", "", "X01_Lobby", "X03_UpperLevel", "", "X61_Comet", ""}));
    // The other 43 stops, 8 to 50, are empty too: a converted folder does not get the numbered
    // seed names. The old row for stop 60 adds nothing.
    EXPECT_EQ(Names.mid(8), QStringList(43, QString()));
}

TEST_F(ListLoadersTest, AnOlderLayoutWithoutAlternatesIsRemovedAndSeeded) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    const QString Car = Folder(QStringLiteral("car"));
    WriteTable(Car + QStringLiteral("/stops1.abs"), QStringLiteral("stops"), OldStopsFields(),
               {{1, QStringLiteral("05")}});
    // The file exists but has no rows. Without alternates the old stops are not converted, and
    // both files are removed before the 51 stops are seeded.
    WriteTable(Car + QStringLiteral("/alts1.abs"), QStringLiteral("alts"), AltsFields(), {});
    ASSERT_TRUE(Data.LoadStops(Car, Err)) << Err.toStdString();
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/stops1.abs")));
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/alts1.abs")));
    EXPECT_EQ(Data.Stops2.RecordCount(), 51);
}

TEST_F(ListLoadersTest, AnOlderLayoutThatCannotBeReadIsKept) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    const QString Car = Folder(QStringLiteral("car"));
    WriteTable(Car + QStringLiteral("/stops1.abs"), QStringLiteral("stops"), OldStopsFields(),
               {{1, QStringLiteral("05")}});
    // The stops are readable and only the alternates are broken, so the failure comes when part of
    // the old layout has already proved usable.
    QFile Alts(Car + QStringLiteral("/alts1.abs"));
    ASSERT_TRUE(Alts.open(QIODevice::WriteOnly));
    Alts.write(QByteArray(3000, 'A'));
    // Closing writes the bytes out before the loader looks at the file.
    Alts.close();
    EXPECT_FALSE(Data.LoadStops(Car, Err));
    EXPECT_EQ(Err, QStringLiteral("The table alts1.abs could not be opened!"));
    // Neither old file may be lost when the conversion fails: the stops stay, and the unreadable
    // file keeps its 3000 bytes instead of being replaced by a new table.
    EXPECT_TRUE(QFile::exists(Car + QStringLiteral("/stops1.abs")));
    EXPECT_EQ(QFileInfo(Alts).size(), 3000);
    // The failed load must also close the old stops table.
    EXPECT_FALSE(Data.Stops1.Active());
}

TEST_F(ListLoadersTest, SiteListsOpenInTheirFoldersSortedByName) {
    // "tower" is written first, so the expected order can only come from the sort.
    WriteTable(SitesDir + QStringLiteral("/sites1.abs"), QStringLiteral("sites"), SitesFields(),
               {{QStringLiteral("tower"), 2}, {QStringLiteral("Airport"), 1}});
    QString Err;
    ASSERT_TRUE(Data.LoadSites(Err));
    EXPECT_EQ(Column(Data.Sites1, QStringLiteral("NAME")), (QStringList{"Airport", "tower"}));
    ASSERT_TRUE(Data.LoadRFGSites(Err));
    // No file was there; the load creates an empty table and leaves it without seed rows.
    EXPECT_TRUE(Data.RFGSites1.IsEmpty());
    EXPECT_TRUE(QFile::exists(RFGSitesDir + QStringLiteral("/rfgsites1.abs")));
    ASSERT_TRUE(Data.LoadSite(Folder(QStringLiteral("site")), Err));
    // The table of a single site goes by its car index, not by name.
    EXPECT_EQ(Data.Site1.IndexName(), QStringLiteral("idxCar"));
}

TEST_F(ListLoadersTest, TheStockPIListFileIsCreatedSeeded) {
    const QString Stock = Folder(QStringLiteral("stock"));
    QString Err;
    ASSERT_TRUE(CreatePIListFile(Stock, Err)) << Err.toStdString();
    ASSERT_TRUE(CreatePIListFile(Stock, Err)) << Err.toStdString(); // replaces its own file
    TTableDump Dump;
    ASSERT_TRUE(ReadTableFile(Stock + QStringLiteral("/pilist1.abs"), Dump, Err));
    EXPECT_EQ(Dump.TableName, QStringLiteral("Table-pilist"));
    // Compared without sorting, so the stored order must be the seed order.
    EXPECT_EQ(Dump.Rows, PIListSeedRows());
    // After two runs the folder holds this one file, with no temporary or backup file beside it.
    EXPECT_EQ(QDir(Stock).entryList(QDir::Files), QStringList{QStringLiteral("pilist1.abs")});
}

} // namespace
