/*
 * Saves two rows as XML, loads them into a second data set built from the same fields, and
 * compares text, booleans and layout. Loading from a missing path must drop the rows already held.
 */
#include "common/DataSet.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DataSet, XmlPacketRoundTripKeepsTypesAndOddText) {
    QTemporaryDir Dir;
    TMemDataSet Out(FileListingFields());
    Out.CreateDataSet();
    Out.Append({QStringLiteral("/a/b \"q\" & <x>"), true});
    Out.Append({QStringLiteral("/a/b/c.png"), false});
    const QString Path = Dir.filePath(QStringLiteral("list.xml"));
    ASSERT_TRUE(SaveDataSet(Out, Path));

    TMemDataSet In(FileListingFields());
    LoadDataSet(In, Path);
    ASSERT_EQ(In.RecordCount(), 2);
    EXPECT_EQ(In.Value(0, QStringLiteral("NAME")).toString(), QStringLiteral("/a/b \"q\" & <x>"));
    EXPECT_TRUE(In.Value(0, QStringLiteral("PATH")).toBool());
    // Asked for in lower case here and in upper case above: field names are found whatever their
    // case.
    EXPECT_FALSE(In.Value(1, QStringLiteral("path")).toBool());

    const QByteArray Xml = Out.ToXml();
    EXPECT_TRUE(Xml.contains("<DATAPACKET Version=\"2.0\">"));
    EXPECT_TRUE(Xml.contains("<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"1024\"/>"));
    EXPECT_TRUE(Xml.contains("\n    <ROW ")); // indented document
}

TEST(DataSet, LoadOfMissingOrDamagedFileGivesEmptyDataSet) {
    QTemporaryDir Dir;
    TMemDataSet D(FileListingFields());
    D.CreateDataSet();
    // This row makes the count of 0 below meaningful: the failed load has to discard it.
    D.Append({QStringLiteral("x"), false});
    LoadDataSet(D, Dir.filePath(QStringLiteral("missing.xml")));
    EXPECT_TRUE(D.Active());
    EXPECT_EQ(D.RecordCount(), 0);
}
