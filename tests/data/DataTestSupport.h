#pragma once
// Shared pieces of the data tests: a private folder tree per test and small table helpers.
#include "common/PCommon.h"
#include "data/DataMod.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TDataTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        Root = Temp.path();
        DataDir = Root + QStringLiteral("/data");
        SitesDir = Root + QStringLiteral("/sites");
        RFGSitesDir = Root + QStringLiteral("/rfgsites");
        for (const QString &Dir : {DataDir, SitesDir, RFGSitesDir})
            QDir().mkpath(Dir);
        PIListExtra = 64;
        Busy = false;
    }

    // A folder below the test's root, created.
    QString Folder(const QString &Name) const {
        const QString Path = Root + QLatin1Char('/') + Name;
        QDir().mkpath(Path);
        return Path;
    }

    // The values of one field in cursor order.
    static QStringList Column(TTable &Table, const QString &Field) {
        QStringList Values;
        for (int Row = 0; Row < Table.RecordCount(); ++Row)
            Values << Table.RowValue(Row, Table.FieldIndex(Field)).toString();
        return Values;
    }

    // Writes rows into a table file of the given shape, then closes it.
    static void WriteTable(const QString &Path, const QString &Reference,
                           const QList<TFieldDef> &Fields, const QList<QVariantList> &Rows) {
        TTableDB DB;
        DB.DatabaseFileName = Path;
        TTable Table;
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-") + Reference;
        Table.FieldDefs = Fields;
        QString Err;
        ASSERT_TRUE(Table.Open(Err)) << Err.toStdString();
        ASSERT_TRUE(Table.AppendRecords(Rows, Err)) << Err.toStdString();
    }

    QTemporaryDir Temp;
    QString Root;
    TDM Data;
};
