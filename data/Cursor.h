#pragma once
// A record cursor over a list of rows with named fields: the browsing half shared by the table
// store and the read-only old-card tables. Positions are 0-based; Eof and Bof behave as the
// program's loops expect (First; while !Eof(): ...; Next()).
#include "common/DataSet.h"

#include <QObject>
#include <QVariant>

class TCursor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool Active() const = 0;
    virtual QList<TFieldDef> Fields() const = 0;
    virtual int RecordCount() const = 0;
    virtual QVariant RowValue(int Row, int Field) const = 0;

    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const { return FPos; } // -1 when there is no current record
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    void First();
    void Last();
    void Next();
    void Prior();
    // Makes Row current (clamped to the rows there are).
    void MoveTo(int Row);

    int FieldIndex(const QString &Name) const; // case-insensitive; -1 when unknown
    // Values of the current record (the edit buffer while one is being edited).
    QVariant FieldByName(const QString &Name) const;
    QString AsString(const QString &Name) const { return FieldByName(Name).toString(); }
    int AsInteger(const QString &Name) const { return FieldByName(Name).toInt(); }

    // Moves to the first record whose field equals Value (texts compared ignoring case when
    // CaseInsensitive, numbers by value). False, without moving, when there is none or the
    // field is unknown.
    bool Locate(const QString &Field, const QVariant &Value, bool CaseInsensitive = true);

signals:
    // The rows or the fields changed: opened, closed, refreshed after a change.
    void DataChanged();
    void CurrentChanged(int Row);

protected:
    virtual QVariant CurrentValue(int Field) const;
    // Called by subclasses after their rows changed; keeps the position within range.
    void RowsChanged(int NewPos);

    int FPos = -1;
    bool FEof = true;
    bool FBof = true;
};

// True when two field values are equal as the cursor compares them in Locate.
bool CursorValuesEqual(const QVariant &Stored, const QVariant &Wanted, bool CaseInsensitive);
