// The table store: creation, indexes, emptying, locating, filters, exclusive opening and files
// that are not ours.
#include "DataTestSupport.h"
#include "tests/support/TableLockHolder.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <functional>
#include <sqlite3.h>

namespace {

// Exercises a table store on real files and judges results from two sides: the live cursor, row
// order and message, and then the bytes or a dump of the file on disk. Tests prepare a file
// through a helper or raw SQL, call an opening, loading or emptying routine on the shared Data
// object, and read the outcome back. After successful openings the databases are closed before a
// file is compared, so that what is read is the state at rest. Many cases run from small tables of
// inputs and expected values, and in some of them a case starts from the file the previous one
// left.
const QString SiteRef = QStringLiteral("site");
// The file name and the table name inside it are separate: the reference "site" yields the
// internal table "Table-site", whatever the file is called.
const QString SiteFile = QStringLiteral("site1.abs");

class TableStoreTest : public TDataTest {
protected:
    // Opens Site1 in Dir with the car index, as the site loader does.
    bool OpenSite(const QString &Dir, QString &Err, bool Filtered = false,
                  const QString &Filter = QString()) {
        // The two flags after Dir ask for an index and for ascending order, so callers see rows by
        // CAR and not in the order they were written. Err is filled by the opening and is
        // meaningful beside the return value.
        return Data.OpenADB(Data.Site1, Data.SiteDB1, Data.DSSite1, SiteRef, SiteFile, Dir, true,
                            false, QStringLiteral("idxCar"), QStringLiteral("CAR"), Filtered,
                            Filter, Err);
    }

