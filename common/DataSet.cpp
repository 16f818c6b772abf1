/*
 * Keeps rows as lists of variants in the order of FieldDefs and converts them to XML and back. The
 * field definitions must be set before loading, because the METADATA in a packet is written but
 * not read: the definitions in memory decide which attributes are taken and how their text is
 * converted. Saving goes through the atomic file writer.
 */
#include "common/DataSet.h"

#include "common/AtomicFile.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
QString FieldTypeName(TFieldType Type) {
    switch (Type) {
    case TFieldType::Integer:
        return QStringLiteral("i4");
    case TFieldType::Boolean:
        return QStringLiteral("boolean");
    case TFieldType::String:
        break;
    }
    return QStringLiteral("string");
}

QString ValueText(const TFieldDef &Def, const QVariant &V) {
    if (Def.Type == TFieldType::Boolean)
        return V.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return V.toString();
}

// Conversion never fails: integer text that does not parse becomes 0, and Boolean text other than
// TRUE, in any case, becomes false.
QVariant TextValue(const TFieldDef &Def, const QString &Text) {
    switch (Def.Type) {
    case TFieldType::Integer:
        return Text.toInt();
    case TFieldType::Boolean:
        return Text.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
    case TFieldType::String:
        break;
    }
    return Text;
}
} // namespace

void TMemDataSet::CreateDataSet() {
    FRows.clear();
    RecNo = -1;
    FActive = true;
}

// FieldDefs stays, so CreateDataSet can open the dataset again with the same shape.
void TMemDataSet::Close() {
    FRows.clear();
    RecNo = -1;
    FActive = false;
}

int TMemDataSet::FieldIndex(const QString &Name) const {
    for (int I = 0; I < FieldDefs.size(); ++I)
        if (FieldDefs[I].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

// Only the field name is checked, an unknown one giving an invalid QVariant; with a known field,
// Row must exist.
QVariant TMemDataSet::Value(int Row, const QString &Field) const {
    const int Index = FieldIndex(Field);
    return Index < 0 ? QVariant() : Value(Row, Index);
}

void TMemDataSet::SetValue(int Row, int Field, const QVariant &V) {
    FRows[Row][Field] = V;
}

// Fits the values to the field count: with three fields, two values get a null third, and five
// values lose the last two. The cursor moves to the new row.
void TMemDataSet::Append(const QVariantList &Values) {
    QVariantList Row = Values.mid(0, FieldDefs.size());
    while (Row.size() < FieldDefs.size())
        Row.append(QVariant());
    FRows.append(Row);
    RecNo = int(FRows.size()) - 1;
}

QByteArray TMemDataSet::ToXml() const {
    QByteArray Out;
    QXmlStreamWriter W(&Out);
    W.setAutoFormatting(true);
    W.setAutoFormattingIndent(2);
    W.writeStartDocument(QStringLiteral("1.0"), true);
    W.writeStartElement(QStringLiteral("DATAPACKET"));
    W.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    W.writeStartElement(QStringLiteral("METADATA"));
    W.writeStartElement(QStringLiteral("FIELDS"));
    for (const TFieldDef &Def : FieldDefs) {
        W.writeEmptyElement(QStringLiteral("FIELD"));
        W.writeAttribute(QStringLiteral("attrname"), Def.Name);
        W.writeAttribute(QStringLiteral("fieldtype"), FieldTypeName(Def.Type));
        if (Def.Type == TFieldType::String)
            W.writeAttribute(QStringLiteral("WIDTH"), QString::number(Def.Size));
    }
    W.writeEndElement(); // FIELDS
    W.writeEmptyElement(QStringLiteral("PARAMS"));
    W.writeEndElement(); // METADATA
    W.writeStartElement(QStringLiteral("ROWDATA"));
    for (const QVariantList &Row : FRows) {
        W.writeEmptyElement(QStringLiteral("ROW"));
        // A null is written by leaving its attribute out, which FromXml reads back as a null. Rows
        // are indexed by field definition, so each must hold at least as many values as FieldDefs.
        for (int I = 0; I < FieldDefs.size(); ++I)
            if (!Row[I].isNull())
                W.writeAttribute(FieldDefs[I].Name, ValueText(FieldDefs[I], Row[I]));
    }
    W.writeEndElement(); // ROWDATA
    W.writeEndElement(); // DATAPACKET
    W.writeEndDocument();
    return Out;
}

bool TMemDataSet::FromXml(const QByteArray &Xml, QString &ErrStr) {
    QXmlStreamReader R(Xml);
    // Rows are collected here and assigned only after the whole text has parsed, so a refused
    // packet leaves the dataset as it was.
    QList<QVariantList> Rows;
    bool SawPacket = false;
    while (!R.atEnd()) {
        if (R.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (R.name() == QLatin1String("DATAPACKET")) {
            SawPacket = true;
        } else if (R.name() == QLatin1String("ROW") && SawPacket) {
            QVariantList Row;
            const QXmlStreamAttributes Attrs = R.attributes();
            // Values are looked up by name, so attribute order does not matter and unknown
            // attributes are ignored. Unlike FieldIndex, this lookup is case-sensitive.
            for (const TFieldDef &Def : FieldDefs)
                Row.append(Attrs.hasAttribute(Def.Name)
                               ? TextValue(Def, Attrs.value(Def.Name).toString())
                               : QVariant());
            Rows.append(Row);
        }
    }
    if (R.hasError() || !SawPacket) {
        ErrStr = R.hasError() ? R.errorString() : QStringLiteral("Not a data packet");
        return false;
    }
    FRows = Rows;
    // The cursor starts on the first row, or at -1 when there is none.
    RecNo = FRows.isEmpty() ? -1 : 0;
    FActive = true;
    return true;
}

void ResetDataSet(TMemDataSet &DataSet) {
    DataSet.Close();
    DataSet.CreateDataSet();
}

// The dataset is reset first, so a missing or refused file leaves it open and empty; the caller
// gets no error.
void LoadDataSet(TMemDataSet &DataSet, const QString &FileName) {
    ResetDataSet(DataSet);
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return;
    QString ErrStr;
    DataSet.FromXml(File.readAll(), ErrStr);
}

bool SaveDataSet(const TMemDataSet &DataSet, const QString &FileName) {
    QString ErrStr;
    return WriteFileAtomic(FileName, DataSet.ToXml(), ErrStr);
}

void CloseDataSet(TMemDataSet &DataSet) {
    DataSet.Close();
}

QList<TFieldDef> FileListingFields() {
    return {{QStringLiteral("NAME"), TFieldType::String, 1024},
            {QStringLiteral("PATH"), TFieldType::Boolean, 0}};
}
