/*
 * Checks how shared settings globals are written to setup1.xml and read back, and how text
 * converts to and from 16-bit word arrays. The fixture prepares the test folders and removes any
 * old setup file, then a test sets globals or writes a file, calls SaveSetup or LoadSetup, and
 * compares globals and stored rows. The globals outlive a single test, so tests assign or reset
 * them before loading.
 */
#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Values are inserted without XML escaping, so a row must not contain characters such as a quote,
// & or <.
QByteArray Packet(const QStringList &Rows) {
    QByteArray Xml = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                     "<METADATA><FIELDS><FIELD attrname=\"NAME\" fieldtype=\"string\" "
                     "WIDTH=\"1024\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (const QString &R : Rows)
        Xml += "<ROW NAME=\"" + R.toUtf8() + "\"/>";
    return Xml + "</ROWDATA></DATAPACKET>";
}

class SetupXml : public testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        Path = DBDir + QStringLiteral("/setup1.xml");
        QFile::remove(Path);
    }
    // Reads the file into a separate data set, so the checks see what is on disk and not what
    // Strings holds.
    QStringList SavedRows() {
        TMemDataSet D(SetupStringsFields());
        LoadDataSet(D, Path);
        QStringList Out;
        for (int I = 0; I < D.RecordCount(); ++I)
            Out.append(D.Value(I, 0).toString());
        return Out;
    }
    TMemDataSet Strings{SetupStringsFields()};
    QString Path;
};

TEST_F(SetupXml, SavesTenRowsAndReadsThemBack) {
    GraphicsStamp = QStringLiteral("20261214");
    NewGraphics = true;
    PIListExtra = 70;
    SetupVersion = QStringLiteral("2.09");
    ComPortNo = 12;
    ASSERT_TRUE(SaveSetup(Strings));
    EXPECT_EQ(SavedRows(),
              (QStringList{"20261214", "TRUE", "70", "", "0000", "FALSE", "2.09", "", "", "12"}));
    ResetSharedState();
    // The file holds TRUE, so clearing the flag first means the later check passes only if
    // LoadSetup restored it.
    NewGraphics = false;
    LoadSetup(Strings);
    EXPECT_EQ(GraphicsStamp, QStringLiteral("20261214"));
    EXPECT_TRUE(NewGraphics);
    EXPECT_EQ(PIListExtra, 70);
    EXPECT_EQ(ComPortNo, 12);
    EXPECT_EQ(SetupVersion, QStringLiteral("2.09"));
}

TEST_F(SetupXml, InvalidRowsKeepDefaults) {
    // In the first case "yes", "abc" and "x" fall back to false, 64 and 0. In the last, the valid
    // "80" is ignored as well, because three rows are not a full set.
    struct Case {
        QStringList Rows;
        bool NewGraphics;
        int PIListExtra;
        int ComPortNo;
        bool Rewritten;
    } Cases[] = {
        {{"00000000", "yes", "abc", "", "0000", "false", "", "", "", "x"}, false, 64, 0, true},
        {{"00000000", "TRUE", "80", "", "0000", "true", "", "", "", ""}, true, 80, 0, false},
        {{"00000000", "TRUE", "80"}, false, 64, 0, true}, // not ten rows
    };
    for (const Case &K : Cases) {
        WriteTestFile(Path, Packet(K.Rows));
        ResetSharedState();
        NewGraphics = false;
        LoadSetup(Strings);
        EXPECT_EQ(NewGraphics, K.NewGraphics) << K.Rows.join(',').toStdString();
        EXPECT_EQ(PIListExtra, K.PIListExtra);
        EXPECT_EQ(ComPortNo, K.ComPortNo);
        const QStringList Now = SavedRows();
        // A rewrite is recognised by changed rows.
        EXPECT_EQ(Now != K.Rows, K.Rewritten);
        if (K.Rewritten) {
            EXPECT_EQ(Now.size(), 10);
            EXPECT_EQ(Now.value(2), QString::number(K.PIListExtra));
        }
    }
}

TEST_F(SetupXml, DamagedFileIsReplacedWithCurrentValues) {
    WriteTestFile(Path, "this is not xml <<<");
    PIListExtra = 64;
    LoadSetup(Strings);
    EXPECT_EQ(SavedRows().size(), 10);
}

TEST_F(SetupXml, MissingFileIsWritten) {
    ComPortNo = 3;
    LoadSetup(Strings);
    EXPECT_EQ(SavedRows().value(9), QStringLiteral("3"));
}

TEST(WordArray, StoresLowBytesAndStopsAtZeroOrFFFF) {
    uint16_t W[6] = {9, 9, 9, 9, 9, 9};
    // The third argument is the last index, not a length: 4 clears W[0] to W[4] and leaves W[5] at
    // 9. The euro sign becomes 0x80, its Windows-1252 code.
    StrToWordArray(QString::fromUtf8("Ab€"), W, 4);
    EXPECT_EQ((std::vector<uint16_t>(W, W + 6)), (std::vector<uint16_t>{'A', 'b', 0x80, 0, 0, 9}));
    EXPECT_EQ(WordArrayToStr(W, 4), QString::fromUtf8("Ab€"));
    StrToWordArray(QStringLiteral("toolong"), W, 1);
    EXPECT_EQ(WordArrayToStr(W, 1), QStringLiteral("to"));
    const uint16_t Stop[] = {'x', 0xFFFF, 'y'};
    EXPECT_EQ(WordArrayToStr(Stop, 2), QStringLiteral("x"));
    StrToWordArray(QStringLiteral("z"), W, -1); // does nothing
    EXPECT_EQ(W[0], 't');
}

} // namespace