    // A site with four cars in groups, one of them "O'Brien's".
    QString SiteWithGroups() {
        // The values run GRP, GRPNAME, CAR, PORT. CAR is stored as 2, 1, 0, 3, so insertion order
        // and car order differ and a test can tell which one it got. The unnamed group and the two
        // ports of 0 give the filters something to exclude.
        const QString Dir = Folder(QStringLiteral("site"));
        WriteTable(Dir + QLatin1Char('/') + SiteFile, SiteRef, SiteFields(),
                   {{1, QStringLiteral("Lobby"), 2, 0},
                    {3, QStringLiteral("O'Brien's"), 1, 1},
                    {3, QStringLiteral("O'Brien's"), 0, 2},
                    {2, QString(), 3, 0}});
        return Dir;
    }
};

// Covers the whole life of a new file: the opening creates it, one record is posted, a bad edit is
// abandoned, and the closed file is dumped to see what was really stored.
TEST_F(TableStoreTest, OpeningInAnEmptyFolderCreatesTheTableWithItsFields) {
    const QString Dir = Folder(QStringLiteral("new"));
    QString Err;
    ASSERT_TRUE(OpenSite(Dir, Err)) << Err.toStdString();
    EXPECT_TRUE(Err.isEmpty());
    EXPECT_TRUE(Data.Site1.Active());
    EXPECT_TRUE(Data.Site1.IsEmpty());
    EXPECT_TRUE(Data.Site1.Eof());

    // Each post commits; once closed the file is complete on its own, with no journal beside.
    ASSERT_TRUE(Data.Site1.Append());
    // This name has 25 characters and the dump below expects the first 20, so an overlong text is
    // cut to the field's width and does not make the assignment fail.
    ASSERT_TRUE(Data.Site1.SetFieldValue(QStringLiteral("GRPNAME"),
                                         QStringLiteral("A name longer than twenty"), Err));
    // A number may be given as text: "7" is accepted here and comes back from the dump as the
    // integer 7.
    ASSERT_TRUE(Data.Site1.SetFieldValue(QStringLiteral("GRP"), QStringLiteral("7"), Err));
    ASSERT_TRUE(Data.Site1.Post(Err)) << Err.toStdString();
    // "x1" is not a number, so the edit must not get through. The short circuit also lets a
    // refused Edit satisfy the check.
    EXPECT_FALSE(Data.Site1.Edit() &&
                 Data.Site1.SetFieldValue(QStringLiteral("CAR"), QStringLiteral("x1"), Err));
    // Drops the unfinished edit before closing, so the dump should hold just the one posted
    // record.
    Data.Site1.Cancel();
    Data.CloseDBs();
    EXPECT_FALSE(QFile::exists(Dir + QStringLiteral("/site1.abs-journal")));

    TTableDump Dump;
    ASSERT_TRUE(ReadTableFile(Dir + QLatin1Char('/') + SiteFile, Dump, Err)) << Err.toStdString();
    EXPECT_EQ(Dump.TableName, QStringLiteral("Table-site"));
    EXPECT_EQ(Dump.Fields, SiteFields());
    ASSERT_EQ(Dump.Rows.size(), 1);
    EXPECT_EQ(Dump.Rows[0][0].toLongLong(), 7);
    EXPECT_EQ(Dump.Rows[0][1].toString(), QStringLiteral("A name longer than t"));
}

// Opens the same table twice with opposite directions, the first time with a leftover index in
// place, and expects the requested index to be the sole one each time.
TEST_F(TableStoreTest, OpeningReplacesAnyOtherIndexAndOrdersIgnoringCase) {
    const QString Dir = Folder(QStringLiteral("idx"));
    const QString File = Dir + QStringLiteral("/sites1.abs");
    WriteTable(File, QStringLiteral("sites"), SitesFields(),
               {{QStringLiteral("beta"), 1},
                {QStringLiteral("Alpha"), 2},
                {QStringLiteral("gamma"), 3},
                {QStringLiteral("ALPHA"), 4}});
    {
        // The inner scope ends the direct use of the file before the store opens it. Table is
        // declared after DB and so is destroyed first, while the database it points to still
        // exists.
        TTableDB DB;
        DB.DatabaseFileName = File;
        TTable Table;
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-sites");
        Table.FieldDefs = SitesFields();
        QString Err;
        ASSERT_TRUE(Table.Open(Err));
        ASSERT_TRUE(Table.AddIndex(QStringLiteral("idxOld"), QStringLiteral("GROUPS"), true, Err));
    }
    // Alpha was written before ALPHA and the two are equal when case is ignored. Both directions
    // expect them in that written order, so descending is not simply the ascending list reversed.
    const struct {
        bool Descending;
        QStringList Names;
    } Cases[] = {
        {false, {"Alpha", "ALPHA", "beta", "gamma"}},
        {true, {"gamma", "beta", "Alpha", "ALPHA"}},
    };
    for (const auto &C : Cases) {
        QString Err;
        ASSERT_TRUE(Data.OpenADB(Data.Sites1, Data.SitesDB1, Data.DSSites1, QStringLiteral("sites"),
                                 QStringLiteral("sites1.abs"), Dir, true, C.Descending,
                                 QStringLiteral("idxSites"), QStringLiteral("NAME"), false,
                                 QString(), Err));
        EXPECT_EQ(Data.Sites1.IndexNames(), QStringList{QStringLiteral("idxSites")});
        EXPECT_EQ(Column(Data.Sites1, QStringLiteral("NAME")), C.Names);
        // Checked after the column has been read: the cursor must stand on the first record, which
        // is number 0.
        EXPECT_EQ(Data.Sites1.RecNo(), 0);
    }
}

// Follows a table from indexed to emptied to refilled, then reopens it, to show that the order of
// the rows is the order of insertion and owes nothing to a remaining index.
TEST_F(TableStoreTest, EmptyTableDropsTheIndexAndKeepsInsertionOrder) {
    QString Err;
    // The second load finds the seeded list complete and keeps its index.
    ASSERT_TRUE(Data.LoadPIList(Err));
    ASSERT_TRUE(Data.LoadPIList(Err));
    ASSERT_EQ(Data.PIList1.IndexName(), QStringLiteral("idxPIList"));
    ASSERT_TRUE(Data.EmptyTable(Data.PIList1, Data.DSPIList1, false, QString(), Err));
    EXPECT_TRUE(Data.PIList1.IsEmpty());
    EXPECT_TRUE(Data.PIList1.IndexNames().isEmpty());
    // The codes are out of order in both directions: sorting would give A1, M5, Z9 or Z9, M5, A1,
    // so a surviving sort cannot pass unnoticed.
    for (const char *Code : {"Z9", "A1", "M5"}) {
        ASSERT_TRUE(Data.PIList1.Append());
        ASSERT_TRUE(Data.PIList1.SetFieldValue(QStringLiteral("PI"), QLatin1String(Code), Err));
        ASSERT_TRUE(Data.PIList1.Post(Err));
    }
    const QStringList Appended{"Z9", "A1", "M5"};
    EXPECT_EQ(Column(Data.PIList1, QStringLiteral("PI")), Appended);
    // Still so after reopening without an index.
    ASSERT_TRUE(Data.OpenADB(Data.PIList1, Data.PIListDB1, Data.DSPIList1, QStringLiteral("pilist"),
                             QStringLiteral("pilist1.abs"), DataDir, false, QString(), Err));
    EXPECT_EQ(Column(Data.PIList1, QStringLiteral("PI")), Appended);
    // The empty-filter notice does not fail the call.
    ASSERT_TRUE(Data.EmptyTable(Data.PIList1, Data.DSPIList1, true, QString(), Err));
    // Success with text in Err is a legal outcome here, so callers must decide by the return value
    // and not by whether Err is empty.
    EXPECT_EQ(Err, QStringLiteral("Told to Filter but no Filter given!"));
}

// Uses the form of OpenADB that takes a field and a value to look up. The lookup cannot fail the
// opening: a miss, an unknown field or an empty key or value still returns true, leaves the cursor
// on row 0 and explains itself in Err.
TEST_F(TableStoreTest, LocateFormFindsIgnoringCaseAndReportsMisses) {
    const QString Dir = SiteWithGroups();
    const QString Miss =
        QStringLiteral("\r\n could not be located!\r\nPositioned at first record.");
    const struct {
        QString Key;
        QVariant Value;
        // Zero-based position in insertion order, as this form opens without an index. The name
        // o'brien's matches rows 1 and 2 and the earlier one wins; car 3 is the last row written,
        // hence 3.
        int Row;
        QString Message;
    } Cases[] = {
        {QStringLiteral("GRPNAME"), QStringLiteral("o'brien's"), 1, QString()},
        {QStringLiteral("car"), 3, 3, QString()},
        {QString(), QStringLiteral("Lobby"), 0,
         QStringLiteral("Bad lookup specified!\r\nPositioned at first record.")},
        {QStringLiteral("GRPNAME"), QString(), 0,
         QStringLiteral("Bad lookup specified!\r\nPositioned at first record.")},
        {QStringLiteral("GRPNAME"), QStringLiteral("Roof"), 0,
         QStringLiteral("The record [GRPNAME][Roof]") + Miss},
        {QStringLiteral("NOFIELD"), 1, 0, QStringLiteral("The record [NOFIELD][1]") + Miss},
    };
    for (const auto &C : Cases) {
        QString Err;
        EXPECT_TRUE(Data.OpenADB(Data.Site1, Data.SiteDB1, Data.DSSite1, SiteRef, SiteFile, Dir,
                                 C.Key, C.Value, Err));
        EXPECT_EQ(Err, C.Message) << C.Key.toStdString();
        EXPECT_EQ(Data.Site1.RecNo(), C.Row) << C.Key.toStdString();
        // Guards the row numbers above: with an index present the same records would stand at
        // other positions.
        EXPECT_TRUE(Data.Site1.IndexNames().isEmpty());
    }
}

// Each filter is applied through OpenSite, so the expected cars are listed in CAR order. A bare
// field such as PORT counts as true when it is not zero, which picks the ports 1 and 2, on cars 1
// and 0.
TEST_F(TableStoreTest, FiltersSelectRowsAndNeverBecomeSql) {
    const QString Dir = SiteWithGroups();
    const struct {
        QString Filter;
        QStringList Cars;
    } Cases[] = {
        {QStringLiteral("GRPNAME = 'O''Brien''s'"), {"0", "1"}},
        {QStringLiteral("GRP = 3"), {"0", "1"}},
        {QStringLiteral("NOT (GRP = 3) AND car >= 2"), {"2", "3"}},
        {QStringLiteral("GRPNAME = '' OR [PORT] > 1"), {"0", "3"}},
        {QStringLiteral("PORT"), {"0", "1"}},
        {QStringLiteral("GRPNAME = 'x'') OR 1=1; DROP TABLE \"Table-site\"; --'"), {}},
    };
    // In the last case the doubled quote after x is an escaped quote, so everything up to the
    // final quote is one text value. It is compared with GRPNAME, equals no name and selects
    // nothing.
    for (const auto &C : Cases) {
        QString Err;
        ASSERT_TRUE(OpenSite(Dir, Err, true, C.Filter)) << Err.toStdString();
        EXPECT_EQ(Column(Data.Site1, QStringLiteral("CAR")), C.Cars) << C.Filter.toStdString();
    }
    // The row count is taken from the closed file, since an empty filtered view alone would not
    // show whether the table itself survived.
    Data.CloseDBs();
    TTableDump Dump;
    QString Err;
    ASSERT_TRUE(ReadTableFile(Dir + QLatin1Char('/') + SiteFile, Dump, Err));
    EXPECT_EQ(Dump.Rows.size(), 4);
}

// Unlike a failed lookup, a faulty filter makes the opening return false. The cases cover an
// unknown field, an open text, a missing operand, leftover words, a value that is no condition and
// a stray character.
TEST_F(TableStoreTest, BadFiltersAreRefusedWithAClearMessage) {
    const QString Dir = SiteWithGroups();
    const struct {
        QString Filter;
        QString InMessage;
    } Cases[] = {
        {QStringLiteral("GROUPNAME = 'Lobby'"), QStringLiteral("GROUPNAME")},
        {QStringLiteral("GRPNAME = 'Lobby"), QStringLiteral("closing quote")},
        {QStringLiteral("GRP = "), QStringLiteral("ends too early")},
        {QStringLiteral("GRP = 3 GRP"), QStringLiteral("unexpected")},
        {QStringLiteral("'a'"), QStringLiteral("without a comparison")},
        {QStringLiteral("GRP ; 3"), QStringLiteral("unexpected character")},
    };
    for (const auto &C : Cases) {
        QString Err;
        EXPECT_FALSE(OpenSite(Dir, Err, true, C.Filter)) << C.Filter.toStdString();
        // Looks for a telling fragment only, so the wording around it may change without breaking
        // the test.
        EXPECT_TRUE(Err.contains(C.InMessage)) << Err.toStdString();
    }
}

// SQLite's file change counter (header bytes 24-27): one more for every committed write.
quint32 ChangeCounter(const QString &File) {
    const QByteArray Header = ReadTestFile(File).left(28);
    // SQLite stores the counter big-endian, so it is converted on hosts of either byte order.
    // Content shorter than 28 bytes has no complete counter and yields 0.
    return Header.size() == 28 ? qFromBigEndian<quint32>(Header.constData() + 24) : 0;
}

// Runs SQL on a file with the engine directly, as another program would write it.
void RunSql(const QString &File, const QString &Sql) {
    sqlite3 *Db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(File).constData(), &Db), SQLITE_OK);
    char *Error = nullptr;
    const int Rc = sqlite3_exec(Db, Sql.toUtf8().constData(), nullptr, nullptr, &Error);
    // The engine leaves Error null on success, hence the fallback text; freeing a null pointer is
    // harmless.
    EXPECT_EQ(Rc, SQLITE_OK) << (Error ? Error : "");
    sqlite3_free(Error);
    sqlite3_close(Db);
}

