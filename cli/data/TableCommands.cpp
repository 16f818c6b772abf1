// plv table dump, plv adt dump: the content of a table file and of an old-card table.
#include "cli/Cli.h"
#include "data/AdtFile.h"
#include "data/TableStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Dumps a table file or an old-card table, as tab-separated text by default and as JSON with
// --json. Both commands load the whole file into a structure first, so a read error is reported
// before any output appears. They then walk the columns and rows, turning each cell into text with
// PlainValue or into a typed JSON value with this function. Null is tested ahead of the type,
// since converting a null would give 0 or an empty string and hide that the value is missing.
QJsonValue JsonValue(const QVariant &Value) {
    if (Value.isNull())
        return QJsonValue::Null;
    // Both integer widths leave as whole numbers through toLongLong. A type without a case of its
    // own is written in its QVariant text form.
    switch (Value.typeId()) {
    case QMetaType::Bool:
        return Value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return Value.toLongLong();
    case QMetaType::Double:
        return Value.toDouble();
    default:
        return Value.toString();
    }
}

// The string case leaves the switch for the final return, which also covers a value outside the
// enumeration. With no default label, compilers can warn when a new field type is not handled.
QString TypeName(TFieldType Type) {
    switch (Type) {
    case TFieldType::Integer:
        return QStringLiteral("integer");
    case TFieldType::Boolean:
        return QStringLiteral("boolean");
    case TFieldType::String:
        break;
    }
    return QStringLiteral("string");
}

// A null and an empty string both give an empty cell here; only the JSON output tells them apart.
// Booleans are T and F, where JSON has true and false.
QString PlainValue(const QVariant &Value) {
    if (Value.isNull())
        return QString();
    if (Value.typeId() == QMetaType::Bool)
        return Value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    return Value.toString();
}

int TableDump(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("table dump"));
    TTableDump Dump;
    QString ErrStr;
    if (!ReadTableFile(A.Positional[0], Dump, ErrStr))
        return Cli::Fail(ErrStr);
    if (!A.Has(QStringLiteral("--json"))) {
        QStringList Names;
        for (const TFieldDef &F : Dump.Fields)
            Names << F.Name;
        Cli::PrintLine(Names.join(QLatin1Char('\t')));
        for (const QVariantList &Row : Dump.Rows) {
            QStringList Cells;
            for (const QVariant &V : Row)
                Cells << PlainValue(V);
            Cli::PrintLine(Cells.join(QLatin1Char('\t')));
        }
        return Cli::Success;
    }
    QJsonArray Fields, Rows;
    for (const TFieldDef &F : Dump.Fields) {
        QJsonObject Field{{QStringLiteral("name"), F.Name},
                          {QStringLiteral("type"), TypeName(F.Type)}};
        // The size is given for string fields only, so readers of the JSON must not expect it on
        // the others.
        if (F.Type == TFieldType::String)
            Field.insert(QStringLiteral("size"), F.Size);
        Fields.append(Field);
    }
    for (const QVariantList &Row : Dump.Rows) {
        QJsonObject Out;
        // Row.value yields an invalid QVariant past the end of a short row, which becomes null, so
        // each row object carries every field name.
        for (int F = 0; F < Dump.Fields.size(); ++F)
            Out.insert(Dump.Fields[F].Name, JsonValue(Row.value(F)));
        Rows.append(Out);
    }
    // The record count is the number of rows collected here, not a figure taken from the file's
    // reader.
    Cli::PrintJson(QJsonObject{{QStringLiteral("table"), Dump.TableName},
                               {QStringLiteral("recordCount"), Rows.size()},
                               {QStringLiteral("fields"), Fields},
                               {QStringLiteral("rows"), Rows}});
    return Cli::Success;
}

int AdtDump(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("adt dump"));
    TAdtData Data;
    QString ErrStr;
    if (!ReadAdtFile(A.Positional[0], Data, ErrStr))
        return Cli::Fail(QStringLiteral("The table ") + A.Positional[0] +
                         QStringLiteral(" could not be opened!\r\n") + ErrStr);
    if (!A.Has(QStringLiteral("--json"))) {
        QStringList Names;
        // Columns whose type cannot be decoded are left out of the heading. The row loop below
        // must apply the same test, or cells would slide under the wrong names.
        for (const TAdtColumn &C : Data.Columns)
            if (AdtTypeDecoded(C.Type))
                Names << C.Name;
        Cli::PrintLine(Names.join(QLatin1Char('\t')));
        for (const QVariantList &Row : Data.Rows) {
            QStringList Cells;
            // C indexes the full column list, because a row keeps a place for undecoded columns
            // too. With three columns and the middle one undecoded, cells 0 and 2 are printed.
            for (int C = 0; C < Data.Columns.size(); ++C)
                if (AdtTypeDecoded(Data.Columns[C].Type))
                    Cells << PlainValue(Row.value(C));
            Cli::PrintLine(Cells.join(QLatin1Char('\t')));
        }
        return Cli::Success;
    }
    QJsonArray Columns, Rows;
    // Unlike the rows, this list has every column, so the type and length of an undecoded one can
    // still be seen.
    for (const TAdtColumn &C : Data.Columns)
        Columns.append(QJsonObject{{QStringLiteral("name"), C.Name},
                                   {QStringLiteral("type"), C.Type},
                                   {QStringLiteral("length"), C.Length}});
    for (const QVariantList &Row : Data.Rows) {
        QJsonObject Out;
        for (int C = 0; C < Data.Columns.size(); ++C)
            if (AdtTypeDecoded(Data.Columns[C].Type))
                Out.insert(Data.Columns[C].Name, JsonValue(Row.value(C)));
        Rows.append(Out);
    }
    // Count, offset and length come from the reader's data and are not recomputed from the rows.
    // The casts settle which QJsonValue constructor is used.
    Cli::PrintJson(QJsonObject{{QStringLiteral("recordCount"), qint64(Data.RecordCount)},
                               {QStringLiteral("dataOffset"), qint64(Data.DataOffset)},
                               {QStringLiteral("recordLength"), qint64(Data.RecordLength)},
                               {QStringLiteral("columns"), Columns},
                               {QStringLiteral("rows"), Rows}});
    return Cli::Success;
}

} // namespace

// Neither command needs the folder tree, since both read just the file they are given.
PLV_CLI_COMMAND({QStringLiteral("table dump"), QStringLiteral("FILE.abs [--json]"),
                 QStringLiteral("fields and rows of a table file"), false, TableDump});
PLV_CLI_COMMAND({QStringLiteral("adt dump"), QStringLiteral("FILE.adt [--json]"),
                 QStringLiteral("columns and rows of an old-card table"), false, AdtDump});
