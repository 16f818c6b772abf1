#pragma once
// The data source that grids and combo boxes bind to: a table model over a cursor (a table of
// the store or an old-card table). It follows the cursor: every change of rows or fields resets
// the model. Editing through the model edits and posts the cursor's record when the cursor is a
// table of the store.
#include "data/Cursor.h"

#include <QAbstractTableModel>
#include <QPointer>

class TTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TTableModel(QObject *Parent = nullptr) : QAbstractTableModel(Parent) {}

    void SetCursor(TCursor *Cursor);
    TCursor *Cursor() const { return FCursor; }
    // Whether grids may edit the cells (off by default: the windows edit through the cursor).
    bool Editable = false;
    // The last error of an edit through the model.
    QString LastError;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;

private:
    void Reset();
    QPointer<TCursor> FCursor;
    QList<QMetaObject::Connection> FConnections;
};