// Checks that an opening compares the index it finds with the one requested and rewrites the file
// solely on a difference. Removing the old index and creating the new one must share a single
// transaction, so a change costs one commit and not two.
TEST_F(TableStoreTest, OpeningWritesOnlyWhenTheIndexMustChangeAndThenOnce) {
    const QString Dir = Folder(QStringLiteral("quiet"));
    const QString File = Dir + QStringLiteral("/sites1.abs");
    WriteTable(File, QStringLiteral("sites"), SitesFields(),
               {{QStringLiteral("beta"), 1}, {QStringLiteral("Alpha"), 2}});
    // Closes again after every opening, so the bytes read next are those of a finished file and
    // the next case has to recognise the index from disk.
    auto Open = [&](bool Descending, const QString &Name, const QString &Field) {
        QString Err;
        EXPECT_TRUE(Data.OpenADB(Data.Sites1, Data.SitesDB1, Data.DSSites1, QStringLiteral("sites"),
                                 QStringLiteral("sites1.abs"), Dir, true, Descending, Name, Field,
                                 false, QString(), Err))
            << Err.toStdString();
        EXPECT_EQ(Data.Sites1.IndexNames(), QStringList{Name});
        Data.CloseDBs();
    };
    // The order matters: each case begins with the index left by the one before. "The same index"
    // costs 0 writes because "first index" has just built it. Name, direction, field, letter case
    // and surplus indexes each count as a difference.
    const struct {
        const char *Name;
        QString Before; // SQL run on the file first
        bool Descending;
        QString Index, Field;
        quint32 Writes; // committed transactions of the opening
    } Cases[] = {
        {"first index", {}, false, "idxSites", "NAME", 1},
        {"the same index", {}, false, "idxSites", "NAME", 0},
        {"the same again", {}, false, "idxSites", "NAME", 0},
        {"descending", {}, true, "idxSites", "NAME", 1},
        {"another name", {}, true, "idxNames", "NAME", 1},
        {"another field", {}, true, "idxNames", "GROUPS", 1},
        {"an extra index beside it", "CREATE INDEX x ON \"Table-sites\" (NAME)", true, "idxNames",
         "GROUPS", 1},
        {"case-sensitive index of the same name",
         "DROP INDEX \"idxNames\"; CREATE INDEX \"idxNames\" ON \"Table-sites\" (GROUPS DESC)",
         true, "idxNames", "GROUPS", 1},
        {"back to the first", {}, false, "idxSites", "NAME", 1},
        {"and kept", {}, false, "idxSites", "NAME", 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        if (!C.Before.isEmpty())
            RunSql(File, C.Before);
        // Taken after the preparatory SQL, so the commits of that SQL are not charged to the
        // opening.
        const QByteArray Before = ReadTestFile(File);
        Open(C.Descending, C.Index, C.Field);
        EXPECT_EQ(ChangeCounter(File) - qFromBigEndian<quint32>(Before.constData() + 24), C.Writes);
        if (C.Writes == 0) {
            // Stronger than an unchanged counter: not a single byte may differ.
            EXPECT_EQ(ReadTestFile(File), Before);
        }
    }
    // Rows still come in the index's order, and a dump does not write either.
    const QByteArray Kept = ReadTestFile(File);
    Open(false, QStringLiteral("idxSites"), QStringLiteral("NAME"));
    TTableDump Dump;
    QString Err;
    ASSERT_TRUE(ReadTableFile(File, Dump, Err));
    EXPECT_EQ(ReadTestFile(File), Kept);
}

// Runs each loader twice with a close in between. The second run must recognise the finished list
// and leave its file byte for byte as it was, seeding and index included.
TEST_F(TableStoreTest, LoadingAListAgainWritesNothing) {
    const QString Car = Folder(QStringLiteral("car"));
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err)) << Err.toStdString();
    const struct {
        const char *Name;
        QString File;
        // The loaders differ in arguments, so each is wrapped to take just the error text. The
        // wrappers capture by reference and are used while Car is still in scope.
        std::function<bool(QString &)> Load;
    } Cases[] = {
        {"PI list", DataDir + QStringLiteral("/pilist1.abs"),
         [&](QString &E) { return Data.LoadPIList(E); }},
        {"sites", SitesDir + QStringLiteral("/sites1.abs"),
         [&](QString &E) { return Data.LoadSites(E); }},
        {"refuge sites", RFGSitesDir + QStringLiteral("/rfgsites1.abs"),
         [&](QString &E) { return Data.LoadRFGSites(E); }},
        {"cars", Car + QStringLiteral("/site1.abs"),
         [&](QString &E) { return Data.LoadSite(Car, E); }},
        {"ads", Car + QStringLiteral("/ads1.abs"),
         [&](QString &E) { return Data.LoadADs(Car, E); }},
        {"PIs", Car + QStringLiteral("/pis1.abs"),
         [&](QString &E) { return Data.LoadPIs(Car, E); }},
        {"stops", Car + QStringLiteral("/stops2.abs"),
         [&](QString &E) { return Data.LoadStops(Car, E); }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(C.Load(Err)) << Err.toStdString(); // creates and seeds
        Data.CloseDBs();
        const QByteArray Stored = ReadTestFile(C.File);
        // Keeps the comparison below honest, since two empty reads would also be equal.
        ASSERT_FALSE(Stored.isEmpty());
        ASSERT_TRUE(C.Load(Err)) << Err.toStdString();
        Data.CloseDBs();
        EXPECT_EQ(ReadTestFile(C.File), Stored);
    }
}

