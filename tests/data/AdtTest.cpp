// The old-card table reader on the real sample files, on damaged copies, and as the site
// import uses it (folder, file name looked up ignoring case, rows in the order of a field).
#include "data/AdtFile.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks a binary table reader from three sides. Whole sample files are read and compared with
// stored JSON, patched copies of one sample go to the parser as bytes and must be refused, and a
// table built byte by byte is opened by folder and name through the cursor class. The parsing
// tests share the header offsets: 24 for the record count, 32 for the descriptor end, 36 for the
// record length, with 200-byte column descriptors starting at 400.
const QString Samples = QStringLiteral(PLV_SOURCE_DIR "/tests/data/fixtures/adt/");

// Null is tested before the type. Only 64-bit integers become JSON numbers; a value of another
// integer type would fall through to text and no longer equal the number in the expected file.
QJsonValue ToJson(const QVariant &V) {
    if (V.isNull())
        return QJsonValue::Null;
    if (V.typeId() == QMetaType::Bool)
        return V.toBool();
    if (V.typeId() == QMetaType::LongLong)
        return V.toLongLong();
    return V.toString();
}

// Unparsable JSON yields an empty object here, which the caller notices when the column counts
// differ.
QJsonObject Expected(const QString &Name) {
    return QJsonDocument::fromJson(ReadTestFile(Samples + Name + QStringLiteral(".expected.json")))
        .object();
}

TEST(AdtTest, TheSampleFilesDecodeAsExpected) {
    for (const char *Name : {"A.ADT", "AbrGru.ADT", "test.adt"}) {
        SCOPED_TRACE(Name);
        const QJsonObject Want = Expected(QLatin1String(Name));
        TAdtData Data;
        QString Err;
        ASSERT_TRUE(ReadAdtFile(Samples + QLatin1String(Name), Data, Err)) << Err.toStdString();
        EXPECT_EQ(Data.RecordCount, quint32(Want[QStringLiteral("recordCount")].toInt()));
        EXPECT_EQ(Data.DataOffset, quint32(Want[QStringLiteral("dataOffset")].toInt()));
        EXPECT_EQ(Data.RecordLength, quint32(Want[QStringLiteral("recordLength")].toInt()));
        const QJsonArray Columns = Want[QStringLiteral("columns")].toArray();
        // Has to abort on a mismatch, because the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(Data.Columns.size(), Columns.size());
        for (int C = 0; C < Columns.size(); ++C) {
            const QJsonObject Col = Columns[C].toObject();
            EXPECT_EQ(Data.Columns[C].Name, Col[QStringLiteral("name")].toString());
            EXPECT_EQ(Data.Columns[C].Type, Col[QStringLiteral("type")].toInt());
            EXPECT_EQ(Data.Columns[C].Length, Col[QStringLiteral("length")].toInt());
        }
        const QJsonArray Rows = Want[QStringLiteral("rows")].toArray();
        ASSERT_EQ(Data.Rows.size(), Rows.size());
        for (int R = 0; R < Rows.size(); ++R) {
            const QJsonObject Row = Rows[R].toObject();
            int Decoded = 0;
            for (int C = 0; C < Data.Columns.size(); ++C) {
                // Columns whose type the reader does not decode are left out of the comparison and
                // out of the count.
                if (!AdtTypeDecoded(Data.Columns[C].Type))
                    continue;
                ++Decoded;
                // Row is const, so a missing key gives an undefined value. That differs from JSON
                // null, and a column absent from the expected row therefore fails even when the
                // decoded value is null.
                EXPECT_EQ(ToJson(Data.Rows[R][C]), Row[Data.Columns[C].Name])
                    << "row " << R << " " << Data.Columns[C].Name.toStdString();
            }
            // Catches the opposite case: a key in the expected row that no decoded column matched.
            EXPECT_EQ(Decoded, Row.size());
        }
    }
}

// Overwrites four bytes in place and never grows the array, so Offset + 4 must lie within it. The
// call to data() detaches a shared array, which keeps the original of a copy unchanged.
void PutU32(QByteArray &Bytes, int Offset, quint32 Value) {
    qToLittleEndian(Value, Bytes.data() + Offset);
}

