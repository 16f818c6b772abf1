/*
 * Keeps a position over the rows that a subclass supplies and looks up field values at that
 * position by name. The position and the two end flags are updated together. Next raises Eof when
 * there is no further row, not on reaching the last one, so a loop still handles that row.
 * Subclasses call RowsChanged after altering their rows, which brings the position back into range
 * before the signals go out.
 */
#include "data/Cursor.h"

void TCursor::First() {
    FPos = IsEmpty() ? -1 : 0;
    FEof = IsEmpty();
    FBof = true;
    emit CurrentChanged(FPos);
}

void TCursor::Last() {
    FPos = RecordCount() - 1;
    FEof = true;
    FBof = IsEmpty();
    emit CurrentChanged(FPos);
}

void TCursor::Next() {
    if (FPos + 1 < RecordCount()) {
        ++FPos;
        FBof = false;
        emit CurrentChanged(FPos);
    } else {
        // The position stays on the last row and no signal is sent: with 3 rows, the third Next
        // after First leaves FPos at 2 and raises Eof.
        FEof = true;
    }
}

void TCursor::Prior() {
    if (FPos > 0) {
        --FPos;
        FEof = false;
        emit CurrentChanged(FPos);
    } else {
        FBof = true;
    }
}

void TCursor::MoveTo(int Row) {
    if (IsEmpty()) {
        FPos = -1;
        FEof = FBof = true;
    } else {
        FPos = qBound(0, Row, RecordCount() - 1);
        FEof = FBof = false;
    }
    emit CurrentChanged(FPos);
}

int TCursor::FieldIndex(const QString &Name) const {
    const QList<TFieldDef> Defs = Fields();
    for (int I = 0; I < Defs.size(); ++I)
        if (Defs[I].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

QVariant TCursor::CurrentValue(int Field) const {
    if (FPos < 0 || FPos >= RecordCount())
        return {};
    return RowValue(FPos, Field);
}

QVariant TCursor::FieldByName(const QString &Name) const {
    const int Field = FieldIndex(Name);
    return Field < 0 ? QVariant() : CurrentValue(Field);
}

bool CursorValuesEqual(const QVariant &Stored, const QVariant &Wanted, bool CaseInsensitive) {
    // A null equals another null or an empty text. It does not equal 0, whose text is "0".
    if (Stored.isNull() || Wanted.isNull())
        return Stored.toString().isEmpty() && Wanted.toString().isEmpty();
    const bool StoredNumber = Stored.typeId() == QMetaType::LongLong ||
                              Stored.typeId() == QMetaType::Int ||
                              Stored.typeId() == QMetaType::Bool;
    // A stored number is compared by value, so 7 matches the text "07", and a text that is no
    // number matches nothing.
    if (StoredNumber) {
        bool Ok = false;
        const qlonglong W = Wanted.toLongLong(&Ok);
        return Ok && W == Stored.toLongLong();
    }
    return Stored.toString().compare(Wanted.toString(), CaseInsensitive ? Qt::CaseInsensitive
                                                                        : Qt::CaseSensitive) == 0;
}

bool TCursor::Locate(const QString &Field, const QVariant &Value, bool CaseInsensitive) {
    const int F = FieldIndex(Field);
    if (F < 0)
        return false;
    for (int Row = 0; Row < RecordCount(); ++Row)
        if (CursorValuesEqual(RowValue(Row, F), Value, CaseInsensitive)) {
            MoveTo(Row);
            return true;
        }
    return false;
}

void TCursor::RowsChanged(int NewPos) {
    if (IsEmpty()) {
        FPos = -1;
        FEof = FBof = true;
    } else {
        FPos = qBound(0, NewPos, RecordCount() - 1);
        FEof = FBof = false;
    }
    emit DataChanged();
    emit CurrentChanged(FPos);
}
