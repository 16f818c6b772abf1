/*
 * Gathers the refuge section of a site report from the stored site. CollectRefugeSite looks the
 * site up, then reads the records and stop table of each group into one report unit. An unreadable
 * group file becomes a line in that unit's Problems and the report goes on, whereas a failure in
 * the site list or the prompt list ends the collection with false.
 */
#include "refuge/RefugeReport.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/TableStore.h"
#include "lantern/CardFiles.h"
#include "refuge/RefugeParams.h"
#include "refuge/RefugeRecords.h"
#include "refuge/RefugeStops.h"

#include <QFileInfo>

namespace {

// The stops of a group: the stored symbol and the floor prompt the unit plays for it.
void CollectStops(TReportUnit &U, const QString &Folder, const QList<QVariantList> &PIList) {
    TTableDump T;
    QString Err;
    QHash<int, QString> Symbols;
    const QString File = Folder + QStringLiteral("/pis1.abs");
    // A group without a stop table is not a problem: Symbols stays empty and each stop falls back
    // to its number.
    if (QFileInfo(File).isFile()) {
        if (!ReadReportTable(File, T, Err)) {
            U.Problems << Err;
            return;
        }
        // Columns are found by name in any case. If either is absent its index stays -1 and no
        // symbol is taken from the table.
        int Idx = -1, Name = -1;
        for (int I = 0; I < T.Fields.size(); ++I) {
            if (T.Fields[I].Name.compare(QStringLiteral("IDX"), Qt::CaseInsensitive) == 0)
                Idx = I;
            if (T.Fields[I].Name.compare(QStringLiteral("NAME"), Qt::CaseInsensitive) == 0)
                Name = I;
        }
        // When two rows carry the same IDX, the later one replaces the earlier.
        for (const QVariantList &R : T.Rows)
            if (Idx >= 0 && Name >= 0)
                Symbols.insert(R.value(Idx).toInt(), R.value(Name).toString().trimmed());
    }
    for (int Stop = 1; Stop <= RefugeStops; ++Stop) {
        const QString Stored = Symbols.value(Stop);
        QString Shown = Stored.isEmpty() ? QStringLiteral("(stop number)") : Stored;
        if (Stored == BlankSymbol)
            Shown = QStringLiteral("BLANK");
        // The prompt's name has three sources: the stop number when no symbol is stored, the code
        // ReportPICode finds for the symbol, or the symbol itself when the list does not have it.
        // An unlisted symbol "XY" thus looks for XY.WAV.
        QString Base = TwoDigits(Stop);
        if (!Stored.isEmpty() && !ReportPICode(PIList, Stored, Base))
            Base = Stored;
        const QString Prompt = Base + QStringLiteral(".WAV");
        // The symbol is stored text and may not be usable as a file name, so it is checked before
        // the folder is searched. A name that fails the check counts as missing, as does a folder
        // of that name.
        const bool Present = IsValidFileName(Prompt) &&
                             !FindEntryNoCase(FloorPromptsDir, Prompt).isEmpty() &&
                             QFileInfo(FindEntryNoCase(FloorPromptsDir, Prompt)).isFile();
        if (!Present)
            U.Missing << FloorPromptsDir + QLatin1Char('/') + Prompt;
        U.StopList << TReportField{QStringLiteral("Stop ") + TwoDigits(Stop),
                                   Shown + QStringLiteral(" - ") + Prompt +
                                       (Present ? QString() : QStringLiteral(" (missing)"))};
    }
}

QList<TReportSetting> RefugeSettings(const TSetUp4 &SU) {
    QList<TReportSetting> Out;
    const QString G = QStringLiteral("Setup");
    const QStringList Lines = RefugeDefaultValueLines();
    const QStringList Dial = RefugeDialTypes();
    // A dial type beyond the known list is shown as its bare number, so an unexpected stored value
    // stays visible.
    Out << TReportSetting{G, QStringLiteral("Dial Type"),
                          Dial.value(SU.SU_P_DType, QString::number(SU.SU_P_DType))};
    // The names of "Default Values:" follow the order of the numeric controls.
    for (int I = 0; I < RefugeParams().size(); ++I)
        Out << TReportSetting{G, Lines.value(I + 1).section(QStringLiteral(" = "), 0, 0),
                              QString::number(ShownValue(SU, RefugeParams()[I]))};
    const QString Alert = UnpackCode(SU.SU_PhoneNo1);
    Out << TReportSetting{G, QStringLiteral("Alert number"),
                          Alert.isEmpty() ? QStringLiteral("(none)") : Alert};
    Out << TReportSetting{G, QStringLiteral("Phone Button Disconnect Disable"),
                          SU.SU_Flag1 & PhoneDisconnectBit ? QStringLiteral("Yes")
                                                           : QStringLiteral("No")};
    Out << TReportSetting{G, QStringLiteral("CPC Control"),
                          SU.SU_Flag2 & CPCIgnoreBit ? QStringLiteral("Ignore")
                                                     : QStringLiteral("Detect")};
    // The access code opens the unit's setup: the report is handed on, so it stays out.
    Out << TReportSetting{G, QStringLiteral("Access Code"), QStringLiteral("set (not shown)")};
    return Out;
}

} // namespace

bool CollectRefugeSite(const QString &Site, TSiteReport &Report, bool &Found, QString &ErrStr) {
    QString Stored;
    QList<TGroupInfo> Groups;
    if (!ReadSiteGroups(RFGSitesDir, QStringLiteral("rfgsites1.abs"), Site, Stored, Groups, Found,
                        ErrStr))
        return false;
    // An unknown site is not an error: the result is true with Found false, and the report gains
    // no group.
    if (!Found)
        return true;
    // Read once and shared by all groups of the site.
    QList<QVariantList> PIList;
    if (!ReadPIList(PIList, ErrStr))
        return false;
    for (const TGroupInfo &Info : Groups) {
        TReportGroup G;
        G.Title = QStringLiteral("Refuge group %1 - %2").arg(Info.Group).arg(Info.Name);
        TReportUnit U;
        const QString Folder = RFGSitesDir + QLatin1Char('/') + Stored + QLatin1Char('/') +
                               QString::number(Info.Group);
        U.Title = QStringLiteral("QV-64-RFG-H hall refuge units");
        U.Subtitle = Folder;
        TIDRec IDR;
        TSetUp4 SU;
        QString Problem;
        // Unreadable records leave the identity and settings unset, but the stops are still
        // collected because they come from a different file.
        if (ReadReportRecords(Folder, IDR, SU, Problem)) {
            U.Identity = UnitIdentity(Report, QStringLiteral("QV-64-RFG-H"), IDR, SU);
            U.Settings = RefugeSettings(SU);
        } else {
            U.Problems << Problem;
        }
        CollectStops(U, Folder, PIList);
        // Stops that share a symbol each add the same prompt path, so repeats are dropped once all
        // stops are in.
        U.Missing.removeDuplicates();
        G.Units << U;
        Report.Groups << G;
    }
    return true;
}

// Registers the collector under the name "refuge"; nothing is read until the report calls it.
void AddRefugeReportSection() {
    AddSiteReportSection(QStringLiteral("refuge"), CollectRefugeSite);
}
