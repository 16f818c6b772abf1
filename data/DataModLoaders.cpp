// The list loaders of the data module: PI names, sites, a site's cars, and a car's ads, PIs
// and stops, with their seed rows and the repairs of older names.
#include "common/PCommon.h"
#include "common/ACommon.h"
#include "data/DataMod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace {

// The order is part of the data, because a word's place gives its code: "Lobby" is X01 and "Star",
// the 64th, is X64. Moving or inserting a word would change what a code already stored in a stop
// or PI table resolves to.
const char *const CustomFloorWords[] = {"Lobby",
                                        "LowerLevel",
                                        "UpperLevel",
                                        "Mezzanine",
                                        "Penthouse",
                                        "Basement",
                                        "Roof",
                                        "Garage",
                                        "LowerGarage",
                                        "UpperGarage",
                                        "Parking",
                                        "LowerParking",
                                        "UpperParking",
                                        "P1_Parking",
                                        "P2_Parking",
                                        "P3_Parking",
                                        "P4_Parking",
                                        "P5_Parking",
                                        "P6_Parking",
                                        "P7_Parking",
                                        "P8_Parking",
                                        "Level A",
                                        "Level B",
                                        "Level C",
                                        "Level D",
                                        "GroundLevel",
                                        "1S",
                                        "3M",
                                        "A",
                                        "AS",
                                        "B",
                                        "B1",
                                        "B2",
                                        "C",
                                        "D",
                                        "E",
                                        "F",
                                        "G",
                                        "G1",
                                        "G2",
                                        "GL",
                                        "H",
                                        "L",
                                        "Level E",
                                        "Level F",
                                        "LL",
                                        "LLR",
                                        "LM",
                                        "M",
                                        "P",
                                        "PH",
                                        "PH1",
                                        "PH2",
                                        "R",
                                        "RD",
                                        "T",
                                        "TL",
                                        "U",
                                        "UL",
                                        "UM",
                                        "Comet",
                                        "Pineapple",
                                        "Rose",
                                        "Star"};

constexpr int StopCount = 51; // stops 0 to 50

// Slots count from 1, unlike stops. Their empty names pass through the name repairs unchanged.
QList<QVariantList> SlotSeedRows(int Count) {
    QList<QVariantList> Rows;
    for (int I = 1; I <= Count; ++I)
        Rows.append({I, QString()});
    return Rows;
}

// Row n holds stop n, which lets ConvertOldStops address a stop as Rows[Stop].
QList<QVariantList> StopSeedRows() {
    QList<QVariantList> Rows{{0, QStringLiteral("0")}};
    for (int Stop = 1; Stop < StopCount; ++Stop)
        Rows.append({Stop, QString()});
    return Rows;
}

// "7" becomes "07": one-character numbers are written with two digits.
QString TwoDigitName(const QString &Name) {
    // "A" is no number and "12" is long enough, so both come back unchanged, as does a name
    // already repaired.
    return Name.size() == 1 && IsInteger(Name) ? QLatin1Char('0') + Name : Name;
}

// "X5" becomes "X05".
QString PaddedCustomCode(const QString &Name) {
    // Needed before a prefix search: "X5" would find "X50_P", while "X05" finds "X05_Penthouse".
    // Longer names are left as they are.
    return Name.size() == 2 && Name.at(0) == QLatin1Char('X') ? QStringLiteral("X0") + Name.at(1)
                                                              : Name;
}

// Rewrites the "NAME" of every row whose repaired name differs.
bool RepairNames(TTable &Table, const std::function<QString(const QString &)> &Repair,
                 QString &ErrStr) {
    // Both callers have their table ordered by IDX, so writing NAME does not move a row under the
    // loop.
    for (Table.First(); !Table.Eof(); Table.Next()) {
        const QString Name = Table.AsString(QStringLiteral("NAME"));
        const QString Repaired = Repair(Name);
        if (Repaired == Name)
            continue;
        // The first failing step ends the walk. Cancel gives up the edit of this row, and rows
        // posted before it keep their new names.
        if (!Table.Edit() || !Table.SetFieldValue(QStringLiteral("NAME"), Repaired, ErrStr) ||
            !Table.Post(ErrStr)) {
            Table.Cancel();
            return false;
        }
    }
    // The loop ends at Eof, so the cursor is put back on the first row for the caller.
    Table.First();
    return true;
}

} // namespace

