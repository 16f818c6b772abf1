/*
 * Shows the rows of a cursor to Qt views without keeping a copy: each request goes to the cursor.
 * Changes are not tracked row by row; a signal from the cursor resets the whole model. Edits pass
 * through Edit, SetFieldValue and Post of a TTable, and other cursors stay read-only.
 */
#include "data/TableModel.h"

#include "data/TableStore.h"

void TTableModel::SetCursor(TCursor *Cursor) {
    if (FCursor == Cursor)
        return;
    beginResetModel();
    // The old cursor must be cut off first, or its signals would go on resetting a model that
    // shows another one.
    for (const QMetaObject::Connection &C : FConnections)
        disconnect(C);
    FConnections.clear();
    FCursor = Cursor;
    // QPointer is already null when destroyed is emitted, so the reset then leaves an empty model.
    if (Cursor)
        FConnections << connect(Cursor, &TCursor::DataChanged, this, &TTableModel::Reset)
                     << connect(Cursor, &QObject::destroyed, this, &TTableModel::Reset);
    endResetModel();
}

void TTableModel::Reset() {
    beginResetModel();
    endResetModel();
}

int TTableModel::rowCount(const QModelIndex &Parent) const {
    if (Parent.isValid() || !FCursor || !FCursor->Active())
        return 0;
    return FCursor->RecordCount();
}

int TTableModel::columnCount(const QModelIndex &Parent) const {
    if (Parent.isValid() || !FCursor || !FCursor->Active())
        return 0;
    return int(FCursor->Fields().size());
}

QVariant TTableModel::data(const QModelIndex &Index, int Role) const {
    if (!Index.isValid() || !FCursor || (Role != Qt::DisplayRole && Role != Qt::EditRole))
        return {};
    const QVariant Value = FCursor->RowValue(Index.row(), Index.column());
    // Only the display role turns null into empty text; the edit role passes null on.
    return Role == Qt::DisplayRole && Value.isNull() ? QVariant(QString()) : Value;
}

QVariant TTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole || !FCursor)
        return {};
    if (Orientation == Qt::Vertical)
        return Section + 1;
    const QList<TFieldDef> Defs = FCursor->Fields();
    return Section >= 0 && Section < Defs.size() ? QVariant(Defs[Section].Name) : QVariant();
}

Qt::ItemFlags TTableModel::flags(const QModelIndex &Index) const {
    Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
    if (Editable && qobject_cast<TTable *>(FCursor.data()))
        Flags |= Qt::ItemIsEditable;
    return Flags;
}

bool TTableModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
    auto *Table = qobject_cast<TTable *>(FCursor.data());
    if (!Editable || !Table || !Index.isValid() || Role != Qt::EditRole)
        return false;
    LastError.clear();
    // Moves the shared cursor itself, so other users of the table see the current row change.
    Table->MoveTo(Index.row());
    const QString Field = Table->FieldDefs.value(Index.column()).Name;
    if (!Table->Edit() || !Table->SetFieldValue(Field, Value, LastError) ||
        !Table->Post(LastError)) {
        // Leaves edit mode after a refused value, so the buffer does not linger.
        Table->Cancel();
        return false;
    }
    return true;
}