TEST(AdtTest, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
    const QByteArray Good = ReadTestFile(Samples + QStringLiteral("AbrGru.ADT"));
    // The cuts and false values below are worked out for this exact size. Descriptors end at 4400,
    // leaving 954 bytes of records.
    ASSERT_EQ(Good.size(), 5354);
    // Each call starts from a fresh copy of Good, so a case carries one damage only.
    auto Patched = [&Good](int Offset, quint32 Value) {
        QByteArray B = Good;
        PutU32(B, Offset, Value);
        return B;
    };
    QByteArray LongColumn = Good;
    // The first descriptor starts at 400 and keeps its 16-bit length at 135, the same place
    // FloorTable writes it.
    qToLittleEndian<quint16>(7, LongColumn.data() + 400 + 135); // a 4-byte integer said to be 7
    QByteArray NotOurs = Good;
    NotOurs[0] = 'X';
    // The three false descriptor ends break different rules: 400 + 200 * 1000 = 200400 lies past
    // the 5354 bytes, 4401 is not a whole number of 200-byte descriptors after 400, and 100 comes
    // before the descriptors start.
    const struct {
        const char *Name;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", QByteArray()},
        {"header cut", Good.left(399)},
        {"descriptors cut", Good.left(4399)},
        {"last record cut", Good.left(5353)},
        {"first record cut", Good.left(4400 + 50)},
        {"record count lies", Patched(24, 10)},
        {"huge record count", Patched(24, 0xFFFFFFFFu)},
        {"record length lies", Patched(36, 107)},
        {"descriptor end beyond the file", Patched(32, 400 + 200 * 1000)},
        {"descriptor end between descriptors", Patched(32, 4401)},
        {"descriptor end inside the header", Patched(32, 100)},
        {"column length against its type", LongColumn},
        {"not an Advantage table", NotOurs},
    };
    for (const auto &C : Cases) {
        // Data and Err are new for each case, so a message left by an earlier case cannot satisfy
        // the check.
        TAdtData Data;
        QString Err;
        EXPECT_FALSE(ParseAdt(C.Bytes, Data, Err)) << C.Name;
        EXPECT_FALSE(Err.isEmpty()) << C.Name;
    }
}

// A small table of the shape of "Floor_Pos.adt": "Stop No" (integer) and "Display" (text).
QByteArray FloorTable(const QList<std::pair<qint32, QByteArray>> &Rows) {
    // A record is a 5-byte prefix, the 4-byte integer at 5 and 8 bytes of text at 9, 17 bytes in
    // all.
    const int Columns = 2, RecordLength = 5 + 4 + 8;
    QByteArray B(400 + 200 * Columns, '\0');
    // The explicit length 16 keeps the closing zero byte, and replacing 16 bytes with 16 leaves
    // the later offsets where they are.
    B.replace(0, 16, QByteArray("Advantage Table\0", 16));
    PutU32(B, 24, quint32(Rows.size()));
    // Must be stored before any record is appended: at this point the size is 400 + 200 * 2 = 800,
    // the end of the descriptors.
    PutU32(B, 32, quint32(B.size()));
    PutU32(B, 36, RecordLength);
    const struct {
        const char *Name;
        quint16 Type, Length;
    } Defs[] = {{"Stop No", 11, 4}, {"Display", 4, 8}};
    for (int C = 0; C < Columns; ++C) {
        char *D = B.data() + 400 + 200 * C;
        // The name is copied without a terminator; the zero fill of B supplies it.
        memcpy(D, Defs[C].Name, strlen(Defs[C].Name));
        qToLittleEndian(Defs[C].Type, D + 129);
        qToLittleEndian(Defs[C].Length, D + 135);
    }
    for (const auto &[Stop, Display] : Rows) {
        // The space fill pads short texts, so "L" is stored as one letter and seven spaces.
        QByteArray Rec(RecordLength, ' ');
        Rec.replace(0, 5, QByteArray("\x04\0\0\0\0", 5));
        qToLittleEndian(Stop, Rec.data() + 5);
        // Display may have at most 8 bytes; a longer one would stretch the record beyond
        // RecordLength and shift the records after it.
        Rec.replace(9, Display.size(), Display);
        B += Rec;
    }
    return B;
}

TEST(AdtTest, OldCardTableFollowsItsIndexFieldAndFindsTheFileIgnoringCase) {
    QTemporaryDir Card;
    WriteTestFile(Card.path() + QStringLiteral("/FLOOR_POS.ADT"),
                  FloorTable({{3, "X01"}, {1, "L"}, {qint32(0x80000000), "?"}, {2, "02"}}));
    TAdtTable Table;
    Table.DatabaseName = Card.path();
    Table.TableName = QStringLiteral("Floor_Pos.adt");
    Table.IndexName = QStringLiteral("Stop No");
    QString Err;
    ASSERT_TRUE(Table.Open(Err)) << Err.toStdString();
    QStringList Displays;
    for (Table.First(); !Table.Eof(); Table.Next())
        Displays << Table.AsString(QStringLiteral("Display"));
    // Rows were written as 3, 1, 0x80000000, 2. The third has the bit pattern of the lowest signed
    // 32-bit number, so its "?" comes first, ahead of stops 1, 2 and 3.
    EXPECT_EQ(Displays, (QStringList{"?", "L", "02", "X01"}));
    // The loop has left the cursor at Eof, and the field must still give a valid value there.
    EXPECT_TRUE(Table.FieldByName(QStringLiteral("Stop No")).isValid());

    // The file is the one that just opened; only the index field is unknown, and that alone must
    // make Open fail.
    Table.IndexName = QStringLiteral("Pos");
    EXPECT_FALSE(Table.Open(Err));
    Table.TableName = QStringLiteral("AD_Table.adt");
    EXPECT_FALSE(Table.Open(Err));
    EXPECT_TRUE(Err.startsWith(QStringLiteral("The table AD_Table.adt could not be opened!")));
    // The table was open after the first call, so a failed Open must not leave the earlier rows
    // active.
    EXPECT_FALSE(Table.Active());
}

} // namespace
