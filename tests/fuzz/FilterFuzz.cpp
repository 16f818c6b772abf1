// Filter expressions: parsed against the cars table's fields and, when accepted, run by the
// engine over a small table.
#include "data/DataMod.h"
#include "data/Filter.h"
#include "data/TableStore.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
// Turns fuzz bytes into a filter string and, if ParseFilter accepts it, sets it on a three-row
// table made on the first accepted input and kept open for later ones. Its rows include a name
// with an apostrophe and a null name, so filters meet both.
TTable *CarsTable() {
    static TTableDB DB;
    static TTable Table;
    if (!Table.Active()) {
        DB.DatabaseFileName = Fuzz::ScratchDir() + QStringLiteral("/site1.abs");
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-site");
        Table.FieldDefs = SiteFields();
        QString ErrStr;
        Fuzz::Check(Table.Open(ErrStr) &&
                        Table.AppendRecords({{1, QStringLiteral("Lobby"), 0, 1},
                                             {2, QStringLiteral("O'Brien's"), 1, 0},
                                             {3, QVariant(), 2, 2}},
                                            ErrStr),
                    "the cars table is made");
    }
    return &Table;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QString Filter = QString::fromUtf8(Fuzz::Bytes(Data, Size));
    TSqlFilter Out;
    QString ErrStr;
    if (!ParseFilter(Filter, SiteFields(), Out, ErrStr))
        return 0;
    Fuzz::Check(Filter.size() <= MaxFilterLength, "an accepted filter keeps to its length");
    TTable *Table = CarsTable();
    if (Table->SetFilter(Filter, ErrStr))
        Table->SetFiltered(true, ErrStr);
    // The table is static and outlives this call, so filtering is switched off again before the
    // next input comes.
    Table->SetFiltered(false, ErrStr);
    return 0;
}
