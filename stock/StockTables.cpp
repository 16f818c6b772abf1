/*
 * Writes the stock table files through the program's own table code; a slot table is built afresh
 * and filled with numbered rows.
 */
#include "stock/StockTables.h"

#include "data/DataMod.h"
#include "data/TableStore.h"

#include <QFile>

bool WriteStockPIList(const QString &Folder, QString &ErrStr) {
    return CreatePIListFile(Folder, ErrStr);
}

bool WriteSlotTable(const QString &FileName, const QString &Reference, int Count, QString &ErrStr) {
    QFile::remove(FileName);
    TTableDB DB;
    DB.DatabaseName = Reference;
    DB.DatabaseFileName = FileName;
    TTable Table;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-") + Reference;
    Table.FieldDefs = SlotFields();
    QList<QVariantList> Rows;
    for (int Idx = 1; Idx <= Count; ++Idx)
        Rows.append({Idx, QString()});
    const bool Ok = Table.Open(ErrStr) && Table.AppendRecords(Rows, ErrStr);
    // Table and database are closed first; after a failure the file is then removed rather than
    // left half filled.
    Table.Close();
    DB.Disconnect();
    if (!Ok)
        QFile::remove(FileName);
    return Ok;
}
