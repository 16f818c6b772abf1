// What the site report says: the site's groups and cars read from the site store as they
// stand. The drawing of the pages is SiteReportPdf.cpp's.
#include "lantern/SiteReport.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "data/TableStore.h"
#include "lantern/CardFiles.h"
#include "lantern/LanternModels.h"
#include "lantern/LocationMessage.h"
#include "lantern/SetupParams.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Collects everything the PDF writer needs about one site into a TSiteReport, reading tables and
// files and storing nothing. CollectSiteReport is the way in: it resets the report, runs
// CollectLanternSite, then runs the registered sections in order and fails when none of them knows
// the site. CollectLanternSite takes the groups from ReadSiteGroups and hands each car to
// CollectCar, which reads the car's records first because its settings, picture sizes and
// advertisement timing come from them. Trouble inside one car goes into that unit's Problems and
// the report carries on, while an unreadable site list, site table or PI list ends the whole
// report.
struct TSection {
    QString Name;
    TSiteReportSection Collect;
};
// The list is built on the first call, so a section can be added during static initialisation,
// whatever order the program's globals are built in. Callers get a reference and change the one
// shared list.
QList<TSection> &Sections() {
    static QList<TSection> List;
    return List;
}

} // namespace

// Looks for the file among the data module's open tables first and copies every row from memory
// when one matches. Out has the same form either way, so callers need not know where the rows came
// from.
bool ReadReportTable(const QString &File, TTableDump &Out, QString &ErrStr) {
    if (DM) {
        // Both sides are turned into absolute paths before they are compared, since the same table
        // may be named once relative to the working directory and once in full.
        const QString Wanted = QFileInfo(File).absoluteFilePath();
        for (auto [Table, DB] : {std::pair{&DM->PIList1, &DM->PIListDB1},
                                 {&DM->PIs1, &DM->PIsDB1},
                                 {&DM->ADs1, &DM->ADsDB1},
                                 {&DM->Site1, &DM->SiteDB1},
                                 {&DM->Sites1, &DM->SitesDB1},
                                 {&DM->RFGSites1, &DM->RFGSitesDB1}}) {
            // An open table counts only when its own database file is the one asked for. The open
            // car's lists belong to a single car, so another car's pis1.abs fails this test and is
            // read from disk.
            if (!Table->Active() || !DB->Connected() ||
                QFileInfo(DB->DatabaseFileName).absoluteFilePath() != Wanted)
                continue;
            // The filter state is remembered because a window may be showing a filtered view of
            // this very table. The filter is lifted for the copy and put back afterwards, so the
            // window keeps its view.
            const bool Filtered = Table->Filtered();
            QString Err;
            if (Filtered)
                Table->SetFiltered(false, Err);
            // Out starts empty, so rows left from an earlier read by the same caller cannot mix
            // with these.
            Out = TTableDump();
            Out.TableName = Table->TableName;
            Out.Fields = Table->Fields();
            for (int Row = 0; Row < Table->RecordCount(); ++Row) {
                QVariantList Values;
                for (int F = 0; F < Out.Fields.size(); ++F)
                    Values << Table->RowValue(Row, F);
                Out.Rows << Values;
            }
            if (Filtered)
                Table->SetFiltered(true, Err);
            return true;
        }
    }
    // Reached when there is no data module or when none of its open tables is this file.
    return ReadTableFile(File, Out, ErrStr);
}