QList<QVariantList> PIListSeedRows() {
    QList<QVariantList> Rows{{QStringLiteral("00"), QStringLiteral("BLANK")}};
    for (int I = 1; I <= 50; ++I) {
        // Two digits with zero fill, so 7 gives "07". For these rows the name is the code itself.
        const QString Code = QStringLiteral("%1").arg(I, 2, 10, QLatin1Char('0'));
        Rows.append({Code, Code});
    }
    int Number = 1;
    for (const char *Word : CustomFloorWords) {
        // Number is raised after use, so the first word gives "X01" and the name "X01_Lobby".
        // Because the name begins with its code, PINameByPrefix can find it from the code alone.
        const QString Code = QStringLiteral("X%1").arg(Number++, 2, 10, QLatin1Char('0'));
        Rows.append({Code, Code + QLatin1Char('_') + QLatin1String(Word)});
    }
    return Rows;
}

bool CreatePIListFile(const QString &Folder, QString &ErrStr) {
    const QString Base = ExcludeTrailingSeparator(Folder);
    if (!QDir().mkpath(Base)) {
        ErrStr = QStringLiteral("The folder %1 could not be created!").arg(Base);
        return false;
    }
    const QString Target = Base + QStringLiteral("/pilist1.abs");
    // The list is built under a temporary name and renamed when complete, so a failure while
    // filling it leaves the present list untouched. A leftover of that name is deleted first, or
    // the seed rows would be added to its rows.
    const QString Temp = Target + QStringLiteral(".new");
    QFile::remove(Temp);
    {
        // The block ends the life of both objects before the rename, so they no longer hold the
        // file. Table points at DB and is declared after it, so it is destroyed first.
        TTableDB DB;
        DB.DatabaseName = QStringLiteral("pilist");
        DB.DatabaseFileName = Temp;
        TTable Table;
        Table.Database = &DB;
        Table.TableName = QStringLiteral("Table-pilist");
        Table.FieldDefs = PIListFields();
        if (!Table.Open(ErrStr) || !Table.AppendRecords(PIListSeedRows(), ErrStr)) {
            // Both objects are still alive here, so the file has to be released by hand before it
            // can be deleted.
            Table.Close();
            DB.Disconnect();
            QFile::remove(Temp);
            return false;
        }
    }
    // QFile::rename does not overwrite, so an existing list has to go first. When it cannot be
    // removed it stays in use and only the new file is dropped.
    if (QFile::exists(Target) && !QFile::remove(Target)) {
        QFile::remove(Temp);
        ErrStr = QStringLiteral("The file %1 could not be replaced!").arg(Target);
        return false;
    }
    if (!QFile::rename(Temp, Target)) {
        ErrStr = QStringLiteral("The file %1 could not be written!").arg(Target);
        return false;
    }
    return true;
}

QStringList TDM::PINames() const {
    // Row numbers are sorted instead of rows, which leaves the table and its cursor alone. The
    // sort is needed because a list rebuilt by LoadPIList has no index. Codes compare as text, so
    // "00" to "50" come before "X01".
    QList<int> Order;
    for (int Row = 0; Row < PIList1.RecordCount(); ++Row)
        Order << Row;
    std::stable_sort(Order.begin(), Order.end(), [this](int A, int B) {
        return PIList1.RowValue(A, 0).toString().compare(PIList1.RowValue(B, 0).toString(),
                                                         Qt::CaseInsensitive) < 0;
    });
    QStringList Names;
    for (int Row : Order)
        Names << PIList1.RowValue(Row, 1).toString();
    return Names;
}

QString TDM::PINameByPrefix(const QString &Name) const {
    // Every text begins with the empty text, so an empty name would otherwise resolve to the first
    // entry of the list.
    if (Name.isEmpty())
        return {};
    for (const QString &Full : PINames())
        if (Full.startsWith(Name, Qt::CaseInsensitive))
            return Full;
    return {};
}

bool TDM::LoadPIList(QString &ErrStr) {
    if (!OpenADB(PIList1, PIListDB1, DSPIList1, QStringLiteral("pilist"),
                 QStringLiteral("pilist1.abs"), DataDir, true, false, QStringLiteral("idxPIList"),
                 QStringLiteral("PI"), false, QString(), ErrStr))
        return false;
    // A list short of its standard and custom names is rebuilt from the seed rows, which
    // then stay in their own order since the emptied table has no index.
    if (PIList1.RecordCount() < PIListExtra + PIListStandardRows &&
        !EmptyTable(PIList1, DSPIList1, false, QString(), ErrStr))
        return false;
    // Serves a new file and a list just emptied alike. Whatever a list that was too short held is
    // gone by now, and the standard rows take its place.
    if (PIList1.IsEmpty() && !PIList1.AppendRecords(PIListSeedRows(), ErrStr))
        return false;
    PIList1.First();
    return true;
}