// Builds files that are valid SQLite databases but do not have the expected layout, and expects
// LoadSites to refuse them without altering a byte.
TEST_F(TableStoreTest, TableFilesOfAnotherShapeAreRefusedWithoutHangOrAbort) {
    const QString File = SitesDir + QStringLiteral("/sites1.abs");
    // Shared by the trigger and second-table cases, which therefore add just one foreign object to
    // an otherwise plain two-column table.
    const QString Plain = QStringLiteral("CREATE TABLE \"Table-sites\" (\"NAME\" VARCHAR(40), "
                                         "\"GROUPS\" INTEGER);");
    // The view carries the right name and column names, but its recursion has no end, so counting
    // or fetching all its rows would never return. It has to be rejected by what it is and not by
    // reading it.
    const struct {
        const char *Name;
        QString Sql;
    } Cases[] = {
        {"a recursive view",
         "CREATE VIEW \"Table-sites\" AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
         "FROM r) SELECT 'x' AS NAME, n AS GROUPS FROM r;"},
        {"a malformed column type",
         "CREATE TABLE \"Table-sites\" (\"NAME\" \"VARCHAR(\", \"GROUPS\" INTEGER);"},
        {"a column of another type",
         "CREATE TABLE \"Table-sites\" (\"NAME\" INTEGER, \"GROUPS\" INTEGER);"},
        {"an extra column",
         "CREATE TABLE \"Table-sites\" (\"NAME\" VARCHAR(40), \"GROUPS\" INTEGER, X TEXT);"},
        {"a primary key",
         "CREATE TABLE \"Table-sites\" (\"NAME\" VARCHAR(40) PRIMARY KEY, \"GROUPS\" INTEGER);"},
        {"a trigger", Plain + "CREATE TRIGGER t AFTER INSERT ON \"Table-sites\" BEGIN "
                              "DELETE FROM \"Table-sites\"; END;"},
        {"another table beside it", Plain + "CREATE TABLE other (x);"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // RunSql must start from no file; otherwise CREATE would meet the objects of the previous
        // case.
        QFile::remove(File);
        RunSql(File, C.Sql);
        const QByteArray Bytes = ReadTestFile(File);
        QString Err;
        EXPECT_FALSE(Data.LoadSites(Err));
        EXPECT_EQ(Err, QStringLiteral("The table sites1.abs could not be opened!"));
        EXPECT_EQ(ReadTestFile(File), Bytes);
        // The inspection dump reads what it can and never aborts.
        TTableDump Dump;
        // The result is deliberately left unchecked: some of these shapes can be read and others
        // cannot, and what counts is that the call returns.
        ReadTableFile(File, Dump, Err);
    }
}

// Calls the parser directly at and just beyond its limits, then repeats the check through an
// opening to show that the fault reaches the caller and that the largest accepted filters really
// run.
TEST_F(TableStoreTest, FiltersAreBoundedInLengthNestingAndTerms) {
    const QList<TFieldDef> Fields = SiteFields();
    auto Repeat = [](const QString &Part, int Count) { return Part.repeated(Count); };
    // Each case is meant to hit one limit. A thousand NOTs make 4004 characters, under the 4096
    // allowed, so nesting is what stops them. 200 repeats plus the last term make 201 terms in
    // 2207 characters, again short enough for the term limit to decide.
    const struct {
        const char *Name;
        QString Filter;
        QString InMessage; // empty: accepted
    } Cases[] = {
        {"thousands of parentheses", Repeat("(", 100000) + "GRP = 1" + Repeat(")", 100000),
         "longer than 4096 characters"},
        {"a chain of NOTs", Repeat("NOT ", 1000) + "PORT", "nests deeper than 16 levels"},
        {"17 parentheses", Repeat("(", 17) + "GRP = 1" + Repeat(")", 17), "nests deeper"},
        {"16 parentheses", Repeat("(", 16) + "GRP = 1" + Repeat(")", 16), ""},
        {"201 terms", Repeat("GRP = 1 OR ", 200) + "CAR = 2", "more than 200 terms"},
        {"200 terms", Repeat("GRP = 1 OR ", 199) + "CAR = 2", ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TSqlFilter Out;
        QString Err;
        EXPECT_EQ(ParseFilter(C.Filter, Fields, Out, Err), C.InMessage.isEmpty());
        EXPECT_TRUE(Err.contains(C.InMessage)) << Err.toStdString();
    }
    // The bound reaches the caller of an opening like any other filter fault, and the engine
    // takes the largest filter allowed.
    const QString Dir = SiteWithGroups();
    QString Err;
    EXPECT_FALSE(OpenSite(Dir, Err, true, Repeat("(", 40) + "GRP = 1" + Repeat(")", 40)));
    EXPECT_TRUE(Err.contains(QStringLiteral("nests deeper"))) << Err.toStdString();
    // NOT and parentheses both add to the depth, so eight of each reach the permitted 16. Eight
    // negations cancel out, leaving GRP = 1 OR CAR = 3.
    const QString Deepest = Repeat("NOT (", 8) + "GRP = 1 OR CAR = 3" + Repeat(")", 8);
    // 199 repeats and the final term make exactly 200 terms. Repeating GRP = 1 changes nothing, so
    // the result matches the nested filter: car 2 of group 1 and car 3.
    const QString Longest = Repeat("GRP = 1 OR ", 199) + "CAR = 3";
    for (const QString &Filter : {Deepest, Longest}) {
        ASSERT_TRUE(OpenSite(Dir, Err, true, Filter)) << Err.toStdString();
        EXPECT_EQ(Column(Data.Site1, QStringLiteral("CAR")), (QStringList{"2", "3"}));
    }
}

// Needs a finished file first, closed so that the other process can lock it. While the lock lasts
// both loading and emptying must fail, and afterwards the same object must work again.
TEST_F(TableStoreTest, ATableHeldByAnotherProcessFailsAfterFiveAttempts) {
    QString Err;
    ASSERT_TRUE(Data.LoadPIList(Err));
    Data.CloseDBs();
    const QString File = DataDir + QStringLiteral("/pilist1.abs");
    const QByteArray Before = ReadTestFile(File);

    TLockHolder Holder(File);
    ASSERT_TRUE(Holder.Locked);
    EXPECT_FALSE(Data.LoadPIList(Err));
    EXPECT_EQ(Err, QStringLiteral("The table pilist1.abs could not be opened!"));
    // The count belongs to the latest opening: 5 when every try met the lock, and back to 1 once
    // the lock is gone.
    EXPECT_EQ(Data.LastOpenAttempts, 5);
    // A failed opening must also leave the busy state cleared and the table inactive.
    EXPECT_FALSE(Busy);
    EXPECT_FALSE(Data.PIList1.Active());
    // A table that cannot be emptied names its internal table.
    EXPECT_FALSE(Data.EmptyTable(Data.PIList1, Data.DSPIList1, false, QString(), Err));
    // Loading reports the file name, whereas emptying reports the table's internal name, so the
    // two messages differ for the same table.
    EXPECT_EQ(Err, QStringLiteral("The table Table-pilist could not be opened!"));

    // The lock is given up before the file is read, and the bytes must show that none of the
    // failed tries left a trace.
    Holder.Release();
    EXPECT_EQ(ReadTestFile(File), Before);
    EXPECT_TRUE(Data.LoadPIList(Err)) << Err.toStdString();
    EXPECT_EQ(Data.LastOpenAttempts, 1);
    EXPECT_EQ(Data.PIList1.RecordCount(), 115);
}

// Puts three kinds of foreign content under the name of the PI list. Loading must neither replace
// them with a newly seeded list nor touch them.
TEST_F(TableStoreTest, FilesThatAreNotOurTablesAreReportedAndLeftAlone) {
    const QString File = DataDir + QStringLiteral("/pilist1.abs");
    const QString Foreign = Folder(QStringLiteral("foreign")) + QStringLiteral("/pilist1.abs");
    // The internal table name is the right one but the fields are those of the sites list, so the
    // refusal has to come from comparing the fields.
    WriteTable(Foreign, QStringLiteral("pilist"), SitesFields(), {{QStringLiteral("x"), 1}});
    // The length 35 is given because the text contains a zero byte: 32 characters and three
    // trailing bytes. Without it the array would end at the zero.
    const QByteArray Cases[] = {
        QByteArray("ABS database of an older program\0\x01\x02", 35), QByteArray(5000, 'x'),
        ReadTestFile(Foreign), // a database of ours, but a table of another shape
    };
    for (const QByteArray &Bytes : Cases) {
        WriteTestFile(File, Bytes);
        QString Err;
        EXPECT_FALSE(Data.LoadPIList(Err));
        EXPECT_EQ(Err, QStringLiteral("The table pilist1.abs could not be opened!"));
        EXPECT_EQ(ReadTestFile(File), Bytes);
        TTableDump Dump;
        // The third content is a readable database, so the dump is required to fail for the first
        // two alone.
        if (Bytes != Cases[2]) {
            EXPECT_FALSE(ReadTableFile(File, Dump, Err));
        }
    }
}

// Checks that the cursor and the item model stay in step while records are added, changed and
// deleted under the CAR index.
TEST_F(TableStoreTest, CursorAndModelFollowEditsUnderTheIndex) {
    const QString Dir = SiteWithGroups();
    QString Err;
    ASSERT_TRUE(OpenSite(Dir, Err));
    ASSERT_EQ(Data.DSSite1.rowCount(), 4);
    EXPECT_EQ(Data.DSSite1.headerData(1, Qt::Horizontal).toString(), QStringLiteral("GRPNAME"));

    // A posted record is found again at its place in the index.
    ASSERT_TRUE(Data.Site1.Append());
    ASSERT_TRUE(Data.Site1.SetFieldValue(QStringLiteral("CAR"), 1, Err));
    ASSERT_TRUE(Data.Site1.SetFieldValue(QStringLiteral("GRPNAME"), QStringLiteral("New"), Err));
    ASSERT_TRUE(Data.Site1.Post(Err));
    EXPECT_EQ(Data.Site1.AsString(QStringLiteral("GRPNAME")), QStringLiteral("New"));
    // The new record shares CAR 1 with an existing one and is placed behind it: cars 0, 1, 1, 2, 3
    // put it at position 2, and the model shows it in the same row.
    EXPECT_EQ(Data.Site1.RecNo(), 2);
    EXPECT_EQ(Data.DSSite1.rowCount(), 5);
    EXPECT_EQ(Data.DSSite1.data(Data.DSSite1.index(2, 1)).toString(), QStringLiteral("New"));

    Data.DSSite1.Editable = true;
    // Row 0 is car 0, so one of the two O'Brien's becomes "Edited". The next line tries text in
    // column 0, the numeric GRP, and must be refused.
    ASSERT_TRUE(Data.DSSite1.setData(Data.DSSite1.index(0, 1), QStringLiteral("Edited")));
    EXPECT_FALSE(Data.DSSite1.setData(Data.DSSite1.index(0, 0), QStringLiteral("not a number")));

    // Locate moves the cursor, ignoring case, and Delete then removes the record it stands on.
    // That takes away the added row and leaves the four original cars in index order.
    ASSERT_TRUE(Data.Site1.Locate(QStringLiteral("GRPNAME"), QStringLiteral("new")));
    ASSERT_TRUE(Data.Site1.Delete(Err));
    EXPECT_EQ(Data.DSSite1.rowCount(), 4);
    EXPECT_EQ(Column(Data.Site1, QStringLiteral("GRPNAME")),
              (QStringList{"Edited", "O'Brien's", "Lobby", ""}));
}

} // namespace
