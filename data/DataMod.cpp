/*
 * Connects each table to its database object and its view model, and opens, filters, empties and
 * closes them. The OpenADB forms follow one course: drop the filter, close, point the database at
 * the file, open with retries, and go to a record. A false result means the table could not be
 * made ready, while true may come with a message in ErrStr. LastOpenAttempts and LastOpenReason
 * are reset by each opening and so describe the latest one.
 */
#include "data/DataMod.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "common/SetupFile.h"

#include <QThread>

TDM *DM = nullptr;

namespace {
constexpr int OpenAttempts = 5;
constexpr int RetryPauseMs = 100;

QString CouldNotOpen(const QString &Name) {
    return QStringLiteral("The table ") + Name + QStringLiteral(" could not be opened!");
}
} // namespace

// The column order matters: PINames reads column 0 as the code and column 1 as the name, and the
// seed rows are filled in by position.
QList<TFieldDef> PIListFields() {
    return {{QStringLiteral("PI"), TFieldType::String, 3},
            {QStringLiteral("NAME"), TFieldType::String, 20}};
}
QList<TFieldDef> SitesFields() {
    return {{QStringLiteral("NAME"), TFieldType::String, 40},
            {QStringLiteral("GROUPS"), TFieldType::Integer, 0}};
}
QList<TFieldDef> SiteFields() {
    return {{QStringLiteral("GRP"), TFieldType::Integer, 0},
            {QStringLiteral("GRPNAME"), TFieldType::String, 20},
            {QStringLiteral("CAR"), TFieldType::Integer, 0},
            {QStringLiteral("PORT"), TFieldType::Integer, 0}};
}
QList<TFieldDef> SlotFields() {
    return {{QStringLiteral("IDX"), TFieldType::Integer, 0},
            {QStringLiteral("NAME"), TFieldType::String, 20}};
}
QList<TFieldDef> OldStopsFields() {
    return {{QStringLiteral("STOP"), TFieldType::Integer, 0},
            {QStringLiteral("NAME"), TFieldType::String, 12}};
}
// ConvertOldStops reads ALT and CUSTOM as columns 0 and 1, so they must stay first and second.
QList<TFieldDef> AltsFields() {
    return {{QStringLiteral("ALT"), TFieldType::String, 3},
            {QStringLiteral("CUSTOM"), TFieldType::String, 12},
            {QStringLiteral("IDX"), TFieldType::Integer, 0},
            {QStringLiteral("DEFNAME"), TFieldType::String, 30}};
}
QList<TFieldDef> StopsFields() {
    return {{QStringLiteral("STOP"), TFieldType::Integer, 0},
            {QStringLiteral("NAME"), TFieldType::String, 20}};
}

TDM::TDM() : DBStrings1(SetupStringsFields()), Files1(FileListingFields()) {
    // Holds references to the members, so the loop below sets up the tables themselves and not
    // copies.
    const struct {
        TTable &Table;
        TTableDB &DB;
        TTableModel &DS;
        QList<TFieldDef> Fields;
    } Links[] = {
        {PIList1, PIListDB1, DSPIList1, PIListFields()},
        {Sites1, SitesDB1, DSSites1, SitesFields()},
        {RFGSites1, RFGSitesDB1, DSRFGSites1, SitesFields()},
        {Site1, SiteDB1, DSSite1, SiteFields()},
        {ADs1, ADsDB1, DSADs1, SlotFields()},
        {PIs1, PIsDB1, DSPIs1, SlotFields()},
        {Stops1, StopsDB1, DSStops1, OldStopsFields()},
        {Alts1, AltsDB1, DSAlts1, AltsFields()},
        {Stops2, StopsDB2, DSStops2, StopsFields()},
    };
    for (const auto &L : Links) {
        L.Table.FieldDefs = L.Fields;
        L.Table.Database = &L.DB;
        L.DS.SetCursor(&L.Table);
    }
    AdsADs.TableName = QStringLiteral("AD_Table.adt");
    AdsADs.IndexName = QStringLiteral("Pos");
    AdsPIs.TableName = QStringLiteral("Floor_Pos.adt");
    AdsPIs.IndexName = QStringLiteral("Stop No");
    DSAdsADs.SetCursor(&AdsADs);
    DSAdsPIs.SetCursor(&AdsPIs);
    // The first module takes DM, and the destructor clears it only when it is its own, so a second
    // module leaves the pointer alone.
    if (!DM)
        DM = this;
}

