/*
 * Stores tables in SQLite files and serves them through a record cursor. TTableDB holds the
 * connection, ExecSql runs the statements, and TTransaction groups several of them into one unit.
 * TTable keeps the rows of its last query in FRows and a record being changed in FBuffer; Edit or
 * Append fills the buffer, SetFieldValue changes it, and Post writes it and reads the rows again.
 * Order and filter are kept as state and take effect when ReadRows builds its query. ReadTableFile
 * stands apart and loads a file through its own read-only connection.
 */
#include "data/TableStore.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

// A String field of size 40 gives VARCHAR(40). EnsureTable compares this text with the column type
// in the file, so a changed spelling or size makes it refuse existing tables.
QString SqlType(const TFieldDef &Def) {
    switch (Def.Type) {
    case TFieldType::Integer:
        return QStringLiteral("INTEGER");
    case TFieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case TFieldType::String:
        break;
    }
    return QStringLiteral("VARCHAR(%1)").arg(Def.Size);
}

// SQLite keeps only the message of the latest call on the connection, so this has to be read
// before another call replaces it.
QString EngineError(sqlite3 *Db) {
    return QString::fromUtf8(sqlite3_errmsg(Db));
}

// Index counts from 1, as SQLite numbers its placeholders. Booleans are stored as 0 or 1, and
// types without a case of their own are stored as text.
bool Bind(sqlite3_stmt *Stmt, int Index, const QVariant &Value) {
    if (Value.isNull())
        return sqlite3_bind_null(Stmt, Index) == SQLITE_OK;
    switch (Value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(Stmt, Index, Value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(Stmt, Index, Value.toDouble()) == SQLITE_OK;
    default: {
        // Text ends with this block, so SQLITE_TRANSIENT is needed to make SQLite take its own
        // copy.
        const QByteArray Text = Value.toString().toUtf8();
        return sqlite3_bind_text(Stmt, Index, Text.constData(), int(Text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

QVariant Column(sqlite3_stmt *Stmt, int Index) {
    switch (sqlite3_column_type(Stmt, Index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(Stmt, Index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(Stmt, Index));
    case SQLITE_NULL:
        return {};
    default:
        // Covers text and blobs. The buffer belongs to SQLite and is valid only until the next
        // step, which is why it is copied; the explicit length keeps text with an embedded zero
        // whole.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(Stmt, Index)),
                                 sqlite3_column_bytes(Stmt, Index));
    }
}

// The stored value as the field's type gives it to callers.
QVariant FieldValue(const TFieldDef &Def, const QVariant &Stored) {
    // Null stays null for each type, so callers can tell an unset number from 0. SQLite may hold
    // any type in any column, hence the conversions: text that is no number reads as 0 in an
    // Integer field.
    if (Stored.isNull())
        return {};
    switch (Def.Type) {
    case TFieldType::Integer:
        return QVariant(Stored.toLongLong());
    case TFieldType::Boolean:
        return QVariant(Stored.toLongLong() != 0);
    case TFieldType::String:
        break;
    }
    return Stored.toString();
}

} // namespace

// Runs one statement to its end. Rows are appended to the list without clearing it, and those read
// before an error stay there. ErrStr is written only on failure. Only the first statement of Sql
// is compiled, so several commands need several calls.
bool ExecSql(sqlite3 *Db, const QString &Sql, const QVariantList &Params, QString &ErrStr,
             QList<QVariantList> *Rows) {
    if (!Db) {
        ErrStr = QStringLiteral("The database is not connected!");
        return false;
    }
    sqlite3_stmt *Stmt = nullptr;
    const QByteArray Text = Sql.toUtf8();
    if (sqlite3_prepare_v2(Db, Text.constData(), int(Text.size()), &Stmt, nullptr) != SQLITE_OK) {
        ErrStr = EngineError(Db);
        sqlite3_finalize(Stmt);
        return false;
    }
    // Params[0] goes to placeholder 1. A surplus value makes the bind fail, while a placeholder
    // without a value counts as NULL.
    for (int I = 0; I < Params.size(); ++I)
        if (!Bind(Stmt, I + 1, Params[I])) {
            ErrStr = EngineError(Db);
            sqlite3_finalize(Stmt);
            return false;
        }
    int Rc;
    while ((Rc = sqlite3_step(Stmt)) == SQLITE_ROW) {
        if (!Rows)
            continue;
        QVariantList Row;
        const int Count = sqlite3_column_count(Stmt);
        Row.reserve(Count);
        for (int C = 0; C < Count; ++C)
            Row.append(Column(Stmt, C));
        Rows->append(Row);
    }
    const bool Ok = Rc == SQLITE_DONE;
    if (!Ok)
        ErrStr = EngineError(Db);
    // Every path finalizes its statement; sqlite3_close refuses to close a connection that still
    // has one open.
    sqlite3_finalize(Stmt);
    return Ok;
}

// ---- TTableDB ----

bool TTableDB::Connect(QString &ErrStr) {
    // A second call keeps the open connection, so each table can call Connect when it opens.
    if (FDb)
        return true;
    if (DatabaseFileName.isEmpty()) {
        ErrStr = QStringLiteral("No database file given!");
        return false;
    }
    const QFileInfo Info(DatabaseFileName);
    // A missing file is accepted because opening creates it; a folder of that name is refused here
    // with a clearer message than the engine's.
    if (Info.exists() && !Info.isFile()) {
        ErrStr = QStringLiteral("%1 is not a file!").arg(DatabaseFileName);
        return false;
    }
    sqlite3 *Db = nullptr;
    const QByteArray Path = QFile::encodeName(DatabaseFileName);
    if (sqlite3_open_v2(Path.constData(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, to carry the message, and it has to
        // be closed too. It is null only when memory ran out, and closing null does nothing.
        ErrStr = Db ? EngineError(Db) : QStringLiteral("out of memory");
        sqlite3_close(Db);
        return false;
    }
    // With a timeout of 0 a file locked by another program fails at once instead of waiting. In
    // the chain below, the locking mode is set before BEGIN so that the lock outlasts COMMIT, and
    // the journal mode follows COMMIT because SQLite does not change it inside a transaction.
    sqlite3_busy_timeout(Db, 0);
    // The write lock is taken now and kept until the connection closes; reading sqlite_master
    // first tells a file that is not a database before anything is written.
    const bool Ok = ExecSql(Db, QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"), {}, ErrStr) &&
                    ExecSql(Db, QStringLiteral("BEGIN EXCLUSIVE"), {}, ErrStr) &&
                    ExecSql(Db, QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, ErrStr) &&
                    ExecSql(Db, QStringLiteral("COMMIT"), {}, ErrStr) &&
                    ExecSql(Db, QStringLiteral("PRAGMA journal_mode=DELETE"), {}, ErrStr);
    // Closing also rolls back a transaction that a later step left open. FDb is set only after the
    // whole chain succeeded, so a half-prepared connection is never kept.
    if (!Ok) {
        sqlite3_close(Db);
        return false;
    }
    FDb = Db;
    return true;
}

void TTableDB::Disconnect() {
    if (FDb) {
        sqlite3_close(FDb);
        FDb = nullptr;
    }
}

// ---- TTransaction ----

TTransaction::TTransaction(sqlite3 *Db) : FDb(Db) {}

// Undoes the work when a caller returns early or when COMMIT failed. Callers can therefore leave
// with a plain return false after a failed step.
TTransaction::~TTransaction() {
    if (FOwn) {
        QString Ignored;
        ExecSql(FDb, QStringLiteral("ROLLBACK"), {}, Ignored);
    }
}

// Transactions may be nested in code but not in SQLite: when one is already running, this object
// owns nothing and its Commit and destructor do nothing. ReplaceIndexes inside OpenWith thus joins
// the outer transaction, and a failure inside must be passed up so that the owner rolls back.
bool TTransaction::Begin(QString &ErrStr) {
    if (!FDb || !sqlite3_get_autocommit(FDb))
        return true;
    FOwn = ExecSql(FDb, QStringLiteral("BEGIN"), {}, ErrStr);
    return FOwn;
}

bool TTransaction::Commit(QString &ErrStr) {
    if (!FOwn)
        return true;
    // After a failed COMMIT FOwn stays set, which leaves the rollback to the destructor.
    if (!ExecSql(FDb, QStringLiteral("COMMIT"), {}, ErrStr))
        return false;
    FOwn = false;
    return true;
}

// ---- TTable ----

namespace {

// Statistics tables SQLite may keep beside a table; harmless.
bool IsStatisticsTable(const QString &Name) {
    return Name.startsWith(QLatin1String("sqlite_stat"), Qt::CaseInsensitive);
}

bool SameName(const QString &A, const QString &B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

// Accepts the file only if its schema matches the declaration, and creates the table if it is
// absent. It runs before the rows are read, since ReadRows and HoldsOnlyIndex rely on the columns
// standing in the order of FieldDefs.
bool TTable::EnsureTable(QString &ErrStr) {
    sqlite3 *Db = Database->Handle();
    // A table file holds our table and its indexes, nothing else: a view, a trigger or another
    // table would run code of the file's maker on every read or post.
    QList<QVariantList> Entries;
    if (!ExecSql(Db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"), {},
                 ErrStr, &Entries))
        return false;
    bool Found = false;
    for (const QVariantList &E : Entries) {
        const QString Type = E.value(0).toString(), Name = E.value(1).toString();
        const QString Sql = E.value(3).toString();
        // Virtual tables are also listed with the type "table", but their SQL begins with CREATE
        // VIRTUAL TABLE, so the prefix test turns them away. In the next branch an index without
        // SQL is one that SQLite made for a UNIQUE or PRIMARY KEY constraint, and it is refused as
        // well.
        if (Type == QLatin1String("table") && SameName(Name, TableName) &&
            Sql.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive))
            Found = true;
        else if (Type == QLatin1String("index") && SameName(E.value(2).toString(), TableName) &&
                 !E.value(3).isNull())
            continue;
        else if (Type == QLatin1String("table") && IsStatisticsTable(Name))
            continue;
        else {
            ErrStr = QStringLiteral("The file holds the %1 \"%2\" besides the table %3.")
                         .arg(Type, Name, TableName);
            return false;
        }
    }
    if (!Found) {
        QStringList Columns;
        for (const TFieldDef &Def : FieldDefs)
            Columns << QuoteIdentifier(Def.Name) + QLatin1Char(' ') + SqlType(Def);
        return ExecSql(Db,
                       QStringLiteral("CREATE TABLE %1 (%2)")
                           .arg(QuoteIdentifier(TableName), Columns.join(QStringLiteral(", "))),
                       {}, ErrStr);
    }
    // Exactly the declared fields, in order, with their types and no constraints.
    // table_xinfo: cid, name, type, notnull, dflt_value, pk, hidden.
    QList<QVariantList> Info;
    // table_xinfo also lists generated and hidden columns, which table_info leaves out; the test
    // of column 6 depends on that.
    if (!ExecSql(Db, QStringLiteral("PRAGMA table_xinfo(%1)").arg(QuoteIdentifier(TableName)), {},
                 ErrStr, &Info))
        return false;
    bool Same = Info.size() == FieldDefs.size();
    for (int F = 0; Same && F < FieldDefs.size(); ++F) {
        const QVariantList &Col = Info[F];
        // Refusing a primary key also rules out WITHOUT ROWID tables, which must have one. The
        // rest of the class needs the rowid to find its records.
        Same = SameName(Col.value(1).toString(), FieldDefs[F].Name) &&
               SameName(Col.value(2).toString(), SqlType(FieldDefs[F])) &&
               Col.value(3).toInt() == 0 && Col.value(5).toInt() == 0 && Col.value(6).toInt() == 0;
    }
    if (!Same) {
        ErrStr = QStringLiteral("The table %1 does not have the declared fields.").arg(TableName);
        return false;
    }
    return true;
}

bool TTable::Open(QString &ErrStr) {
    return OpenWith(nullptr, ErrStr);
}

bool TTable::OpenIndexed(const TIndexDef &Index, QString &ErrStr) {
    return OpenWith(&Index, ErrStr);
}

// Index is null for a plain Open, which leaves the indexes in the file alone and sorts by rowid.
// An Index with an empty name asks for all indexes to be dropped.
bool TTable::OpenWith(const TIndexDef *Index, QString &ErrStr) {
    if (Active())
        return !Index || (ReplaceIndexes(*Index, ErrStr) && SelectIndex(Index->Name, ErrStr));
    if (!Database || TableName.isEmpty() || FieldDefs.isEmpty()) {
        ErrStr = QStringLiteral("The table has no database, name or fields.");
        return false;
    }
    // Checked before connecting, because Connect may create the file and a wrong index definition
    // should leave nothing behind.
    if (Index && !CheckIndex(*Index, ErrStr))
        return false;
    if (!Database->Connect(ErrStr))
        return false;
    // Checks only read; a transaction that writes nothing costs no write and no sync.
    TTransaction Transaction(Database->Handle());
    if (!Transaction.Begin(ErrStr) || !EnsureTable(ErrStr) ||
        (Index && !ReplaceIndexes(*Index, ErrStr)) || !Transaction.Commit(ErrStr))
        return false;
    FIndexName.clear();
    FIndexField.clear();
    FIndexDescending = false;
    if (Index && !Index->Name.isEmpty()) {
        FIndexName = Index->Name;
        // CheckIndex has already found the field, so FieldIndex cannot be negative here. The
        // declared spelling is kept, not the one in Index.
        FIndexField = FieldDefs[FieldIndex(Index->Field)].Name;
        FIndexDescending = Index->Descending;
    }
    // Set before ReadRows, because that ends in RowsChanged and the table has to count as open by
    // then. A filter set before opening already applies to this first read.
    FState = TTableState::Browse;
    if (!ReadRows(-1, ErrStr)) {
        FState = TTableState::Inactive;
        return false;
    }
    First();
    return true;
}

void TTable::Close() {
    if (FState == TTableState::Inactive)
        return;
    // An unposted edit is dropped, and the filter and the order are forgotten, so they have to be
    // set again after the next Open. The connection of the database stays open.
    FState = TTableState::Inactive;
    FRows.clear();
    FBuffer.clear();
    FIndexName.clear();
    FIndexField.clear();
    FFiltered = false;
    FSqlFilter = TSqlFilter();
    FFilterText.clear();
    RowsChanged(-1);
}

// Gives the rows as last read, so a record being edited shows its stored values here until Post;
// CurrentValue gives the edited ones.
QVariant TTable::RowValue(int Row, int Field) const {
    if (Row < 0 || Row >= FRows.size() || Field < 0 || Field >= FieldDefs.size())
        return {};
    return FRows[Row].Values.value(Field);
}

QVariant TTable::CurrentValue(int Field) const {
    if ((FState == TTableState::Edit || FState == TTableState::Insert) && Field >= 0 &&
        Field < FBuffer.size())
        return FBuffer[Field];
    return TCursor::CurrentValue(Field);
}

qint64 TTable::CurrentRowId() const {
    return FPos >= 0 && FPos < FRows.size() ? FRows[FPos].RowId : -1;
}

// Rebuilds FRows from the file and moves to the record KeepRowId, wherever the order has put it.
// If that record is gone or hidden by the filter, or KeepRowId is -1, the position becomes 0.
bool TTable::ReadRows(qint64 KeepRowId, QString &ErrStr) {
    QStringList Columns{QStringLiteral("rowid")};
    for (const TFieldDef &Def : FieldDefs)
        Columns << QuoteIdentifier(Def.Name);
    QString Sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(Columns.join(QStringLiteral(", ")), QuoteIdentifier(TableName));
    QVariantList Params;
    if (FFiltered && !FSqlFilter.Condition.isEmpty()) {
        Sql += QStringLiteral(" WHERE ") + FSqlFilter.Condition;
        // The filter holds the only placeholders of this statement, so its parameters can be
        // passed on unchanged.
        Params = FSqlFilter.Params;
    }
    // Uses the same NOCASE collation as CreateIndex, so SQLite can read the rows in index order
    // instead of sorting. The rowid at the end gives records with equal keys a fixed order.
    Sql += QStringLiteral(" ORDER BY ");
    if (!FIndexField.isEmpty())
        Sql += QStringLiteral("%1 COLLATE NOCASE %2, ")
                   .arg(QuoteIdentifier(FIndexField),
                        FIndexDescending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    Sql += QStringLiteral("rowid");
    QList<QVariantList> Result;
    if (!ExecSql(Database->Handle(), Sql, Params, ErrStr, &Result))
        return false;
    // The old rows are given up only after the query succeeded; a failed read leaves the view as
    // it was.
    FRows.clear();
    FRows.reserve(Result.size());
    int NewPos = 0;
    for (const QVariantList &R : Result) {
        TRow Row;
        Row.RowId = R.value(0).toLongLong();
        // Column 0 is the rowid, so field F stands at F + 1.
        for (int F = 0; F < FieldDefs.size(); ++F)
            Row.Values.append(FieldValue(FieldDefs[F], R.value(F + 1)));
        // The size before the append is the index this row will get: with rowids 3, 7, 9 and
        // KeepRowId 7, NewPos becomes 1.
        if (Row.RowId == KeepRowId)
            NewPos = int(FRows.size());
        FRows.append(Row);
    }
    RowsChanged(NewPos);
    return true;
}

bool TTable::Refresh(QString &ErrStr) {
    if (!Active()) {
        ErrStr = QStringLiteral("The table %1 is not open!").arg(TableName);
        return false;
    }
    return ReadRows(CurrentRowId(), ErrStr);
}

// Leaves out indexes without SQL, which belong to constraints and cannot be dropped. A failed
// query gives an empty list.
QStringList TTable::IndexNames() const {
    QStringList Names;
    if (!Database || !Database->Connected())
        return Names;
    QList<QVariantList> Rows;
    QString Err;
    ExecSql(Database->Handle(),
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                           "tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL ORDER BY name"),
            {TableName}, Err, &Rows);
    for (const QVariantList &R : Rows)
        Names << R.value(0).toString();
    return Names;
}

bool TTable::DeleteAllIndexes(QString &ErrStr) {
    // The default definition has no name, which ReplaceIndexes takes as "keep none". The
    // remembered order is cleared afterwards so that the reread sorts by rowid.
    if (!ReplaceIndexes(TIndexDef(), ErrStr))
        return false;
    FIndexName.clear();
    FIndexField.clear();
    FIndexDescending = false;
    return !Active() || Refresh(ErrStr);
}

// An empty name passes as the request for no index. One made only of spaces is refused with the
// same message as an unknown field.
bool TTable::CheckIndex(const TIndexDef &Index, QString &ErrStr) const {
    if (Index.Name.isEmpty())
        return true;
    if (FieldIndex(Index.Field) < 0 || Index.Name.trimmed().isEmpty()) {
        ErrStr = QStringLiteral("The index %1 names the field %2 that the table %3 does not have!")
                     .arg(Index.Name, Index.Field, TableName);
        return false;
    }
    return true;
}

// Tells whether the file already has exactly the wanted index, so that opening a table need not
// rebuild it each time. A failed query counts as "no" and leads to a rebuild.
bool TTable::HoldsOnlyIndex(const TIndexDef &Index, const QStringList &Existing) const {
    if (Index.Name.isEmpty())
        return Existing.isEmpty();
    if (Existing.size() != 1 || Existing[0] != Index.Name)
        return false;
    sqlite3 *Db = Database->Handle();
    QString Err;
    // index_list: seq, name, unique, origin, partial.
    QList<QVariantList> List;
    if (!ExecSql(Db, QStringLiteral("PRAGMA index_list(%1)").arg(QuoteIdentifier(TableName)), {},
                 Err, &List))
        return false;
    bool Plain = false;
    for (const QVariantList &L : List)
        if (L.value(1).toString() == Index.Name)
            Plain = L.value(2).toInt() == 0 && L.value(4).toInt() == 0;
    // index_xinfo: seqno, cid, name, desc, coll, key.
    QList<QVariantList> Columns;
    if (!Plain ||
        !ExecSql(Db, QStringLiteral("PRAGMA index_xinfo(%1)").arg(QuoteIdentifier(Index.Name)), {},
                 Err, &Columns))
        return false;
    // index_xinfo also lists the rowid that SQLite adds to each entry, with key 0; without this
    // filter a one-field index would seem to have two columns.
    QList<QVariantList> Keys;
    for (const QVariantList &C : Columns)
        if (C.value(5).toInt() != 0)
            Keys << C;
    // The cid is the position of the column in the table. It can be compared with FieldIndex
    // because EnsureTable demands the same order: the second field has cid 1 and index 1.
    return Keys.size() == 1 && Keys[0].value(1).toInt() == FieldIndex(Index.Field) &&
           (Keys[0].value(3).toInt() != 0) == Index.Descending &&
           SameName(Keys[0].value(4).toString(), QStringLiteral("NOCASE"));
}

// Leaves Index as the only index, or none if its name is empty. It changes the file only; the
// callers bring FIndexName, FIndexField and FIndexDescending into line.
bool TTable::ReplaceIndexes(const TIndexDef &Index, QString &ErrStr) {
    if (!Database || !Database->Connected()) {
        ErrStr = QStringLiteral("The table %1 is not open!").arg(TableName);
        return false;
    }
    if (!CheckIndex(Index, ErrStr))
        return false;
    const QStringList Existing = IndexNames();
    if (HoldsOnlyIndex(Index, Existing))
        return true;
    sqlite3 *Db = Database->Handle();
    // Dropping and creating belong together: if the new index cannot be made, the rollback brings
    // the old ones back.
    TTransaction Transaction(Db);
    if (!Transaction.Begin(ErrStr))
        return false;
    for (const QString &Name : Existing)
        if (!ExecSql(Db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QuoteIdentifier(Name)), {},
                     ErrStr))
            return false;
    if (!Index.Name.isEmpty() && !CreateIndex(Index, ErrStr))
        return false;
    return Transaction.Commit(ErrStr);
}

// The field must have passed CheckIndex, as its position is used here without a test.
bool TTable::CreateIndex(const TIndexDef &Index, QString &ErrStr) {
    return ExecSql(Database->Handle(),
                   QStringLiteral("CREATE INDEX %1 ON %2 (%3 COLLATE NOCASE %4)")
                       .arg(QuoteIdentifier(Index.Name), QuoteIdentifier(TableName),
                            QuoteIdentifier(FieldDefs[FieldIndex(Index.Field)].Name),
                            Index.Descending ? QStringLiteral("DESC") : QStringLiteral("ASC")),
                   {}, ErrStr);
}

// Adds to the existing indexes and does not sort by the new one; SelectIndex does that. A later
// OpenIndexed drops it again unless it is the single index asked for.
bool TTable::AddIndex(const QString &Name, const QString &Field, bool Descending, QString &ErrStr) {
    if (!Database || !Database->Connected()) {
        ErrStr = QStringLiteral("The table %1 is not open!").arg(TableName);
        return false;
    }
    const TIndexDef Index{Name, Field, Descending};
    if (Name.isEmpty() || !CheckIndex(Index, ErrStr)) {
        if (Name.isEmpty())
            ErrStr =
                QStringLiteral("The table %1 cannot have an index without a name!").arg(TableName);
        return false;
    }
    return CreateIndex(Index, ErrStr);
}

bool TTable::SelectIndex(const QString &Name, QString &ErrStr) {
    if (Name.isEmpty()) {
        FIndexName.clear();
        FIndexField.clear();
        FIndexDescending = false;
        return !Active() || Refresh(ErrStr);
    }
    QList<QVariantList> Info;
    if (!Database || !Database->Connected() ||
        !ExecSql(Database->Handle(),
                 QStringLiteral("PRAGMA index_xinfo(%1)").arg(QuoteIdentifier(Name)), {}, ErrStr,
                 &Info))
        return false;
    // Key columns come first: seqno, cid, name, desc, coll, key.
    if (Info.isEmpty() || Info[0].value(1).toInt() < 0) {
        ErrStr = QStringLiteral("The table %1 has no index %2!").arg(TableName, Name);
        return false;
    }
    FIndexName = Name;
    // Field and direction are read from the file, so the order follows the index as it was really
    // made. Only its first column is used for sorting.
    FIndexField = Info[0].value(2).toString();
    FIndexDescending = Info[0].value(3).toInt() != 0;
    return !Active() || Refresh(ErrStr);
}

bool TTable::SetFilter(const QString &Filter, QString &ErrStr) {
    TSqlFilter Parsed;
    // Parsed into a local first, so a faulty filter leaves the previous one in force.
    if (!ParseFilter(Filter, FieldDefs, Parsed, ErrStr))
        return false;
    FFilterText = Filter;
    FSqlFilter = Parsed;
    // The text may be set in advance; the rows are read again only if the table is open and
    // filtering is on. SetFiltered is the separate switch.
    return !Active() || !FFiltered || Refresh(ErrStr);
}

bool TTable::SetFiltered(bool On, QString &ErrStr) {
    if (FFiltered == On)
        return true;
    FFiltered = On;
    return !Active() || Refresh(ErrStr);
}

bool TTable::Edit() {
    // A second call keeps the buffer, so values already entered are not lost.
    if (FState == TTableState::Edit || FState == TTableState::Insert)
        return true;
    if (FState != TTableState::Browse || FPos < 0)
        return false;
    FBuffer = FRows[FPos].Values;
    FState = TTableState::Edit;
    return true;
}

// Starts a record with all fields null and drops an edit in progress. Nothing is written and the
// position does not move until Post.
bool TTable::Append() {
    if (FState == TTableState::Inactive)
        return false;
    if (FState != TTableState::Browse)
        Cancel();
    FBuffer = QVariantList(FieldDefs.size());
    FState = TTableState::Insert;
    return true;
}

// Out is set only on success. Null is accepted for each type and stays null.
bool TTable::ConvertValue(const TFieldDef &Def, const QVariant &In, QVariant &Out,
                          QString &ErrStr) const {
    if (In.isNull()) {
        Out = QVariant();
        return true;
    }
    switch (Def.Type) {
    case TFieldType::Integer: {
        bool Ok = false;
        // A Bool is taken directly as 0 or 1, since its text form "true" would not read as a
        // number. Other values go through text: " 12 " gives 12, while 2.5 is refused and not
        // rounded.
        const qlonglong V = In.typeId() == QMetaType::Bool
                                ? In.toLongLong()
                                : In.toString().trimmed().toLongLong(&Ok);
        if (In.typeId() != QMetaType::Bool && !Ok) {
            ErrStr = QStringLiteral("'%1' is not a valid integer value for the field %2.")
                         .arg(In.toString(), Def.Name);
            return false;
        }
        Out = QVariant(V);
        return true;
    }
    case TFieldType::Boolean:
        Out = QVariant(In.toBool());
        return true;
    case TFieldType::String:
        break;
    }
    // Strings keep to their declared size, as the fixed fields of the table engine did.
    QString Text = In.toString();
    // Longer text is shortened without an error: with size 5, "Lobby East" is stored as "Lobby". A
    // size of 0 means no limit.
    if (Def.Size > 0 && Text.size() > Def.Size)
        Text.truncate(Def.Size);
    Out = Text;
    return true;
}

bool TTable::SetFieldValue(const QString &Field, const QVariant &Value, QString &ErrStr) {
    if (FState != TTableState::Edit && FState != TTableState::Insert) {
        ErrStr = QStringLiteral("The table %1 is not in edit or insert mode.").arg(TableName);
        return false;
    }
    const int F = FieldIndex(Field);
    if (F < 0) {
        ErrStr = QStringLiteral("The table %1 has no field %2.").arg(TableName, Field);
        return false;
    }
    // The buffer changes only after the conversion succeeded, so a refused value leaves the
    // earlier one in place.
    QVariant Converted;
    if (!ConvertValue(FieldDefs[F], Value, Converted, ErrStr))
        return false;
    FBuffer[F] = Converted;
    return true;
}

// A negative RowId inserts, any other updates that record. Values must hold one entry per field in
// the order of FieldDefs, because the placeholders are matched by position alone.
bool TTable::WriteRecord(qint64 RowId, const QVariantList &Values, qint64 &NewRowId,
                         QString &ErrStr) {
    QStringList Names, Marks;
    for (const TFieldDef &Def : FieldDefs) {
        Names << QuoteIdentifier(Def.Name);
        Marks << QStringLiteral("?");
    }
    sqlite3 *Db = Database->Handle();
    if (RowId < 0) {
        if (!ExecSql(Db,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(QuoteIdentifier(TableName), Names.join(QStringLiteral(", ")),
                              Marks.join(QStringLiteral(", "))),
                     Values, ErrStr))
            return false;
        NewRowId = sqlite3_last_insert_rowid(Db);
        return true;
    }
    QStringList Sets;
    for (const QString &Name : Names)
        Sets << Name + QStringLiteral(" = ?");
    QVariantList Params = Values;
    // The rowid goes last, for the placeholder in the WHERE clause behind those of the fields.
    Params << RowId;
    NewRowId = RowId;
    return ExecSql(Db,
                   QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                       .arg(QuoteIdentifier(TableName), Sets.join(QStringLiteral(", "))),
                   Params, ErrStr);
}

// Does nothing and succeeds when no edit is under way. If writing fails, state and buffer are
// kept, so the caller can correct a value and post again, or cancel.
bool TTable::Post(QString &ErrStr) {
    if (FState != TTableState::Edit && FState != TTableState::Insert)
        return true;
    const qint64 RowId = FState == TTableState::Insert ? -1 : CurrentRowId();
    qint64 NewRowId = -1;
    if (!WriteRecord(RowId, FBuffer, NewRowId, ErrStr))
        return false;
    FState = TTableState::Browse;
    FBuffer.clear();
    // Goes to the written record by its rowid, as a changed key may have moved it. If this read
    // fails, the result is false although the record is already stored.
    return ReadRows(NewRowId, ErrStr);
}

void TTable::Cancel() {
    if (FState == TTableState::Edit || FState == TTableState::Insert) {
        FState = TTableState::Browse;
        FBuffer.clear();
    }
}

bool TTable::Delete(QString &ErrStr) {
    // Ends an edit or insert first; the record that goes is the stored one at the current
    // position.
    Cancel();
    if (FState != TTableState::Browse || FPos < 0) {
        ErrStr = QStringLiteral("The table %1 has no record to delete.").arg(TableName);
        return false;
    }
    const int Pos = FPos;
    if (!ExecSql(Database->Handle(),
                 QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(QuoteIdentifier(TableName)),
                 {CurrentRowId()}, ErrStr))
        return false;
    // The list is adjusted without a new query, and the position is kept, so the following record
    // becomes the current one.
    FRows.removeAt(Pos);
    RowsChanged(Pos);
    return true;
}

bool TTable::AppendRecords(const QList<QVariantList> &Records, QString &ErrStr) {
    Cancel();
    if (!Active()) {
        ErrStr = QStringLiteral("The table %1 is not open!").arg(TableName);
        return false;
    }
    // One transaction for the whole list: a single bad value leaves none of the records in the
    // file, and the disk is synced once and not per record.
    TTransaction Transaction(Database->Handle());
    if (!Transaction.Begin(ErrStr))
        return false;
    qint64 Last = -1;
    for (const QVariantList &Record : Records) {
        QVariantList Values;
        for (int F = 0; F < FieldDefs.size(); ++F) {
            QVariant V;
            // A record with too few values is filled up with nulls, and surplus values are
            // ignored.
            if (!ConvertValue(FieldDefs[F], Record.value(F), V, ErrStr))
                return false;
            Values << V;
        }
        if (!WriteRecord(-1, Values, Last, ErrStr))
            return false;
    }
    if (!Transaction.Commit(ErrStr))
        return false;
    // Ends on the last record added. With an empty list Last is still -1, which goes to the first
    // row.
    return ReadRows(Last, ErrStr);
}

// Needs only the connection, not an open table. It deletes all records, including those hidden by
// the filter, and shares one transaction with the removal of the indexes.
bool TTable::EmptyTable(QString &ErrStr, bool DropIndexes) {
    Cancel();
    if (!Database || !Database->Connected()) {
        ErrStr = QStringLiteral("The table %1 is not open!").arg(TableName);
        return false;
    }
    TTransaction Transaction(Database->Handle());
    if (!Transaction.Begin(ErrStr) ||
        !ExecSql(Database->Handle(),
                 QStringLiteral("DELETE FROM %1").arg(QuoteIdentifier(TableName)), {}, ErrStr) ||
        (DropIndexes && !ReplaceIndexes(TIndexDef(), ErrStr)) || !Transaction.Commit(ErrStr))
        return false;
    if (DropIndexes) {
        FIndexName.clear();
        FIndexField.clear();
        FIndexDescending = false;
    }
    return !Active() || ReadRows(-1, ErrStr);
}

// Unlike TTable, it takes its fields from the file and compares them with no declaration. After a
// failure Out may already hold the table name and the fields.
bool ReadTableFile(const QString &Path, TTableDump &Out, QString &ErrStr) {
    Out = TTableDump();
    if (!QFileInfo(Path).isFile()) {
        ErrStr = QStringLiteral("The file %1 does not exist!").arg(Path);
        return false;
    }
    sqlite3 *Db = nullptr;
    const QByteArray Name = QFile::encodeName(Path);
    if (sqlite3_open_v2(Name.constData(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ErrStr = Db ? EngineError(Db) : QStringLiteral("out of memory");
        sqlite3_close(Db);
        return false;
    }
    sqlite3_busy_timeout(Db, 0);
    auto Fail = [&](const QString &Reason) {
        // The new text is complete before it is assigned, so Reason may refer to ErrStr itself, as
        // several calls below do. Each failure from here on has to pass through Fail, or the
        // connection would stay open.
        ErrStr = QStringLiteral("The table file %1 could not be read: %2").arg(Path, Reason);
        sqlite3_close(Db);
        return false;
    };
    QList<QVariantList> Tables;
    if (!ExecSql(Db,
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                "name LIKE 'Table-%' ORDER BY rowid"),
                 {}, ErrStr, &Tables))
        return Fail(ErrStr);
    if (Tables.isEmpty())
        return Fail(QStringLiteral("it holds no table."));
    // If several names match, the table that comes first in the schema is taken.
    Out.TableName = Tables[0].value(0).toString();
    QList<QVariantList> Info;
    if (!ExecSql(Db, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(Out.TableName)),
                 {}, ErrStr, &Info))
        return Fail(ErrStr);
    QStringList Columns;
    for (const QVariantList &Col : Info) {
        TFieldDef Def;
        Def.Name = Col.value(1).toString();
        const QString Type = Col.value(2).toString().toUpper();
        if (Type.startsWith(QLatin1String("INT")))
            Def.Type = TFieldType::Integer;
        else if (Type.startsWith(QLatin1String("BOOL")))
            Def.Type = TFieldType::Boolean;
        else {
            Def.Type = TFieldType::String;
            // "VARCHAR(40)"; a size that does not read as a number stays 0.
            const qsizetype Open = Type.indexOf(QLatin1Char('('));
            const qsizetype Close = Type.indexOf(QLatin1Char(')'), Open + 1);
            // In "VARCHAR(40)" Open is 7 and Close is 10, so the two characters from 8 on give 40.
            // Without parentheses Open is -1 and the size is not set; a negative number becomes 0.
            if (Open >= 0 && Close > Open)
                Def.Size = qMax(0, Type.mid(Open + 1, Close - Open - 1).trimmed().toInt());
        }
        Out.Fields << Def;
        Columns << QuoteIdentifier(Def.Name);
    }
    QList<QVariantList> Rows;
    if (!ExecSql(Db,
                 QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                     .arg(Columns.join(QStringLiteral(", ")), QuoteIdentifier(Out.TableName)),
                 {}, ErrStr, &Rows))
        return Fail(ErrStr);
    // Applies the same conversion as ReadRows, so the values have the types an open table would
    // give. No rowid is selected here, so field F is column F.
    for (QVariantList &Row : Rows)
        for (int F = 0; F < Out.Fields.size(); ++F)
            Row[F] = FieldValue(Out.Fields[F], Row[F]);
    Out.Rows = Rows;
    sqlite3_close(Db);
    return true;
}
