/*
 * Turns the bytes of a table file into rows of QVariants and serves them through the cursor
 * interface. ParseAdt checks the signature, the descriptor area, the column lengths and the total
 * size in that order and then decodes the records, so the decoding itself needs no range checks.
 * TAdtTable::Open runs this, drops the columns that are not decoded, sorts by the index field when
 * one is set, and publishes the result at the end.
 */
#include "data/AdtFile.h"

#include "common/ACommon.h"
#include "common/CodePage.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr int HeaderSize = 400;
constexpr int DescriptorSize = 200;
constexpr int RecordHeaderSize = 5;
constexpr int NameLength = 128;
// The explicit length of 16 makes the closing zero byte part of what must match.
const QByteArray Signature("Advantage Table\0", 16);

quint32 U32(const char *P) {
    return qFromLittleEndian<quint32>(P);
}
quint16 U16(const char *P) {
    return qFromLittleEndian<quint16>(P);
}

// The byte length a decoded type must have; 0 for text and for columns not decoded.
int FixedLength(int Type) {
    switch (Type) {
    case adtLogical:
        return 1;
    case adtShort:
        return 2;
    case adtInteger:
    case adtAutoInc:
        return 4;
    default:
        return 0;
    }
}

QVariant DecodeValue(const TAdtColumn &Col, const char *P) {
    switch (Col.Type) {
    case adtCharacter:
    case adtCICharacter: {
        // Trailing blanks and zero bytes are padding, so "AB" stored in five bytes is cut back to
        // two characters.
        int Len = Col.Length;
        while (Len > 0 && (P[Len - 1] == ' ' || P[Len - 1] == '\0'))
            --Len;
        return FromCp1252(QByteArray(P, Len));
    }
    case adtInteger:
    case adtAutoInc: {
        const quint32 Raw = U32(P);
        // The smallest 32-bit integer marks an empty value. An autoincrement column is exempt and
        // would return it as -2147483648.
        if (Col.Type == adtInteger && Raw == 0x80000000u)
            return {};
        // Through qint32 first, so the sign survives the widening: 0xFFFFFFFF becomes -1, not
        // 4294967295.
        return QVariant(qlonglong(qint32(Raw)));
    }
    case adtShort:
        return QVariant(qlonglong(qint16(U16(P))));
    case adtLogical:
        // "F" (or "N") is false; any other mark, a blank included, reads as true, as the
        // tables' own engine reads them. A zero byte holds no value.
        if (*P == '\0')
            return {};
        return !(*P == 'F' || *P == 'f' || *P == 'N' || *P == 'n');
    default:
        return {};
    }
}

} // namespace

bool AdtTypeDecoded(int Type) {
    // Text types are named separately because FixedLength gives 0 for them.
    return Type == adtCharacter || Type == adtCICharacter || FixedLength(Type) > 0;
}

bool ParseAdt(const QByteArray &Bytes, TAdtData &Out, QString &ErrStr) {
    // Cleared first, so a failed parse can leave header values and some columns behind but no rows
    // of an earlier call.
    Out = TAdtData();
    const qint64 Size = Bytes.size();
    if (Size < HeaderSize || !Bytes.startsWith(Signature)) {
        ErrStr = QStringLiteral("The file is not an Advantage table.");
        return false;
    }
    const char *B = Bytes.constData();
    Out.RecordCount = U32(B + 24);
    Out.DataOffset = U32(B + 32);
    Out.RecordLength = U32(B + 36);
    // The space between the header and the first record must hold a whole number of descriptors: a
    // DataOffset of 1000 gives (1000 - 400) / 200 = 3 columns. Testing the lower bound first keeps
    // the unsigned subtraction from wrapping.
    if (Out.DataOffset < quint32(HeaderSize) ||
        (Out.DataOffset - HeaderSize) % DescriptorSize != 0 || qint64(Out.DataOffset) > Size) {
        ErrStr = QStringLiteral("The table's column descriptors do not fit the file.");
        return false;
    }
    const int ColumnCount = int((Out.DataOffset - HeaderSize) / DescriptorSize);
    // Offsets are summed from the lengths: columns of 4, 20 and 2 bytes lie at 0, 4 and 24.
    qint64 Offset = 0;
    for (int C = 0; C < ColumnCount; ++C) {
        const char *D = B + HeaderSize + qint64(C) * DescriptorSize;
        TAdtColumn Col;
        const QByteArray RawName(D, NameLength);
        const qsizetype Zero = RawName.indexOf('\0');
        Col.Name = FromCp1252(Zero < 0 ? RawName : RawName.left(Zero));
        Col.Type = U16(D + 129);
        Col.Length = U16(D + 135);
        Col.Offset = int(Offset);
        const int Fixed = FixedLength(Col.Type);
        // DecodeValue picks how many bytes to read by type, not by Length, so a mismatch would
        // make it read into the next column or past the record.
        if (Fixed > 0 && Col.Length != Fixed) {
            ErrStr = QStringLiteral("The column %1 has a length of %2 bytes that its type does "
                                    "not allow.")
                         .arg(Col.Name)
                         .arg(Col.Length);
            return false;
        }
        Offset += Col.Length;
        Out.Columns.append(Col);
    }
    // Continuing the example, 26 + 5 must equal a RecordLength of 31. This keeps every column
    // inside its record, and since RecordLength is then at least 5, the next check limits
    // RecordCount by the file size.
    if (Offset + RecordHeaderSize != qint64(Out.RecordLength)) {
        ErrStr = QStringLiteral("The column lengths do not add up to the record length.");
        return false;
    }
    // Worked out in 64 bits, as a 32-bit product could wrap to a small number and pass the test.
    const qint64 Needed = qint64(Out.DataOffset) + qint64(Out.RecordCount) * Out.RecordLength;
    if (Needed > Size) {
        ErrStr = QStringLiteral("The file is shorter than its %1 records.").arg(Out.RecordCount);
        return false;
    }
    Out.Rows.reserve(Out.RecordCount);
    for (quint32 R = 0; R < Out.RecordCount; ++R) {
        const char *Rec = B + Out.DataOffset + qint64(R) * Out.RecordLength + RecordHeaderSize;
        QVariantList Row;
        Row.reserve(Out.Columns.size());
        for (const TAdtColumn &Col : Out.Columns)
            Row.append(DecodeValue(Col, Rec + Col.Offset));
        Out.Rows.append(Row);
    }
    return true;
}

