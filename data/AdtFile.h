#pragma once
// Read-only access to the ".adt" tables that cards of older units carry ("AD_Table.adt",
// "Floor_Pos.adt"). Character, case-insensitive character, integer, short integer,
// autoincrement and logical columns are decoded; other columns are listed but give no values.
// Every length in the file is checked against the file's size before anything is read.
#include "data/Cursor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

enum TAdtType : int {
    adtLogical = 1,
    adtDate = 3,
    adtCharacter = 4,
    adtDouble = 10,
    adtInteger = 11,
    adtShort = 12,
    adtTime = 13,
    adtTimestamp = 14,
    adtAutoInc = 15,
    adtCICharacter = 20,
};

struct TAdtColumn {
    QString Name;
    int Type = 0;
    int Length = 0; // bytes in the record
    int Offset = 0; // from the start of the record, after its 5-byte header
};

struct TAdtData {
    quint32 RecordCount = 0;
    quint32 DataOffset = 0;
    quint32 RecordLength = 0;
    QList<TAdtColumn> Columns;
    // One value per column; a null value for an empty integer and for columns not decoded.
    QList<QVariantList> Rows;
};

bool AdtTypeDecoded(int Type);

// Decodes a whole file. False with the reason when it is not such a table or is damaged.
bool ParseAdt(const QByteArray &Bytes, TAdtData &Out, QString &ErrStr);
bool ReadAdtFile(const QString &Path, TAdtData &Out, QString &ErrStr);

// An old-card table as the site import uses it: folder, file name and the field whose order
// the rows follow. Only the decoded columns are fields of the cursor.
class TAdtTable : public TCursor {
    Q_OBJECT

public:
    using TCursor::TCursor;

    QString DatabaseName; // the folder holding the file
    QString TableName;    // "AD_Table.adt"; looked up ignoring case
    QString IndexName;    // field giving the order ("Pos"); empty for file order

    // On failure: "The table " + TableName + " could not be opened!" and the reason.
    bool Open(QString &ErrStr);
    void Close();
    bool Active() const override { return FActive; }
    QList<TFieldDef> Fields() const override { return FFields; }
    int RecordCount() const override { return int(FRows.size()); }
    QVariant RowValue(int Row, int Field) const override;

private:
    bool FActive = false;
    QList<TFieldDef> FFields;
    QList<QVariantList> FRows;
};
