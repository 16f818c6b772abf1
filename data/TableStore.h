#pragma once
// The table store: one SQLite database file per table ("pilist1.abs" holds "Table-pilist").
//
// TTableDB is the database object: the file, opened exclusively (locking_mode EXCLUSIVE and a
// write lock taken at connect, released at disconnect), with a rollback journal so that a closed
// file is complete on its own and may be copied to a card or into an archive. TTable is the table
// object with its field definitions, one optional index (case-insensitive, either direction), an
// optional filter and a cursor that edits, appends and deletes; every post commits.
//
// A file that is not one of our databases (another program's file, a damaged file, a view, a
// table of another shape, anything beside the table and its indexes) is never written: opening
// it fails with a message.
//
// Writes happen only where something changes: a post, an emptying, the creation of a missing
// table, an index change. Opening a file that already holds the table with exactly the index
// asked for writes nothing; an index change is one transaction.
#include "data/Cursor.h"
#include "data/Filter.h"

#include <QString>

struct sqlite3;

class TTableDB {
public:
    TTableDB() = default;
    ~TTableDB() { Disconnect(); }
    TTableDB(const TTableDB &) = delete;
    TTableDB &operator=(const TTableDB &) = delete;

    QString DatabaseName;     // the table's reference word ("pilist")
    QString DatabaseFileName; // full path of the file

    bool Connected() const { return FDb != nullptr; }
    // Opens (creating when missing) and locks the file. False with the engine's reason when the
    // file is held by another process or is not a database.
    bool Connect(QString &ErrStr);
    void Disconnect();
    sqlite3 *Handle() const { return FDb; }

private:
    sqlite3 *FDb = nullptr;
};

enum class TTableState { Inactive, Browse, Edit, Insert };

// An index a table is opened with: Name on Field, case-insensitive, ascending or descending.
// An empty Name asks for a file without any index.
struct TIndexDef {
    QString Name, Field;
    bool Descending = false;
};

class TTable : public TCursor {
    Q_OBJECT

public:
    explicit TTable(QObject *Parent = nullptr) : TCursor(Parent) {}
    ~TTable() override { Close(); }

    TTableDB *Database = nullptr;
    QString TableName;          // "Table-" + reference
    QList<TFieldDef> FieldDefs; // the table is created with exactly these

    // Connects the database when needed, creates the table when the file lacks it, checks that
    // the file holds exactly the declared table and reads the rows. Failure leaves the table
    // closed. The file's indexes are left as they are.
    bool Open(QString &ErrStr);
    // As Open, and the file holds exactly Index afterwards (no index for an empty name), which
    // is selected. A missing table and a change of indexes are written in one transaction; a
    // file that already holds exactly that index is not written at all.
    bool OpenIndexed(const TIndexDef &Index, QString &ErrStr);
    // Closes the cursor; the database stays connected (and locked) until disconnected.
    void Close();
    bool Active() const override { return FState != TTableState::Inactive; }
    TTableState State() const { return FState; }

    QList<TFieldDef> Fields() const override { return FieldDefs; }
    int RecordCount() const override { return int(FRows.size()); }
    QVariant RowValue(int Row, int Field) const override;

    // Indexes of the file: names, removal, creation and selection. Rows come in insertion order
    // while no index is selected.
    QStringList IndexNames() const;
    bool DeleteAllIndexes(QString &ErrStr);
    // Makes the file hold exactly Index (none for an empty name) in one transaction; nothing
    // is written when it already does. The selection is left as it is.
    bool ReplaceIndexes(const TIndexDef &Index, QString &ErrStr);
    // False with a message when Index names a field the table does not have.
    bool CheckIndex(const TIndexDef &Index, QString &ErrStr) const;
    bool AddIndex(const QString &Name, const QString &Field, bool Descending, QString &ErrStr);
    bool SelectIndex(const QString &Name, QString &ErrStr); // empty name: none
    QString IndexName() const { return FIndexName; }

    // Filter text (see Filter.h) and whether it applies.
    bool SetFilter(const QString &Filter, QString &ErrStr);
    QString Filter() const { return FFilterText; }
    bool Filtered() const { return FFiltered; }
    bool SetFiltered(bool On, QString &ErrStr);

    // Editing the current record, appending one, deleting the current one.
    bool Edit();
    bool Append();
    bool SetFieldValue(const QString &Field, const QVariant &Value, QString &ErrStr);
    bool Post(QString &ErrStr);
    void Cancel();
    bool Delete(QString &ErrStr);
    // Appends many records in one transaction (values in field order).
    bool AppendRecords(const QList<QVariantList> &Records, QString &ErrStr);
    // Removes every record of the table; with DropIndexes its indexes go in the same
    // transaction and the rows come in insertion order.
    bool EmptyTable(QString &ErrStr, bool DropIndexes = false);

    // Re-reads the rows (after a change of index or filter), keeping the current record.
    bool Refresh(QString &ErrStr);

protected:
    QVariant CurrentValue(int Field) const override;

private:
    struct TRow {
        qint64 RowId = 0;
        QVariantList Values;
    };
    bool EnsureTable(QString &ErrStr);
    bool OpenWith(const TIndexDef *Index, QString &ErrStr);
    bool HoldsOnlyIndex(const TIndexDef &Index, const QStringList &Existing) const;
    bool CreateIndex(const TIndexDef &Index, QString &ErrStr);
    bool ReadRows(qint64 KeepRowId, QString &ErrStr);
    bool ConvertValue(const TFieldDef &Def, const QVariant &In, QVariant &Out,
                      QString &ErrStr) const;
    bool WriteRecord(qint64 RowId, const QVariantList &Values, qint64 &NewRowId, QString &ErrStr);
    qint64 CurrentRowId() const;

    TTableState FState = TTableState::Inactive;
    QList<TRow> FRows;
    QVariantList FBuffer;
    QString FIndexName, FIndexField;
    bool FIndexDescending = false;
    QString FFilterText;
    bool FFiltered = false;
    TSqlFilter FSqlFilter;
};

// Helpers over one prepared statement.
bool ExecSql(sqlite3 *Db, const QString &Sql, const QVariantList &Params, QString &ErrStr,
             QList<QVariantList> *Rows = nullptr);

// One transaction around several statements: begun unless one is already under way (then the
// outer one commits), rolled back when not committed.
class TTransaction {
public:
    explicit TTransaction(sqlite3 *Db);
    ~TTransaction();
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;
    bool Begin(QString &ErrStr);
    bool Commit(QString &ErrStr);

private:
    sqlite3 *FDb;
    bool FOwn = false;
};

// The whole content of a table file, read without locking it for writing and without ever
// creating or changing it (for inspection tools).
struct TTableDump {
    QString TableName;
    QList<TFieldDef> Fields;
    QList<QVariantList> Rows; // insertion order
};
bool ReadTableFile(const QString &Path, TTableDump &Out, QString &ErrStr);