TDM::~TDM() {
    // Runs while the tables and models still exist, since members are destroyed after this body.
    CloseDBs();
    if (DM == this)
        DM = nullptr;
}

// Tries up to five times, so a file that is unavailable for a moment does not fail the load. A
// complete failure includes four pauses, 400 ms in all, because the fifth failure clears Busy
// instead of sleeping. The pauses block the calling thread. A null Index selects the plain Open.
bool TDM::OpenWithRetry(TTable &Table, const TIndexDef *Index, QString &ErrStr) {
    Busy = true;
    int Failures = 0;
    LastOpenAttempts = 0;
    LastOpenReason.clear();
    while (!Table.Active() && Busy) {
        ++LastOpenAttempts;
        if (Index ? Table.OpenIndexed(*Index, LastOpenReason) : Table.Open(LastOpenReason))
            break;
        // A failed attempt must not keep the file locked.
        Table.Database->Disconnect();
        if (++Failures >= OpenAttempts)
            Busy = false;
        else
            QThread::msleep(RetryPauseMs);
    }
    // Asked of the table itself, since the loop can end by success or by Busy being cleared.
    const bool Opened = Table.Active();
    Busy = false;
    // The name is left out here, as the callers replace this text with one that names the table.
    if (!Opened)
        ErrStr = CouldNotOpen(QString());
    return Opened;
}

bool TDM::OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                  const QString &TableName, const QString &DBPath, bool Indexed,
                  bool IndexDescending, const QString &IndexName, const QString &IndexField,
                  bool Filtered, const QString &Filter, QString &ErrStr) {
    ErrStr.clear();
    QString Ignored;
    // Any message from this goes to Ignored, because ErrStr has to stay empty when there is
    // nothing to say.
    Table.SetFiltered(false, Ignored);
    Table.Close();
    // Disconnected before the names change, so the object does not carry a new file name while the
    // old file is open.
    DB.Disconnect();
    DB.DatabaseName = Reference;
    DB.DatabaseFileName = ExcludeTrailingSeparator(DBPath) + QLatin1Char('/') + TableName;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-") + Reference;
    DS.SetCursor(&Table);
    // The file ends up holding exactly the asked index (or none); a file that already does is
    // not written, so that listing a table costs no disk write.
    const TIndexDef Index{Indexed ? IndexName : QString(), IndexField, IndexDescending};
    // An empty name in Index means "no index", so without this check the request would pass as one
    // for an unindexed table.
    if (Indexed && IndexName.isEmpty()) {
        ErrStr = QStringLiteral("Told to Index but no Index name given!");
        return false;
    }
    // Tested once, outside the retry loop, so an index that is refused fails at once with its own
    // message.
    if (!Table.CheckIndex(Index, ErrStr))
        return false;
    if (!OpenWithRetry(Table, &Index, ErrStr)) {
        ErrStr = CouldNotOpen(TableName);
        return false;
    }
    // A filter that is refused makes the call fail, while a missing text leaves a message and the
    // rows unfiltered.
    if (Filtered && !Filter.isEmpty()) {
        if (!Table.SetFilter(Filter, ErrStr) || !Table.SetFiltered(true, ErrStr))
            return false;
    } else if (Filtered) {
        ErrStr = QStringLiteral("Told to Filter but no Filter given!");
    }
    Table.First();
    return true;
}

bool TDM::OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                  const QString &TableName, const QString &DBPath, bool Filtered,
                  const QString &Filter, QString &ErrStr) {
    // With Indexed false the index name stays empty, which asks for a file without an index.
    return OpenADB(Table, DB, DS, Reference, TableName, DBPath, false, false, QString(), QString(),
                   Filtered, Filter, ErrStr);
}

