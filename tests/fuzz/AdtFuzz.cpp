// Old-card ".adt" tables: the whole file decoded from memory.
#include "data/AdtFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    TAdtData Table;
    QString ErrStr;
    if (ParseAdt(Fuzz::Bytes(Data, Size), Table, ErrStr))
        for (const QVariantList &Row : Table.Rows)
            Fuzz::Check(Row.size() == Table.Columns.size(), "one value per column");
    return 0;
}