namespace {

// Finds a column by name without regard to case and gives -1 when it is absent. Callers test for
// -1 before using the result, because column order is not assumed anywhere here.
int Column(const TTableDump &T, const char *Field) {
    for (int I = 0; I < T.Fields.size(); ++I)
        if (T.Fields[I].Name.compare(QLatin1String(Field), Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

// A table file's rows as (IDX, NAME) pairs in IDX order; a missing file gives none.
bool ReadSlots(const QString &File, QList<TSlotRow> &Rows, QString &ErrStr) {
    // Cleared before the file test, so a missing file leaves the caller with an empty list and a
    // true result, not with old rows.
    Rows.clear();
    if (!QFileInfo(File).isFile())
        return true;
    TTableDump T;
    if (!ReadReportTable(File, T, ErrStr))
        return false;
    // Both columns are needed: IDX gives the order and the number of a slot, NAME what it shows.
    // Without either one the file is refused with a message.
    const int Idx = Column(T, "IDX"), Name = Column(T, "NAME");
    if (Idx < 0 || Name < 0) {
        ErrStr = QStringLiteral("The table %1 is not a list of slots.").arg(File);
        return false;
    }
    // A value that is absent from a row becomes 0 or an empty text. Names are trimmed, so a name
    // of blanks counts as empty in CollectStops and CollectAds.
    for (const QVariantList &R : T.Rows)
        Rows << TSlotRow{R.value(Idx).toInt(), R.value(Name).toString().trimmed()};
    // The sort is stable, so rows that share an IDX keep the order they have in the table.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const TSlotRow &A, const TSlotRow &B) { return A.Idx < B.Idx; });
    return true;
}

QString YesNo(bool On) {
    return On ? QStringLiteral("Yes") : QStringLiteral("No");
}

// A check box caption "What Unchecked=X Checked=Y" as the setting "What" with the value X or Y.
TReportSetting CheckSetting(const QString &Group, const QString &Caption, bool On) {
    // The caption carries both value texts. "Dial Method Unchecked=Pulse Checked=Tone" gives the
    // name "Dial Method" and the value "Tone" when On, "Pulse" when not. The pattern is compiled
    // once and kept for later calls.
    static const QRegularExpression Pair(QStringLiteral("^(.*) Unchecked=(.*) Checked=(.*)$"));
    const auto M = Pair.match(Caption);
    if (M.hasMatch())
        return {Group, M.captured(1), On ? M.captured(3) : M.captured(2)};
    // A caption without the two value texts is kept whole as the name, with Yes or No as its
    // value.
    return {Group, Caption, YesNo(On)};
}

// Pads with a zero to at least two digits: 7 becomes "07", and a longer number is not cut.
QString Digits2(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

// The stored word counts from 1, so word 1 is Names[0]. Zero or a word past the end of the list
// comes out as "unknown (0)" and the like, which keeps the number visible in the report.
QString ControllerName(int Word) {
    const QStringList Names = ControllerNames();
    return Word >= 1 && Word <= Names.size() ? Names[Word - 1]
                                             : QStringLiteral("unknown (%1)").arg(Word);
}

// Adding 512 rounds to the nearest KB: 1535 bytes give "1 KB" and 1536 give "2 KB". Below 1024 the
// exact byte count is shown.
QString FileSizeText(qint64 Bytes) {
    return Bytes >= 1024 ? QStringLiteral("%1 KB").arg((Bytes + 512) / 1024)
                         : QStringLiteral("%1 bytes").arg(Bytes);
}

// The stops of a car: a thumbnail of each stop's PI picture (the picture shown at rest), the
// three direction pictures and the announcement checked.
void CollectStops(TReportUnit &U, const QString &Folder, const QList<QVariantList> &PIList) {
    QList<TSlotRow> Rows;
    QString Err;
    // A table that cannot be read becomes a problem of this unit only. A missing table is no
    // problem and simply gives no stops.
    if (!ReadSlots(Folder + QStringLiteral("/pis1.abs"), Rows, Err)) {
        U.Problems << Err;
        return;
    }
    for (const TSlotRow &Row : Rows) {
        if (Row.Idx <= 0)
            continue; // the card writer drops the IDX 0 row
        const QString nn = TwoDigits(Row.Idx);
        TReportPicture P;
        P.Caption = QStringLiteral("Stop ") + nn;
        // Code is the base name of the stop's files. It starts as the stop number, and that stands
        // for a stop without a name.
        QString Code = nn;
        if (Row.Name.isEmpty()) {
            // A named stop takes its code from the PI list. The code becomes part of file paths
            // below, so it must also pass as a file name.
            P.Detail = QStringLiteral("(stop number)");
        } else if (ReportPICode(PIList, Row.Name, Code) && IsValidFileName(Code)) {
            P.Detail = Row.Name;
        } else {
            // ReportPICode may already have put a code into Code that IsValidFileName then
            // refused, so Code is set back to the stop number before any path is built from it.
            Code = nn;
            P.Detail = Row.Name + QStringLiteral(" (not in the PI list)");
        }
        // All three pictures are checked although only the _B one is drawn, so the caption can
        // warn about a missing direction picture under a thumbnail that looks complete.
        for (const char *Suffix : {"_B.PNG", "_U.PNG", "_D.PNG"}) {
            const QString File = FloorsSrcDir + QLatin1Char('/') + Code + QLatin1String(Suffix);
            if (!QFileInfo(File).isFile())
                P.Missing << File;
        }
        const QString Prompt = FloorPromptsDir + QLatin1Char('/') + Code + QStringLiteral(".WAV");
        if (!QFileInfo(Prompt).isFile())
            P.Missing << Prompt;
        // File is set even when the picture is absent. PictureGrid looks this exact text up in
        // Missing to decide on the "MISSING" box, so both must be built the same way.
        P.File = FloorsSrcDir + QLatin1Char('/') + Code + QStringLiteral("_B.PNG");
        // Stops that share a code add the same paths again here; CollectCar removes the repeats
        // once all parts are collected.
        U.Missing << P.Missing;
        U.Stops << P;
    }
}

// Works like CollectStops, but keeps every row whatever its IDX, and lets AdSource decide from the
// name and slot where the picture lies.
void CollectAds(TReportUnit &U, const QString &Folder, const TSetUp4 &SU4) {
    QList<TSlotRow> Rows;
    QString Err;
    if (!ReadSlots(Folder + QStringLiteral("/ads1.abs"), Rows, Err)) {
        U.Problems << Err;
        return;
    }
    for (const TSlotRow &Row : Rows) {
        QString Base;
        bool Custom = false;
        // Base comes back as a path without its extension, and Custom tells whether to mark the
        // caption. For a slot without a name the last part of Base serves as the name.
        AdSource(Row.Name, Row.Idx, Base, Custom);
        TReportPicture P;
        P.Caption = QStringLiteral("Ad ") + TwoDigits(Row.Idx);
        P.Detail = (Row.Name.isEmpty() ? QFileInfo(Base).fileName() : Row.Name) +
                   (Custom ? QStringLiteral(" (custom)") : QString());
        P.File = Base + QStringLiteral(".PNG");
        if (!QFileInfo(P.File).isFile())
            P.Missing << P.File;
        U.Missing << P.Missing;
        U.Ads << P;
    }
    // Whole-number division drops the remainder: a stored 200 gives 5 seconds, and so does 239.
    const int Seconds = SU4.SU_AD_TO / 40;
    // The text is set even for a car without advertisements, and it alone is enough to make the
    // writer print the section. When ads1.abs cannot be read the function has returned before
    // this, so the text stays empty.
    U.AdTiming =
        FlagBit(SU4, &TSetUp4::SU_Flag1, SetupBits::TimedAds)
            ? QStringLiteral("Timed: each advertisement shows for %1 seconds.").arg(Seconds)
            : QStringLiteral("The advertisements follow the stop (%1 seconds per advertisement "
                             "when timed).")
                  .arg(Seconds);
}

// Sets HasLogo whether or not a picture is found. The writer also takes that flag as the sign that
// this kind of unit should have a location message.
void CollectLogoAndMessage(TReportUnit &U, const QString &Folder) {
    U.HasLogo = true;
    U.Logo.Caption = QStringLiteral("Logo");
    const QString Own = Folder + QStringLiteral("/I001.PNG");
    const QString Template = CustomDir + QStringLiteral("/SITE/I001.PNG");
    // The car's own logo wins. Without it the shared one is shown, and only the shared one is ever
    // listed as missing, since a car need not have its own.
    if (QFileInfo(Own).isFile()) {
        U.Logo.File = Own;
        U.Logo.Detail = QStringLiteral("the car's own logo");
    } else {
        U.Logo.File = Template;
        U.Logo.Detail = QStringLiteral("the standard logo");
        if (!QFileInfo(Template).isFile())
            U.Logo.Missing << Template;
    }
    U.Missing << U.Logo.Missing;

    const QFileInfo Message(Folder + QLatin1Char('/') + LocationFileName);
    if (Message.isFile()) {
        // 16 kHz, 16-bit mono: 32000 bytes a second after the 44-byte header.
        const double Seconds = double(std::max<qint64>(0, Message.size() - 44)) / 32000.0;
        // A file of 160044 bytes reads "156 KB, about 5.0 seconds": 160000 / 32000. A file shorter
        // than the header gives 0.0, because the size is held at zero or more before dividing.
        U.Messages << QStringLiteral("%1: location message, %2, about %3 seconds")
                          .arg(LocationFileName, FileSizeText(Message.size()))
                          .arg(Seconds, 0, 'f', 1);
    } else {
        U.Missing << Message.filePath();
    }
}

// Adds exactly one unit to G, whether or not the car can be read, so every car of the site table
// has its page.
void CollectCar(TReportGroup &G, TSiteReport &Report, const QString &Site, int Group, int Car,
                const QList<QVariantList> &PIList) {
    TReportUnit U;
    const QString Folder = CarFolder(Site, Group, Car);
    U.Title = QStringLiteral("Car %1 - %2").arg(Car).arg(CarDescription(Car).simplified());
    U.Subtitle = Folder;
    // Counted before anything is read, so the cover's number of cars includes those whose records
    // are damaged.
    ++Report.Cars;
    TIDRec IDR;
    TSetUp4 SU4;
    QString Problem;
    // Everything further down depends on these two records. Without them the unit keeps its title,
    // folder and problem, and since HasLogo and HasCardHistory are still false the writer leaves
    // those sections out.
    if (!ReadReportRecords(Folder, IDR, SU4, Problem)) {
        U.Problems << Problem;
        G.Units << U;
        return;
    }
    // The cover shows the controller of the first car whose records could be read; later cars do
    // not change it.
    if (Report.Controller.isEmpty())
        Report.Controller = ControllerName(SU4.Controller);
    // This call also fills the cover's address and dealer, so the order of the cars decides which
    // unit supplies them.
    U.Identity = UnitIdentity(
        Report, LanternModelInfo(ModelIndexOfHardware(SU4.HardwareVer)).ShortName, IDR, SU4);
    U.Identity << TReportField{QStringLiteral("Controller"), ControllerName(SU4.Controller)};
    U.Summary = {{QStringLiteral("Parameter Group A"), DisplayParameterA(SU4)},
                 {QStringLiteral("Parameter Group B"), DisplayParameterB(SU4)},
                 {QStringLiteral("Parameter Group C"), DisplayParameterC(SU4, Car)},
                 {QStringLiteral("Parameter Group D"), DisplayParameterD(SU4)}};
    U.Settings = LanternSettings(SU4, Car);
    // The shapes and the background colour come from the car's own records, so the thumbnails take
    // the proportions set for that car, not the defaults in TReportUnit.
    const TCardContext C = CardContextOf(SU4, Folder);
    const TPictureSizes Sizes = C.Sizes();
    U.StopAspect = Sizes.PI;
    U.AdAspect = Sizes.Ad;
    U.LogoAspect = Sizes.Logo;
    U.Glow = C.BColor;
    CollectStops(U, Folder, PIList);
    CollectAds(U, Folder, SU4);
    CollectLogoAndMessage(U, Folder);
    // Lets the writer print the section for an empty list too, so that a car with no card written
    // says so.
    U.HasCardHistory = true;
    QString Err;
    if (!ReadCardHistory(Folder, U.Cards, Err))
        U.Problems << Err;
    // Has to follow all the collecting steps, because stops with the same code each list the same
    // files.
    U.Missing.removeDuplicates();
    G.Units << U;
}

} // namespace

// Finds the site in the list, then folds its car table, one row per car, into sorted groups. A
// true result with Found false means that the list is absent or does not name the site; only
// unreadable or unsuitable data gives false.
bool ReadSiteGroups(const QString &Root, const QString &ListFile, const QString &Site,
                    QString &Stored, QList<TGroupInfo> &Groups, bool &Found, QString &ErrStr) {
    Found = false;
    Groups.clear();
    const QString List = Root + QLatin1Char('/') + ListFile;
    if (!QFileInfo(List).isFile())
        return true;
    TTableDump Sites;
    if (!ReadReportTable(List, Sites, ErrStr))
        return false;
    const int Name = Column(Sites, "NAME");
    for (const QVariantList &R : Sites.Rows)
        if (Name >= 0 && R.value(Name).toString().compare(Site, Qt::CaseInsensitive) == 0) {
            // The listed spelling is kept, not the caller's. The comparison ignores case, but the
            // folder path below is built from this text, and folder names can be case-sensitive.
            Stored = R.value(Name).toString();
            Found = true;
            break;
        }
    if (!Found)
        return true;
    // The name is about to become a folder in a path, so one that is not valid stops the read
    // here.
    if (!IsValidSiteName(Stored)) {
        ErrStr = QStringLiteral("The site name \"%1\" is not valid.").arg(Stored);
        return false;
    }
    const QString Table = Root + QLatin1Char('/') + Stored + QStringLiteral("/site1.abs");
    if (!QFileInfo(Table).isFile())
        return true; // a site without groups yet
    TTableDump Cars;
    if (!ReadReportTable(Table, Cars, ErrStr))
        return false;
    const int Grp = Column(Cars, "GRP"), GrpName = Column(Cars, "GRPNAME"),
              Car = Column(Cars, "CAR");
    if (Grp < 0 || GrpName < 0 || Car < 0) {
        ErrStr = QStringLiteral("The table %1 is not a site table.").arg(Table);
        return false;
    }
    for (const QVariantList &R : Cars.Rows) {
        const int G = R.value(Grp).toInt();
        // Rows of a group need not stand together in the table; each row looks for its group among
        // those found so far.
        auto It = std::find_if(Groups.begin(), Groups.end(),
                               [G](const TGroupInfo &I) { return I.Group == G; });
        // A new group takes its name from the first row that mentions it. The iterator is fetched
        // again because appending can move the list's memory and leave the old one dangling.
        if (It == Groups.end()) {
            Groups << TGroupInfo{G, R.value(GrpName).toString(), {}};
            It = Groups.end() - 1;
        }
        const int C = R.value(Car).toInt();
        // A car listed twice in a group is kept once, so it gets one page and one count.
        if (!It->Cars.contains(C))
            It->Cars << C;
    }
    // Groups and cars are put in number order, which becomes the page order of the report whatever
    // order the table has.
    std::sort(Groups.begin(), Groups.end(),
              [](const TGroupInfo &A, const TGroupInfo &B) { return A.Group < B.Group; });
    for (TGroupInfo &G : Groups)
        std::sort(G.Cars.begin(), G.Cars.end());
    return true;
}

QList<TReportField> UnitIdentity(TSiteReport &Report, const QString &Model, const TIDRec &IDR,
                                 const TSetUp4 &SU4) {
    // The cover takes the address and dealer of the first unit that has them.
    if (Report.Address.isEmpty())
        Report.Address = IDR.GetCity();
    // Address and dealer are filled separately, so they may come from two different units when the
    // first one has only one of them.
    if (Report.Dealer.isEmpty())
        Report.Dealer = IDR.GetDealer();
    // The order here is the order of the printed rows. The firmware number is stored times 100, so
    // 214 prints as "2.14".
    return {
        {QStringLiteral("Model"), Model},
        // A car never read from a unit has no firmware version yet: "N/A", as the windows show it.
        {QStringLiteral("Firmware version"),
         SU4.FirmwareVer == 0 ? QStringLiteral("N/A")
                              : QString::number(SU4.FirmwareVer / 100.0, 'f', 2)},
        {QStringLiteral("Serial"), UnpackSN(SU4.SN).trimmed()},
        {QStringLiteral("Site name on the unit"), IDR.GetCar()},
        {QStringLiteral("Address"), IDR.GetCity()},
        {QStringLiteral("Dealer"), IDR.GetDealer()},
        {QStringLiteral("State elevator ID"), IDR.GetID()},
    };
}

// ID.DAT is read first and a failure ends the function, so Problem names one file even when both
// are bad, and SU4 is then left as the caller passed it.
bool ReadReportRecords(const QString &Folder, TIDRec &IDR, TSetUp4 &SU4, QString &Problem) {
    QFile Id(Folder + QStringLiteral("/ID.DAT")), Cfg(Folder + QStringLiteral("/SETUP.CFG"));
    if (!Id.open(QIODevice::ReadOnly) || !IDR.FromBytes(Id.readAll())) {
        Problem = Id.fileName() + QStringLiteral(" is missing or damaged");
        return false;
    }
    if (!Cfg.open(QIODevice::ReadOnly) || !SU4.FromBytes(Cfg.readAll())) {
        Problem = Cfg.fileName() + QStringLiteral(" is missing or damaged");
        return false;
    }
    return true;
}

// Each row comes out as code, then name, which is the layout ReportPICode relies on. A missing
// file, or one without the two columns, gives an empty list and true; named stops are then marked
// as not in the PI list.
bool ReadPIList(QList<QVariantList> &Rows, QString &ErrStr) {
    Rows.clear();
    const QString File = DataDir + QStringLiteral("/pilist1.abs");
    if (!QFileInfo(File).isFile())
        return true;
    TTableDump T;
    if (!ReadReportTable(File, T, ErrStr))
        return false;
    const int PI = Column(T, "PI"), Name = Column(T, "NAME");
    if (PI < 0 || Name < 0)
        return true;
    for (const QVariantList &R : T.Rows)
        Rows << QVariantList{R.value(PI).toString().trimmed(), R.value(Name).toString().trimmed()};
    // Sorted by code as text without regard to case, so "10" stands before "9". This order decides
    // which entry ReportPICode takes when several names fit.
    std::stable_sort(Rows.begin(), Rows.end(), [](const QVariantList &A, const QVariantList &B) {
        return A[0].toString().compare(B[0].toString(), Qt::CaseInsensitive) < 0;
    });
    return true;
}

// The whole list is searched for an exact name before any beginning is tried. With "Lobby East"
// listed ahead of "Lobby", the name "Lobby" therefore still gets its own code. Code is left alone
// when nothing fits.
bool ReportPICode(const QList<QVariantList> &PIList, const QString &Name, QString &Code) {
    for (const QVariantList &R : PIList)
        if (R[1].toString().compare(Name, Qt::CaseInsensitive) == 0) {
            Code = R[0].toString();
            return true;
        }
    for (const QVariantList &R : PIList)
        if (R[1].toString().startsWith(Name, Qt::CaseInsensitive)) {
            Code = R[0].toString();
            return true;
        }
    return false;
}

QList<TReportSetting> LanternSettings(const TSetUp4 &S, int Car) {
    // Looks a numeric parameter up by its field name in the WordParams table and prints it through
    // ParamValue. A name that is not in the table gives an empty value, so the texts used below
    // must match that table's exactly.
    const auto Value = [&S](const char *Field) {
        for (const TWordParam &P : WordParams())
            if (qstrcmp(P.Field, Field) == 0)
                return QString::number(ParamValue(P, S));
        return QString();
    };
    const auto Bit = [&S](uint16_t TSetUp4::*Word, int Number) { return FlagBit(S, Word, Number); };
    // The position in the list is the stored number. A dial type beyond the last entry is printed
    // as the bare number.
    const QStringList DialTypes{QStringLiteral("0 - Dial then Flash LED"),
                                QStringLiteral("1 - Dial, 1st Msg, Flash LED after *"),
                                QStringLiteral("2 - Don't Dial, Flash LED"),
                                QStringLiteral("3 - Dial, Flash LED, play Loc Msg @ 30 Sec")};
    const QStringList VoiceOptions{
        QStringLiteral("0 - No Google Voice Options"),
        QStringLiteral("1 - Bad Battery & Load Test Allowed"),
        QStringLiteral("2 - Fire Service Allowed"),
        QStringLiteral("3 - Bad Battery/Load Test/Fire Service Allowed")};
    const bool VoiceOn = Bit(&TSetUp4::SU_Flag1, SetupBits::VoiceMailOn);
    // Two flags from different words form a number from 0 to 3: voice mail adds 1 and fire service
    // adds 2, so both together select entry 3.
    const int VoiceOption =
        (VoiceOn ? 1 : 0) + (Bit(&TSetUp4::SU_Flag2, SetupBits::VoiceMailFire) ? 2 : 0);
    const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C"),
                  D = QStringLiteral("D"), G = QStringLiteral("General");
    // Takes the four words by reference to an array, so a phone field of another length does not
    // compile. An empty number prints as "(none)".
    const auto Phone = [](const uint16_t(&Words)[4]) {
        const QString Number = UnpackCode(Words);
        return Number.isEmpty() ? QStringLiteral("(none)") : Number;
    };
    // The order here is the order of the table on the page. The alarm and fault rows say Yes only
    // while voice mail itself is on, whatever their own bits hold. The load test date keeps the
    // month in the low byte and the year in the high one: 0x1907 prints as month 07, year 25.
    return {
        {A, QStringLiteral("Number of 1st Msg Cycles"), Value("SU_Ann_Loops")},
        {A, QStringLiteral("Number of Dial Loops"), Value("SU_DLoops")},
        {A, QStringLiteral("Call Time Out in 0.1 Minutes"), Value("SU_TimeOut")},
        CheckSetting(A, QStringLiteral("Dial Method Unchecked=Pulse Checked=Tone"),
                     Bit(&TSetUp4::SU_Flag1, 8)),
        CheckSetting(A, QStringLiteral("Elevator hears 1st Message Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 3)),
        {A, QStringLiteral("Dial Type"),
         DialTypes.value(S.SU_P_DType, QString::number(S.SU_P_DType))},
        CheckSetting(A, QStringLiteral("Mute SP on Answer Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 7)),
        CheckSetting(A, QStringLiteral("Mute Dial Tone Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 5)),
        CheckSetting(A, QStringLiteral("Daily Line Test Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 4)),
        {B, QStringLiteral("Ring Delay"), Value("RingDelay")},
        {B, QStringLiteral("Touch Tone Length"), Value("SU_TT_ON")},
        CheckSetting(B, QStringLiteral("Pulse Dial Speed Unchecked=10pps Checked=20pps"),
                     Bit(&TSetUp4::SU_Flag1, 9)),
        CheckSetting(B, QStringLiteral("Phone Button Disconnect Disable Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 6)),
        {B, QStringLiteral("Phone Mic Volume"), Value("Mic_Vol")},
        {B, QStringLiteral("Speaker Master Volume"), Value("Speaker_Vol")},
        {B, QStringLiteral("ELU Level"), Value("ELU_Duty")},
        CheckSetting(B, QStringLiteral("Screen Saver Active Unchecked=No Checked=Yes"),
                     Bit(&TSetUp4::SU_Flag1, 11)),
        {B, QStringLiteral("System Prompts Level"), Value("SU_SyPrVol")},
        {B, QStringLiteral("PI Volume"), Value("PIVol")},
        {C, QStringLiteral("Google Voice Options"), VoiceOptions.value(VoiceOption)},
        {C, QStringLiteral("Google Voice Alarms"),
         YesNo(VoiceOn && Bit(&TSetUp4::SU_Flag1, SetupBits::VoiceMailAlarm))},
        {C, QStringLiteral("Google Voice Faults"),
         YesNo(VoiceOn && Bit(&TSetUp4::SU_Flag1, SetupBits::VoiceMailFault))},
        {C, QStringLiteral("Load Test Due Date"),
         QStringLiteral("month %1, year %2")
             .arg(Digits2(S.LT_DueDate & 0xFF), Digits2(S.LT_DueDate >> 8))},
        CheckSetting(C, QStringLiteral("CPC Control Unchecked=Detect Checked=Ignore"),
                     Bit(&TSetUp4::SU_Flag2, 0)),
        {C, QStringLiteral("Car number"), QString::number(Car)},
        {D, QStringLiteral("Sensitivity to Audio"), Value("Sensitivity")},
        {D, QStringLiteral("Touch Tone Min Detect Time (25.6mS x #)"), Value("Min_Dig_Time")},
        {D, QStringLiteral("Extension Waiting Message Vol"), Value("SU_XWaitingVol")},
        {D, QStringLiteral("Tone Vol for Transfers"), Value("SU_TTVol")},
        {D, QStringLiteral("Tone Vol for Dialing"), Value("SU_TT_VOL")},
        {D, QStringLiteral("Touch Tone Detection Sensitivity"), Value("TTIn_Scale")},
        {G, QStringLiteral("Phone number 1"), Phone(S.SU_PhoneNo1)},
        {G, QStringLiteral("Phone number 2"), Phone(S.SU_PhoneNo2)},
        {G, QStringLiteral("Phone number 3"), Phone(S.SU_PhoneNo3)},
        {G, QStringLiteral("Phone number 4 (Google Voice)"), Phone(S.SU_PhoneNo4)},
        {G, QStringLiteral("Extension number"), QString::number(S.SU_ExNo)},
        {G, QStringLiteral("Controller"), ControllerName(S.Controller)},
        {G, QStringLiteral("Background glow colour"), GlowColour(S.BackColorIdx).Name},
        {G, QStringLiteral("Advertisements"), QString::number(S.SU_AD_MAX)},
        {G, QStringLiteral("Seconds per advertisement"), Value("SU_AD_TO")},
        {G, QStringLiteral("Advertisements are timed"),
         YesNo(Bit(&TSetUp4::SU_Flag1, SetupBits::TimedAds))},
        {G, QStringLiteral("Show the clock"), YesNo(Bit(&TSetUp4::SU_Flag1, SetupBits::ShowClock))},
        {G, QStringLiteral("ELU active on bell activation"),
         YesNo(Bit(&TSetUp4::SU_Flag1, SetupBits::ELUOnBell))},
        {G, QStringLiteral("Show doors open"),
         YesNo(Bit(&TSetUp4::AltFlags, SetupBits::DoorsOpen))},
        {G, QStringLiteral("Use the 10-inch display"),
         YesNo(Bit(&TSetUp4::AltFlags, SetupBits::Use10Inch))},
        // Access codes open the unit's setup: the report is handed on, so they stay out of it.
        {G, QStringLiteral("SETUP - Access Code"), QStringLiteral("set (not shown)")},
        {G, QStringLiteral("USB Access Code"), QStringLiteral("set (not shown)")},
    };
}

// A site that is not listed gives true with Found false, so that CollectSiteReport can still ask
// the other sections for it.
bool CollectLanternSite(const QString &Site, TSiteReport &Report, bool &Found, QString &ErrStr) {
    QString Stored;
    QList<TGroupInfo> Groups;
    if (!ReadSiteGroups(SitesDir, QStringLiteral("sites1.abs"), Site, Stored, Groups, Found,
                        ErrStr))
        return false;
    if (!Found)
        return true;
    // Replaces the name as the user typed it with the name as the site list spells it.
    Report.Site = Stored;
    // Read once and shared by every car. A failure here ends the report, unlike trouble with a
    // single car's own tables.
    QList<QVariantList> PIList;
    if (!ReadPIList(PIList, ErrStr))
        return false;
    for (const TGroupInfo &Info : Groups) {
        TReportGroup G;
        G.Title = QStringLiteral("Group %1 - %2").arg(Info.Group).arg(Info.Name);
        for (int Car : Info.Cars)
            CollectCar(G, Report, Stored, Info.Group, Car, PIList);
        Report.Groups << G;
    }
    return true;
}

// Adding a name that is already there replaces its function in place, so repeated registration
// does not print the groups twice and the order of the sections stays as it was.
void AddSiteReportSection(const QString &Name, TSiteReportSection Section) {
    for (TSection &S : Sections())
        if (S.Name == Name) {
            S.Collect = std::move(Section);
            return;
        }
    Sections() << TSection{Name, std::move(Section)};
}

bool CollectSiteReport(const QString &Site, TSiteReport &Report, QString &ErrStr) {
    // Starts from an empty report, so one object can be used for several sites. After a failure it
    // may hold whatever was collected up to then.
    Report = TSiteReport();
    Report.Site = Site;
    Report.Date = QDateTime::currentDateTime();
    Report.Version = ProgramVersion;
    bool Found = false;
    if (!CollectLanternSite(Site, Report, Found, ErrStr))
        return false;
    // One line of products that knows the site is enough; a site may have refuge groups and no
    // lantern cars, or the reverse.
    bool Any = Found;
    for (const TSection &S : Sections()) {
        // Cleared before each section, so a section that leaves Found alone does not inherit the
        // answer of the one before it.
        Found = false;
        if (!S.Collect(Site, Report, Found, ErrStr))
            return false;
        Any = Any || Found;
    }
    if (!Any) {
        ErrStr = QStringLiteral("The site \"%1\" does not exist!").arg(Site);
        return false;
    }
    return true;
}

bool WriteSiteReport(const QString &Site, const QString &File, QString &ErrStr,
                     TReportLayout *Layout) {
    TSiteReport Report;
    // The file is not touched unless collecting succeeded, because the second call is skipped when
    // the first one fails.
    return CollectSiteReport(Site, Report, ErrStr) && WriteReportPdf(Report, File, ErrStr, Layout);
}

QString SiteReportFileName(const QString &Site) {
    return Site + QStringLiteral(" report.pdf");
}