bool TDM::LoadSites(QString &ErrStr) {
    // No seed rows follow, so a site list may stay empty.
    return OpenADB(Sites1, SitesDB1, DSSites1, QStringLiteral("sites"),
                   QStringLiteral("sites1.abs"), SitesDir, true, false, QStringLiteral("idxSites"),
                   QStringLiteral("NAME"), false, QString(), ErrStr);
}

bool TDM::LoadRFGSites(QString &ErrStr) {
    return OpenADB(RFGSites1, RFGSitesDB1, DSRFGSites1, QStringLiteral("rfgsites"),
                   QStringLiteral("rfgsites1.abs"), RFGSitesDir, true, false,
                   QStringLiteral("idxSites"), QStringLiteral("NAME"), false, QString(), ErrStr);
}

bool TDM::LoadSite(const QString &Path, QString &ErrStr) {
    // Rows follow CAR alone, so cars with the same GRP need not be next to each other.
    return OpenADB(Site1, SiteDB1, DSSite1, QStringLiteral("site"), QStringLiteral("site1.abs"),
                   Path, true, false, QStringLiteral("idxCar"), QStringLiteral("CAR"), false,
                   QString(), ErrStr);
}

bool TDM::LoadADs(const QString &Path, QString &ErrStr) {
    if (!OpenADB(ADs1, ADsDB1, DSADs1, QStringLiteral("ads"), QStringLiteral("ads1.abs"), Path,
                 true, false, QStringLiteral("idxADs"), QStringLiteral("IDX"), false, QString(),
                 ErrStr))
        return false;
    // A table without rows gets slots 1 to 4. One that has any row is not filled up.
    if (ADs1.IsEmpty() && !ADs1.AppendRecords(SlotSeedRows(4), ErrStr))
        return false;
    // Runs on each load but writes only names such as "7", so a table already repaired costs no
    // write.
    return RepairNames(ADs1, TwoDigitName, ErrStr);
}

bool TDM::LoadPIs(const QString &Path, QString &ErrStr) {
    // Names resolve against the PI list; without it they would all be lost.
    if (!PIList1.Active() && !LoadPIList(ErrStr))
        return false;
    if (!OpenADB(PIs1, PIsDB1, DSPIs1, QStringLiteral("pis"), QStringLiteral("pis1.abs"), Path,
                 true, false, QStringLiteral("idxPIs"), QStringLiteral("IDX"), false, QString(),
                 ErrStr))
        return false;
    // Ten slots here, numbered 1 to 10, again only when the table has no rows.
    if (PIs1.IsEmpty() && !PIs1.AppendRecords(SlotSeedRows(10), ErrStr))
        return false;
    return RepairNames(
        PIs1,
        [this](const QString &Name) {
            // Padding comes before the lookup: "X7" becomes "X07" and resolves to "X07_Roof". A
            // name that begins no entry of the PI list becomes empty, and that is written back.
            return Name.isEmpty() ? Name : PINameByPrefix(PaddedCustomCode(Name));
        },
        ErrStr);
}

