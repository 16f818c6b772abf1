#pragma once
// A small in-memory dataset with typed fields, saved and loaded as an XML data packet
// (DATAPACKET / METADATA / ROWDATA), the format of "setup1.xml" and of saved file listings.
#include <QList>
#include <QString>
#include <QVariant>

enum class TFieldType { String, Integer, Boolean };

struct TFieldDef {
    QString Name;
    TFieldType Type = TFieldType::String;
    int Size = 0; // characters, for strings
    bool operator==(const TFieldDef &) const = default;
};

class TMemDataSet {
public:
    TMemDataSet() = default;
    explicit TMemDataSet(QList<TFieldDef> Defs) : FieldDefs(std::move(Defs)) {}

    QList<TFieldDef> FieldDefs;

    // Creates the dataset empty from its field definitions and opens it.
    void CreateDataSet();
    void Close();
    bool Active() const { return FActive; }

    int RecordCount() const { return int(FRows.size()); }
    int FieldIndex(const QString &Name) const; // -1 when unknown (case-insensitive)
    QVariant Value(int Row, int Field) const { return FRows.at(Row).at(Field); }
    QVariant Value(int Row, const QString &Field) const;
    void SetValue(int Row, int Field, const QVariant &V);
    // Appends a row; missing trailing values are null.
    void Append(const QVariantList &Values);
    void Delete(int Row) { FRows.removeAt(Row); }
    void EmptyDataSet() { FRows.clear(); }
    const QList<QVariantList> &Rows() const { return FRows; }

    // Current position for callers that walk the dataset as a cursor.
    int RecNo = -1;

    // The XML data packet, indented.
    QByteArray ToXml() const;
    // Replaces the rows with those of a packet; false with a message when it is not one of ours.
    bool FromXml(const QByteArray &Xml, QString &ErrStr);

private:
    QList<QVariantList> FRows;
    bool FActive = false;
};

// Dataset-file routines.
void ResetDataSet(TMemDataSet &DataSet);
void LoadDataSet(TMemDataSet &DataSet, const QString &FileName);
bool SaveDataSet(const TMemDataSet &DataSet, const QString &FileName);
void CloseDataSet(TMemDataSet &DataSet);

// The listing shape of ListFolder: NAME (string 1024, full path), PATH (Boolean, folder).
QList<TFieldDef> FileListingFields();
