/*
 * Keeps a group's stop symbols in the one stop table of the shared data module and turns a stored
 * symbol into a floor prompt file. A table must be opened first: reads and edits locate a row in
 * whatever table is open, so the folder opened last decides which group they touch. A symbol goes
 * from the list choice to a stored name, and from there either back to the list's spelling or
 * through its PI code to a file copied to the card.
 */
#include "refuge/RefugeStops.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "refuge/RefugeRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString IDX = QStringLiteral("IDX");
const QString NAME = QStringLiteral("NAME");

bool OpenTable(TDM &Data, const QString &GroupFolder, QString &ErrStr) {
    return Data.OpenADB(Data.PIs1, Data.PIsDB1, Data.DSPIs1, QStringLiteral("pis"),
                        QStringLiteral("pis1.abs"), GroupFolder, true, false,
                        QStringLiteral("idxPIs"), IDX, false, QString(), ErrStr);
}

// With the table closed a stop simply counts as not found, so callers need no check of their own.
bool LocateStop(TDM &Data, int Stop) {
    return Data.PIs1.Active() && Data.PIs1.Locate(IDX, Stop, false);
}

} // namespace

bool OpenStopTable(TDM &Data, const QString &GroupFolder, QString &ErrStr) {
    if (!OpenTable(Data, GroupFolder, ErrStr))
        return false;
    QSet<int> Present;
    const int I = Data.PIs1.FieldIndex(IDX);
    for (int Row = 0; Row < Data.PIs1.RecordCount(); ++Row)
        Present.insert(Data.PIs1.RowValue(Row, I).toInt());
    // Only the gaps are filled: a table holding stops 1, 2 and 4 gets 3 and 5 to 50, and a
    // complete one skips the append.
    QList<QVariantList> Missing;
    for (int Stop = 1; Stop <= RefugeStops; ++Stop)
        if (!Present.contains(Stop))
            Missing.append({Stop, QString()});
    if (!Missing.isEmpty() && !Data.PIs1.AppendRecords(Missing, ErrStr))
        return false;
    Data.PIs1.First();
    return true;
}

void CloseStopTable(TDM &Data) {
    Data.PIs1.Close();
    Data.PIsDB1.Disconnect();
}

bool ResetStopTable(TDM &Data, const QString &GroupFolder, QString &ErrStr) {
    if (!OpenTable(Data, GroupFolder, ErrStr))
        return false;
    // A table that is already empty skips this step. The second open below then finds all 50 stops
    // missing and adds them with empty names.
    if (!Data.PIs1.IsEmpty() && !Data.EmptyTable(Data.PIs1, Data.DSPIs1, false, QString(), ErrStr))
        return false;
    return OpenStopTable(Data, GroupFolder, ErrStr);
}

// An empty result can mean a missing row or a stop that uses its own number; FloorPromptBase
// treats both as the own number.
QString StopSymbol(TDM &Data, int Stop) {
    return LocateStop(Data, Stop) ? Data.PIs1.AsString(NAME) : QString();
}

bool SetStopSymbol(TDM &Data, int Stop, const QString &Name, QString &ErrStr) {
    if (!LocateStop(Data, Stop)) {
        ErrStr = QStringLiteral("The stop %1 has no row in the stop table!").arg(Stop);
        return false;
    }
    // The chain ends at the first step that fails, and Cancel then drops the started edit. Edit
    // reports no text, so a general message is used when ErrStr is still empty.
    if (!Data.PIs1.Edit() || !Data.PIs1.SetFieldValue(NAME, Name, ErrStr) ||
        !Data.PIs1.Post(ErrStr)) {
        Data.PIs1.Cancel();
        if (ErrStr.isEmpty())
            ErrStr = QStringLiteral("The stop table could not be changed!");
        return false;
    }
    return true;
}

QString SymbolNameForChoice(int ItemIndex, const QString &ItemText, int Stop) {
    // For stop 7, index 0 gives "00", the text "07" gives an empty name and "LOBBY" stays "LOBBY".
    if (ItemIndex == 0 || ItemText.compare(QStringLiteral("BLANK"), Qt::CaseInsensitive) == 0)
        return BlankSymbol;
    if (ItemText == TwoDigits(Stop))
        return QString();
    return ItemText;
}

QString ShownSymbol(const TDM &Data, const QString &Stored, int Stop) {
    const TTable &List = Data.PIList1;
    if (!List.Active())
        return Stored;
    const int PI = List.FieldIndex(QStringLiteral("PI"));
    const int Name = List.FieldIndex(NAME);
    // While Code is empty the search below goes by name; once set, it goes by PI code.
    QString Code;
    if (Stored.isEmpty())
        Code = TwoDigits(Stop);
    else if (Stored == BlankSymbol ||
             Stored.compare(QStringLiteral("BLANK"), Qt::CaseInsensitive) == 0)
        Code = BlankSymbol;
    for (int Row = 0; Row < List.RecordCount(); ++Row) {
        const QString RowName = List.RowValue(Row, Name).toString();
        // Names match in either case, codes only exactly. Stop 7 with nothing stored looks for the
        // PI "07"; if no row matches, the stored text is returned unchanged.
        if (Code.isEmpty() ? RowName.compare(Stored, Qt::CaseInsensitive) == 0
                           : List.RowValue(Row, PI).toString() == Code)
            return RowName;
    }
    return Stored;
}

QString FloorPromptBase(const QString &Name, int Stop, const TPINames &Names) {
    if (Name.isEmpty())
        return TwoDigits(Stop);
    QString Code;
    return Names.Find(Name, Code) ? Code : Name;
}

QString FloorPromptCardName(int Stop) {
    return QStringLiteral("F0") + TwoDigits(Stop) + QStringLiteral(".WAV");
}

bool PrepPI(const QString &Dest, int Stop, const QString &Name, const TPINames &Names,
            QString &Missing) {
    Missing.clear();
    const QString File = FloorPromptBase(Name, Stop, Names) + QStringLiteral(".WAV");
    // A symbol read from a table is only ever a plain file name in the prompts folder.
    const QString Source =
        IsValidFileName(File) ? FindEntryNoCase(FloorPromptsDir, File) : QString();
    const QString Folder = ExcludeTrailingSeparator(Dest) + QStringLiteral("/PROMPTS.FLR");
    QDir().mkpath(Folder);
    QString Err;
    // A rejected name left Source empty, so it is reported like a file that was not found. The
    // card name depends on the stop alone: stop 7 with code "12" copies 12.WAV to F007.WAV.
    if (Source.isEmpty() || !QFileInfo(Source).isFile() ||
        CopyOneFile(Source, Folder + QLatin1Char('/') + FloorPromptCardName(Stop), false, false,
                    false, false, Err) != 0) {
        Missing = QStringLiteral("PROMPTS.FLR/") + FloorPromptCardName(Stop) +
                  QStringLiteral(" (floor prompt ") + File + QLatin1Char(')');
        return false;
    }
    return true;
}