bool TDM::ConvertOldStops(const QString &Path, QString &ErrStr) {
    // LoadStops calls this when both files exist and the PI list is active. The names found in the
    // folder are used from here on, so files spelt in another case are opened and deleted too.
    const QString OldStops = FindEntryNoCase(Path, QStringLiteral("stops1.abs"));
    const QString OldAlts = FindEntryNoCase(Path, QStringLiteral("alts1.abs"));
    // Called on each way out once the opening has begun, because the files must be released both
    // for the deletion at the end and for another attempt.
    auto CloseOld = [this] {
        CloseTable(Alts1, AltsDB1);
        CloseTable(Stops1, StopsDB1);
    };
    if (!OpenADB(Stops1, StopsDB1, DSStops1, QStringLiteral("stops"),
                 QFileInfo(OldStops).fileName(), Path, true, false, QStringLiteral("idxStops"),
                 QStringLiteral("STOP"), false, QString(), ErrStr) ||
        !OpenADB(Alts1, AltsDB1, DSAlts1, QStringLiteral("alts"), QFileInfo(OldAlts).fileName(),
                 Path, true, false, QStringLiteral("idxAlts"), QStringLiteral("IDX"), false,
                 QString(), ErrStr)) {
        CloseOld();
        return false;
    }
    if (!Stops1.IsEmpty() && !Alts1.IsEmpty()) {
        // The new list is built in memory and written at once, so a failure leaves the older
        // files in place for the next attempt.
        QList<QVariantList> Rows = StopSeedRows();
        for (Stops1.First(); !Stops1.Eof(); Stops1.Next()) {
            // A null reads as 0 here, so without the null test below a row with no stop number
            // would overwrite stop 0.
            const int Stop = Stops1.AsInteger(QStringLiteral("STOP"));
            // The new list has stops 0 to 50 only; a stop beyond them has no row to go to.
            if (Stops1.FieldByName(QStringLiteral("STOP")).isNull() || Stop < 0 ||
                Stop >= StopCount)
                continue;
            QString Name = TwoDigitName(Stops1.AsString(QStringLiteral("NAME")));
            // Stop 0 takes the two-digit form alone, "0" becoming "00", and is not looked up among
            // the alternatives.
            if (Stop != 0) {
                Name = PaddedCustomCode(Name);
                if (!Name.isEmpty()) {
                    // Name is a code to look up in ALT, and the first match counts. A filled
                    // CUSTOM is used in its place: "X05" with an empty CUSTOM resolves to
                    // "X05_Penthouse", with CUSTOM "X07" to "X07_Roof".
                    QString Resolved;
                    bool Found = false;
                    for (int Row = 0; Row < Alts1.RecordCount() && !Found; ++Row)
                        if (Alts1.RowValue(Row, 0).toString() == Name) {
                            Found = true;
                            const QString Custom = Alts1.RowValue(Row, 1).toString();
                            Resolved = PINameByPrefix(Custom.isEmpty() ? Name : Custom);
                        }
                    // Still empty when no ALT matched, so such a stop ends up without a name.
                    Name = Resolved;
                }
            }
            // The index is valid because Stop was checked to be 0 to 50 and there is one seed row
            // for each. A stop listed twice keeps the name of its later row.
            Rows[Stop][1] = Name;
        }
        if (!OpenADB(Stops2, StopsDB2, DSStops2, QStringLiteral("stopsnew"),
                     QStringLiteral("stops2.abs"), Path, true, false, QStringLiteral("idxStops"),
                     QStringLiteral("STOP"), false, QString(), ErrStr)) {
            CloseOld();
            return false;
        }
        // An earlier attempt may have left rows in the file, so it is emptied before the 51 rows
        // go in. The && keeps them from being added to a table that could not be emptied.
        const bool Written = EmptyTable(Stops2, DSStops2, false, QString(), ErrStr) &&
                             Stops2.AppendRecords(Rows, ErrStr);
        // Closed whether or not the writing worked. LoadStops opens it again in STOP order, as
        // emptying it removed the index.
        CloseTable(Stops2, StopsDB2);
        if (!Written) {
            CloseOld();
            return false;
        }
    }
    CloseOld();
    // Deleting the older files also marks the conversion as done. While both exist, each LoadStops
    // would convert again and replace stops2.abs, losing names changed since. The tables have to
    // be closed before this.
    if (!QFile::remove(OldStops) || !QFile::remove(OldAlts)) {
        ErrStr = QStringLiteral("The older stop files in %1 could not be deleted!").arg(Path);
        return false;
    }
    return true;
}

bool TDM::LoadStops(const QString &Path, QString &ErrStr) {
    ErrStr.clear();
    // All three may still be open on the folder loaded before, so they are closed before this one
    // is examined.
    CloseTable(Stops2, StopsDB2);
    CloseTable(Stops1, StopsDB1);
    CloseTable(Alts1, AltsDB1);
    // Both older files are needed for a conversion. One alone is left where it is and the newer
    // file is used.
    if (!FindEntryNoCase(Path, QStringLiteral("stops1.abs")).isEmpty() &&
        !FindEntryNoCase(Path, QStringLiteral("alts1.abs")).isEmpty()) {
        // The conversion turns codes into full names, and with the PI list closed each lookup
        // would come back empty.
        if (!PIList1.Active() && !LoadPIList(ErrStr))
            return false;
        if (!ConvertOldStops(Path, ErrStr))
            return false;
    }
    if (!OpenADB(Stops2, StopsDB2, DSStops2, QStringLiteral("stopsnew"),
                 QStringLiteral("stops2.abs"), Path, true, false, QStringLiteral("idxStops"),
                 QStringLiteral("STOP"), false, QString(), ErrStr))
        return false;
    // After a conversion the rows are already there, so this fills a newly created file with stops
    // 0 to 50.
    if (Stops2.IsEmpty() && !Stops2.AppendRecords(StopSeedRows(), ErrStr))
        return false;
    Stops2.First();
    return true;
}