bool TDM::OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                  const QString &TableName, const QString &DBPath, const QString &LocateKey,
                  const QVariant &LocateVal, QString &ErrStr) {
    ErrStr.clear();
    QString Ignored;
    Table.SetFiltered(false, Ignored);
    Table.Close();
    const QString FileName = ExcludeTrailingSeparator(DBPath) + QLatin1Char('/') + TableName;
    // The database stays connected when it is the same file.
    if (DB.DatabaseFileName != FileName)
        DB.Disconnect();
    // Must come after the comparison above. Set earlier, the two names would be equal and the old
    // file would stay connected.
    DB.DatabaseName = Reference;
    DB.DatabaseFileName = FileName;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-") + Reference;
    DS.SetCursor(&Table);
    // Opened without an index; the file's indexes go in one transaction when it has any.
    const TIndexDef NoIndex;
    if (!OpenWithRetry(Table, &NoIndex, ErrStr)) {
        ErrStr = CouldNotOpen(TableName);
        return false;
    }
    Table.First();
    // An empty text is refused here because Locate would accept it and stop at the first row with
    // an empty field. A number such as 0 goes on to Locate.
    if (LocateKey.isEmpty() ||
        (LocateVal.typeId() == QMetaType::QString && LocateVal.toString().isEmpty())) {
        ErrStr = QStringLiteral("Bad lookup specified!\r\nPositioned at first record.");
    } else if (!Table.Locate(LocateKey, LocateVal, true)) {
        Table.First();
        ErrStr = QStringLiteral("The record [") + LocateKey + QStringLiteral("][") +
                 LocateVal.toString() + QStringLiteral("]") + QStringLiteral("\r\n") +
                 QStringLiteral(" could not be located!") + QStringLiteral("\r\n") +
                 QStringLiteral("Positioned at first record.");
    }
    return true;
}

bool TDM::EmptyTable(TTable &Table, TTableModel &DS, bool Filtered, const QString &Filter,
                     QString &ErrStr) {
    // Takes no path: it works on the file and table name that an earlier OpenADB left in the
    // table.
    ErrStr.clear();
    QString Ignored;
    Table.SetFiltered(false, Ignored);
    Table.Close();
    DS.SetCursor(&Table);
    // The null index opens the table as it is, since its indexes are removed together with the
    // rows below.
    if (!Table.Database || !OpenWithRetry(Table, nullptr, ErrStr)) {
        ErrStr = CouldNotOpen(Table.TableName);
        return false;
    }
    // Rows and indexes go in one transaction; the table is left in insertion order.
    if (!Table.EmptyTable(ErrStr, true))
        return false;
    if (Filtered && !Filter.isEmpty()) {
        if (!Table.SetFilter(Filter, ErrStr) || !Table.SetFiltered(true, ErrStr))
            return false;
    } else if (Filtered) {
        ErrStr = QStringLiteral("Told to Filter but no Filter given!");
    }
    Table.First();
    return true;
}

void TDM::CloseTable(TTable &Table, TTableDB &DB) {
    // The table goes first, so the connection is not cut while it is open.
    Table.Close();
    DB.Disconnect();
}

void TDM::CloseDBs() {
    CloseTable(Alts1, AltsDB1);
    CloseTable(PIList1, PIListDB1);
    CloseTable(Stops2, StopsDB2);
    CloseTable(Stops1, StopsDB1);
    CloseTable(RFGSites1, RFGSitesDB1);
    CloseTable(Sites1, SitesDB1);
    CloseTable(Site1, SiteDB1);
    CloseTable(PIs1, PIsDB1);
    CloseTable(ADs1, ADsDB1);
    AdsADs.Close();
    AdsPIs.Close();
    CloseDataSet(Files1);
    CloseDataSet(DBStrings1);
}

// The leading :: picks the free function. Without it the name would mean this method, which takes
// no argument.
void TDM::LoadSetup() {
    ::LoadSetup(DBStrings1);
}

bool TDM::SaveSetup() {
    return ::SaveSetup(DBStrings1);
}
