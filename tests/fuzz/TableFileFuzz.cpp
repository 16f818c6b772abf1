// Table files: a file opened as the sites table (with its index, as the site list opens it),
// listed, and dumped as the inspection tool does. Nothing may hang, and a file that opens
// holds exactly the declared table.
#include "data/DataMod.h"
#include "data/TableStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QString Path = Fuzz::WriteInput(QStringLiteral("sites1.abs"), Fuzz::Bytes(Data, Size));
    QFile::remove(Path + QStringLiteral("-journal"));
    TTableDump Dump;
    QString ErrStr;
    ReadTableFile(Path, Dump, ErrStr);
    TTableDB DB;
    DB.DatabaseFileName = Path;
    TTable Table;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-sites");
    Table.FieldDefs = SitesFields();
    if (Table.OpenIndexed({QStringLiteral("idxSites"), QStringLiteral("NAME"), false}, ErrStr)) {
        Fuzz::Check(Table.IndexNames() == QStringList{QStringLiteral("idxSites")},
                    "an opened table holds the asked index only");
        for (Table.First(); !Table.Eof(); Table.Next())
            Table.AsString(QStringLiteral("NAME"));
    }
    Table.Close();
    DB.Disconnect();
    return 0;
}