bool ReadAdtFile(const QString &Path, TAdtData &Out, QString &ErrStr) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("%1 cannot be read: %2").arg(Path, File.errorString());
        return false;
    }
    return ParseAdt(File.readAll(), Out, ErrStr);
}

// ---- TAdtTable ----

bool TAdtTable::Open(QString &ErrStr) {
    Close();
    const QString Path = FindEntryNoCase(DatabaseName, TableName);
    TAdtData Data;
    QString Reason;
    if (Path.isEmpty())
        Reason = QStringLiteral("The file does not exist.");
    else
        ReadAdtFile(Path, Data, Reason);
    // Reason doubles as the failure flag, since the result of ReadAdtFile is not looked at. Each
    // failing path must therefore leave a text in it.
    if (!Reason.isEmpty()) {
        ErrStr = QStringLiteral("The table ") + TableName +
                 QStringLiteral(" could not be opened!\r\n") + Reason;
        return false;
    }
    // Maps a field number to its column number in the file. Column types 11, 3 and 4 give 0 and 2,
    // so the fields are numbered without gaps.
    QList<int> Decoded;
    QList<TFieldDef> Fields;
    for (int C = 0; C < Data.Columns.size(); ++C) {
        const TAdtColumn &Col = Data.Columns[C];
        if (!AdtTypeDecoded(Col.Type))
            continue;
        Decoded << C;
        const bool Text = Col.Type == adtCharacter || Col.Type == adtCICharacter;
        Fields.append({Col.Name,
                       Text                     ? TFieldType::String
                       : Col.Type == adtLogical ? TFieldType::Boolean
                                                : TFieldType::Integer,
                       Text ? Col.Length : 0});
    }
    QList<QVariantList> Rows;
    for (const QVariantList &Full : Data.Rows) {
        QVariantList Row;
        for (int C : Decoded)
            Row << Full[C];
        Rows << Row;
    }
    if (!IndexName.isEmpty()) {
        int Key = -1;
        for (int F = 0; F < Fields.size(); ++F)
            if (Fields[F].Name.compare(IndexName, Qt::CaseInsensitive) == 0)
                Key = F;
        if (Key < 0) {
            ErrStr = QStringLiteral("The table ") + TableName + QStringLiteral(" has no field ") +
                     IndexName + QStringLiteral("!");
            return false;
        }
        const bool Text = Fields[Key].Type == TFieldType::String;
        // Empty values sort first, as an index puts them.
        std::stable_sort(Rows.begin(), Rows.end(),
                         [Key, Text](const QVariantList &A, const QVariantList &B) {
                             const QVariant &L = A[Key], &R = B[Key];
                             // Two nulls count as equal, which the strict ordering that
                             // stable_sort requires depends on. Equal keys stay in file order.
                             if (L.isNull() || R.isNull())
                                 return L.isNull() && !R.isNull();
                             if (Text)
                                 return L.toString().compare(R.toString(), Qt::CaseInsensitive) < 0;
                             return L.toLongLong() < R.toLongLong();
                         });
    }
    // The members are set before RowsChanged, because its signals let listeners read fields and
    // rows at once. Until here a failure leaves the table closed.
    FFields = Fields;
    FRows = Rows;
    FActive = true;
    RowsChanged(0);
    return true;
}

void TAdtTable::Close() {
    if (!FActive)
        return;
    FActive = false;
    // Emptied before RowsChanged, which then finds no rows and sets the position to -1.
    FRows.clear();
    FFields.clear();
    RowsChanged(-1);
}

QVariant TAdtTable::RowValue(int Row, int Field) const {
    if (Row < 0 || Row >= FRows.size())
        return {};
    // value() answers a field number out of range with a null value.
    return FRows[Row].value(Field);
}
