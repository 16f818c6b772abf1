#pragma once
// The data module: every table of the program with its database object and data source, the
// in-memory datasets, the operations that open, index, filter and empty tables, and the list
// loaders (PI names, sites, cars, ads, PIs, stops).
//
// Use:
//   TDM Data;                       // one per run; DM points at it
//   QString Err;
//   if (!Data.LoadPIList(Err)) ...  // the PI list must be loaded before LoadPIs / LoadStops
//   Data.LoadStops(CarFolder, Err);
//   for (Data.Stops2.First(); !Data.Stops2.Eof(); Data.Stops2.Next())
//       Data.Stops2.AsString("NAME");
//   PIPicker->setModel(&Data.DSPIList1); // grids and combo boxes bind to the data sources
//
// Every operation returns true on success and leaves its explanation in ErrStr (empty when
// there is nothing to say). A table that cannot be opened reports
// "The table <file> could not be opened!" after five failed attempts.
#include "common/DataSet.h"
#include "data/AdtFile.h"
#include "data/TableModel.h"
#include "data/TableStore.h"

#include <QString>

class TDM {
public:
    TDM();
    ~TDM(); // DataModuleDestroy: closes everything
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    // Persistent tables: table, database object, data source.
    TTable PIList1, Sites1, RFGSites1, Site1, ADs1, PIs1, Stops1, Alts1, Stops2;
    TTableDB PIListDB1, SitesDB1, RFGSitesDB1, SiteDB1, ADsDB1, PIsDB1, StopsDB1, AltsDB1, StopsDB2;
    TTableModel DSPIList1, DSSites1, DSRFGSites1, DSSite1, DSADs1, DSPIs1, DSStops1, DSAlts1,
        DSStops2;

    // Old-card tables ("AD_Table.adt" by "Pos", "Floor_Pos.adt" by "Stop No"). The site import
    // sets their folder and opens them; the data module only closes them.
    TAdtTable AdsADs, AdsPIs;
    TTableModel DSAdsADs, DSAdsPIs;

    // In-memory datasets: the rows of "setup1.xml" and folder listings.
    TMemDataSet DBStrings1, Files1;

    // Attempts the last table opening needed (1 when it opened at once, 5 when it failed).
    int LastOpenAttempts = 0;
    // The engine's reason for the last failed attempt, for diagnostics.
    QString LastOpenReason;

    // Indexed form: opens DBPath/TableName (creating file and table when missing), replaces the
    // file's indexes by IndexName on IndexField when Indexed, applies Filter when Filtered and
    // moves to the first record. A filter asked for without text is reported in ErrStr but the
    // result stays true.
    bool OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                 const QString &TableName, const QString &DBPath, bool Indexed,
                 bool IndexDescending, const QString &IndexName, const QString &IndexField,
                 bool Filtered, const QString &Filter, QString &ErrStr);
    // Filtered form: as above without an index (rows in insertion order).
    bool OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                 const QString &TableName, const QString &DBPath, bool Filtered,
                 const QString &Filter, QString &ErrStr);
    // Locate form: opens without an index and moves to the first record whose LocateKey equals
    // LocateVal ignoring case; a miss or a bad lookup is reported in ErrStr, the result is true.
    bool OpenADB(TTable &Table, TTableDB &DB, TTableModel &DS, const QString &Reference,
                 const QString &TableName, const QString &DBPath, const QString &LocateKey,
                 const QVariant &LocateVal, QString &ErrStr);

    // A locate with a text literal as its value would otherwise pick the filtered form.
    bool OpenADB(TTable &, TTableDB &, TTableModel &, const QString &, const QString &,
                 const QString &, const char *, const char *, QString &) = delete;

    // Erases every record; the table is left open, without an index, in insertion order.
    bool EmptyTable(TTable &Table, TTableModel &DS, bool Filtered, const QString &Filter,
                    QString &ErrStr);

    // Closes every table, the old-card tables and the in-memory datasets.
    void CloseDBs();

    // "setup1.xml" through DBStrings1.
    void LoadSetup();
    bool SaveSetup();

    // List loaders.
    bool LoadPIList(QString &ErrStr);
    bool LoadSites(QString &ErrStr);
    bool LoadRFGSites(QString &ErrStr);
    bool LoadSite(const QString &Path, QString &ErrStr);
    bool LoadADs(const QString &Path, QString &ErrStr);
    bool LoadPIs(const QString &Path, QString &ErrStr);
    bool LoadStops(const QString &Path, QString &ErrStr);

    // The PI list's full name for a short one: the first name, in PI-code order, that begins
    // with Name (ignoring case). Empty when there is none or the PI list is closed.
    QString PINameByPrefix(const QString &Name) const;
    // All PI names in PI-code order (for pickers that do not bind to DSPIList1).
    QStringList PINames() const;
    // Closes the PI list (table and data source) so its file can be replaced.
    void ClosePIList() { CloseTable(PIList1, PIListDB1); }

private:
    bool OpenWithRetry(TTable &Table, const TIndexDef *Index, QString &ErrStr);
    void CloseTable(TTable &Table, TTableDB &DB);
    bool ConvertOldStops(const QString &Path, QString &ErrStr);
};

// The data module of the run (set by the first TDM created; null when there is none).
extern TDM *DM;

// Field definitions of the tables.
QList<TFieldDef> PIListFields();
QList<TFieldDef> SitesFields();
QList<TFieldDef> SiteFields();
QList<TFieldDef> SlotFields(); // ADs1 and PIs1
QList<TFieldDef> OldStopsFields();
QList<TFieldDef> AltsFields();
QList<TFieldDef> StopsFields();

// The 115 rows of a new PI list, in order: "00" BLANK, "01".."50", "X01".."X64".
QList<QVariantList> PIListSeedRows();
inline constexpr int PIListStandardRows = 51;

// Writes a new, seeded "pilist1.abs" into Folder (an existing file there is replaced only when
// it is not held by another process). For the stock content shipped with the program.
bool CreatePIListFile(const QString &Folder, QString &ErrStr);
