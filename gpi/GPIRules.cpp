// Editing rules of the graphical PI window: stop symbols, previews, options, sleep and the
// address library.
#include "gpi/GPIRules.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/GPICard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace GPIRules {
namespace {

// Pads to at least two digits: 5 gives "05", while 123 stays "123".
QString TwoDigits(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

// "7" and "07" both give 7. "0" and "51" give -1, and StopCode then looks the name up among the
// extra symbols.
int NumberedSymbol(const QString &Name) {
    if (!IsInteger(Name))
        return -1;
    const int Value = Name.toInt();
    return Value >= 1 && Value <= 50 ? Value : -1;
}

// The extra symbol number k of a PI-list name ("X05" gives 5), or -1.
int ExtraOfName(const QString &Name, const TPISymbols &Symbols) {
    // The first entry with this name decides. If its PI is not an extra symbol the answer is -1,
    // and later entries are not tried.
    for (const TPISymbol &S : Symbols) {
        if (S.Name.compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        if (S.PI.size() == 3 && S.PI.at(0).toUpper() == QLatin1Char('X') && IsInteger(S.PI.mid(1)))
            return S.PI.mid(1).toInt();
        return -1;
    }
    return -1;
}

QString PicturesFolder(bool Horizontal) {
    return Horizontal ? GPIPIsH : GPIPIsV;
}

// Letter M, direction 1 and digits "05" look for "M105.PNG" in any letter case. The result is
// empty when the folder has no such picture.
QString SymbolFile(bool Horizontal, QChar Letter, int Direction, const QString &Digits) {
    const QString Name = Letter + QString::number(Direction) + Digits + QStringLiteral(".PNG");
    const QString Found = FindEntryNoCase(PicturesFolder(Horizontal), Name);
    return Found;
}

bool SameFolder(const QString &A, const QString &B) {
    const QString CA = QFileInfo(A).canonicalFilePath(), CB = QFileInfo(B).canonicalFilePath();
    // The canonical path of a folder that does not exist is empty, so two missing folders do not
    // count as the same one.
    return !CA.isEmpty() && CA == CB;
}

bool Inside(const QString &Folder, const QString &Parent) {
    const QString C = QFileInfo(Folder).canonicalFilePath();
    const QString P = QFileInfo(Parent).canonicalFilePath();
    // The added slash keeps "/a/bc" from counting as inside "/a/b". A folder counts as inside
    // itself.
    return !C.isEmpty() && !P.isEmpty() && (C == P || C.startsWith(P + QLatin1Char('/')));
}

} // namespace

bool IsBlankName(const QString &Name) {
    return Name == BlankName || Name.compare(QStringLiteral("BLANK"), Qt::CaseInsensitive) == 0;
}

TPISymbols PISymbols(TDM &Data) {
    TPISymbols Symbols;
    QString ErrStr;
    // The list is loaded on first use. When that fails the caller gets an empty list and no
    // message.
    if (!Data.PIList1.Active() && !Data.LoadPIList(ErrStr))
        return Symbols;
    TTable &List = Data.PIList1;
    // The loop moves the table's own current row, so the row is remembered here and restored below
    // for whoever else uses the table.
    const int Keep = List.RecNo();
    for (List.First(); !List.Eof(); List.Next())
        Symbols.append(
            {List.AsString(QStringLiteral("PI")), List.AsString(QStringLiteral("NAME"))});
    if (Keep >= 0)
        List.MoveTo(Keep);
    return Symbols;
}

QString NameForChoice(int Index, const QString &ItemText, int Stop) {
    if (Index == 0)
        return BlankName;
    // An empty name stands for the stop's own number: at stop 7 the choice "07" is stored as
    // empty, while "08" is stored as it is.
    if (ItemText == TwoDigits(Stop))
        return {};
    return ItemText;
}

// The own-number test must come before the index ranges. At stop 7 the item "07" gives 0, whereas
// item 8 with the text "08" gives 8. Item 51, the first after the numbers, gives 101, which is
// CodeExtraBase + 1.
uint16_t CodeForChoice(int Index, const QString &ItemText, int Stop) {
    int Code = 0;
    if (Index == 0)
        Code = GPI::CodeBlank;
    else if (ItemText == TwoDigits(Stop))
        Code = GPI::CodeOwnNumber;
    else if (Index >= 1 && Index <= 50)
        Code = Index;
    else if (Index >= 51)
        Code = Index + 50;
    return Code >= 0 && Code <= 65535 ? uint16_t(Code) : 0;
}

uint16_t StopCode(const QString &Name, int Stop, const TPISymbols &Symbols) {
    (void)Stop;
    if (Name.isEmpty())
        return GPI::CodeOwnNumber;
    if (IsBlankName(Name))
        return GPI::CodeBlank;
    const int Number = NumberedSymbol(Name);
    if (Number > 0)
        return uint16_t(Number);
    // A name listed as "X05" gives 105. A name that is neither a number nor a listed extra symbol
    // falls back to the stop's own number.
    const int Extra = ExtraOfName(Name, Symbols);
    if (Extra >= 1 && Extra <= 155)
        return uint16_t(GPI::CodeExtraBase + Extra);
    return GPI::CodeOwnNumber;
}

bool NameForCode(uint16_t Code, int ExtraSymbols, const TPISymbols &Symbols, QString &Name) {
    if (Code == GPI::CodeOwnNumber) {
        Name.clear();
    } else if (Code >= 1 && Code <= 50) {
        Name = TwoDigits(Code);
    } else if (Code >= 51 && Code < ExtraSymbols + 101) {
        // Code 105 looks for "X05" in the list. When no entry has it the name stays empty, yet the
        // result is still true.
        Name.clear();
        const QString PI = QLatin1Char('X') + TwoDigits(Code - GPI::CodeExtraBase);
        for (const TPISymbol &S : Symbols)
            if (S.PI.compare(PI, Qt::CaseInsensitive) == 0)
                Name = S.Name;
    } else if (Code == GPI::CodeBlank) {
        Name = BlankName;
    } else {
        // Name keeps its earlier value here, so a caller must look at the result before using it.
        return false;
    }
    return true;
}

int ChoiceIndex(const QString &Name, int Stop, const TPISymbols &Symbols) {
    if (IsBlankName(Name))
        return 0;
    // An empty name means the own number, so stop 7 looks for an entry named "07".
    const QString Wanted = Name.isEmpty() ? TwoDigits(Stop) : Name;
    for (int I = 0; I < Symbols.size(); ++I)
        if (Symbols[I].Name.compare(Wanted, Qt::CaseInsensitive) == 0)
            return I;
    // A name that is no longer in the list falls back to the entry whose PI is the stop's own
    // number; -1 is left for a list that has neither.
    for (int I = 0; I < Symbols.size(); ++I)
        if (Symbols[I].PI == TwoDigits(Stop))
            return I;
    return -1;
}

QString PreviewFile(const QString &Name, int Stop, int Direction, bool Horizontal,
                    const TPISymbols &Symbols, bool &NameCleared) {
    NameCleared = false;
    // Row 0 of the stop table holds the background name, not a symbol, so it has no preview.
    if (Stop == 0 || IsBlankName(Name))
        return {};
    const int D = qBound(0, Direction, 2);
    const QString Own = TwoDigits(Stop);
    QString File;
    if (Name.isEmpty()) {
        File = SymbolFile(Horizontal, QLatin1Char('M'), D, Own);
    } else if (IsInteger(Name)) {
        File = SymbolFile(Horizontal, QLatin1Char('M'), D, TwoDigits(Name.toInt()));
    } else {
        bool Found = false;
        for (const TPISymbol &S : Symbols) {
            // The picture needs a letter and two digits from PI, so shorter entries are passed
            // over.
            if (S.Name.compare(Name, Qt::CaseInsensitive) != 0 || S.PI.size() < 3)
                continue;
            Found = true;
            File = SymbolFile(Horizontal, S.PI.at(0), D, S.PI.mid(1, 2));
            break;
        }
        // Only reports that the name is not in the list; clearing it is left to the caller. The
        // stop's own number is then shown through the fallback below.
        NameCleared = !Found;
    }
    // Also reached when the symbol is known but its picture is missing, and NameCleared stays
    // false in that case.
    if (File.isEmpty())
        File = SymbolFile(Horizontal, QLatin1Char('M'), D, Own);
    return File;
}

QString NormalBackgroundName(const QString &Stored) {
    const QString Name = Stored.trimmed();
    // Empty and "0" both give "00", and "7" gives "07". From "29" on a number is kept as it was
    // stored, apart from the trimmed blanks.
    if (Name.isEmpty() || (IsInteger(Name) && Name.toInt() >= 0 && Name.toInt() < 29))
        return TwoDigits(Name.isEmpty() ? 0 : Name.toInt());
    return Name;
}

QString BackgroundInUse(const QString &Stored, bool Horizontal) {
    const QString Name = NormalBackgroundName(Stored);
    const QString Folder = Horizontal ? GPIAdsH : GPIAdsV;
    // The name becomes part of a file name, so it is checked before the folder is searched. The
    // fallback "00" is returned without looking for its picture.
    if (!IsValidFileName(Name) || FindEntryNoCase(Folder, Name + QStringLiteral(".PNG")).isEmpty())
        return QStringLiteral("00");
    return Name;
}

QString BackgroundPicture(const QString &Name, bool Horizontal) {
    const QString Folder = Horizontal ? GPIAdsH : GPIAdsV;
    return FindEntryNoCase(Folder, Name + QStringLiteral(".PNG"));
}

const QList<TOptionBit> &OptionBits() {
    // A mask alone does not identify an option: DDOMsg and PIOnFS both have 0x0001, and the third
    // value differs between them.
    static const QList<TOptionBit> Bits{
        {"TravelArrows", GPI::TravelArrows, false},
        {"ShowLanding", GPI::ShowLanding, false},
        {"PIOnFS", GPI::PIOnFireService, false},
        {"PIOnOOS", GPI::PIOnOutOfService, false},
        {"PIOnHS", GPI::PIOnHospitalService, false},
        {"PIOnIS", GPI::PIOnIndependentService, false},
        {"DDOMsg", 0x0001, true},
        {"CB_PC", GPI::PassingChime, false},
    };
    return Bits;
}

void SetBit(uint16_t &Word, uint16_t Mask, bool On) {
    // The operators work on int, hence the casts back to 16 bits.
    Word = On ? uint16_t(Word | Mask) : uint16_t(Word & ~Mask);
}

bool ApplyFireService(TGPISetup4 &Setup, bool IgnoreSystemScreens, bool KeepDisplay) {
    SetBit(Setup.SU_Flags1, GPI::IgnoreSystemScreens, IgnoreSystemScreens);
    // Ignoring the system screens forces the display to be kept, whatever KeepDisplay says. The
    // value returned is the one stored, so a caller can show the forced state.
    const bool Keep = IgnoreSystemScreens || KeepDisplay;
    SetBit(Setup.SU_Flags1, GPI::KeepDisplayOnFire, Keep);
    return Keep;
}

void SetModel(TGPISetup4 &Setup, bool KP73) {
    // Both bits are written together so that exactly one of them is set afterwards.
    SetBit(Setup.SU_Flags1, GPI::ModelKP73, KP73);
    SetBit(Setup.SU_Flags1, GPI::ModelZR35, !KP73);
}

void SetInstalledLocation(TGPISetup4 &Setup, int Index) {
    // A negative index, as a list without a selection gives, becomes 0, the car PI. The mask keeps
    // the low ten bits.
    Setup.StopFloor = uint16_t(qMax(0, Index) & 0x3FF);
}

QString InstalledLocationText(int Index) {
    return Index == 0 ? QStringLiteral("Car PI")
                      : QStringLiteral("Hall PI ") + QString::number(Index);
}

TSleepMode SleepMode(const TGPISetup4 &Setup) {
    // Tested first because SetSleepMode leaves the SleepClock bit alone when it disables sleep, so
    // both bits can be set at once.
    if (Setup.SU_Flags1 & GPI::SleepDisabled)
        return TSleepMode::Disabled;
    return Setup.SU_Flags1 & GPI::SleepClock ? TSleepMode::Clock : TSleepMode::Enabled;
}

void SetSleepMode(TGPISetup4 &Setup, TSleepMode Mode) {
    switch (Mode) {
    case TSleepMode::Disabled:
        SetBit(Setup.SU_Flags1, GPI::SleepDisabled, true);
        Setup.Timeout = 0;
        break;
    case TSleepMode::Enabled:
        SetBit(Setup.SU_Flags1, GPI::SleepDisabled, false);
        SetBit(Setup.SU_Flags1, GPI::SleepClock, false);
        break;
    case TSleepMode::Clock:
        SetBit(Setup.SU_Flags1, GPI::SleepDisabled, false);
        SetBit(Setup.SU_Flags1, GPI::SleepClock, true);
        break;
    }
    // Runs after the bits are changed, since it reads the mode from them. Going from Disabled to
    // Enabled finds a time-out of 0 and replaces it with DefaultTimeout.
    NormaliseSleep(Setup);
}

void NormaliseSleep(TGPISetup4 &Setup) {
    // A time-out of 0 belongs to the disabled mode alone; in the other two modes it is raised to
    // the default, and larger values are cut to MaxTimeout.
    if (SleepMode(Setup) == TSleepMode::Disabled)
        Setup.Timeout = 0;
    else if (Setup.Timeout == 0)
        Setup.Timeout = DefaultTimeout;
    else if (Setup.Timeout > MaxTimeout)
        Setup.Timeout = MaxTimeout;
}

void SetDayTime(TGPISetup4 &Setup, int Day, bool Start, int Hour, int Minute) {
    const bool AllDays = Setup.SU_Flags1 & GPI::AllDaysMonday;
    // With AllDaysMonday set, Day is ignored and all seven days get the time, which keeps them
    // equal. Otherwise one day is written, and a Day of 9 is taken as 6.
    const int First = AllDays ? 0 : qBound(0, Day, 6), Last = AllDays ? 6 : First;
    for (int D = First; D <= Last; ++D) {
        (Start ? Setup.Start_Hour : Setup.End_Hour)[D] = uint16_t(qBound(0, Hour, 23));
        (Start ? Setup.Start_Minute : Setup.End_Minute)[D] = uint16_t(qBound(0, Minute, 59));
    }
}

void SetAllDaysMonday(TGPISetup4 &Setup, bool On) {
    SetBit(Setup.SU_Flags1, GPI::AllDaysMonday, On);
    if (!On)
        return;
    // Monday's times overwrite the other six days. Switching the option off later does not bring
    // the earlier times back.
    for (int D = 1; D < 7; ++D) {
        Setup.Start_Hour[D] = Setup.Start_Hour[0];
        Setup.Start_Minute[D] = Setup.Start_Minute[0];
        Setup.End_Hour[D] = Setup.End_Hour[0];
        Setup.End_Minute[D] = Setup.End_Minute[0];
    }
}

bool IsAddressChar(QChar C) {
    // The limit of 128 is needed because isLetterOrNumber also accepts letters such as "é".
    return (C.unicode() < 128 && C.isLetterOrNumber()) || C == QLatin1Char(' ') ||
           C == QLatin1Char('-') || C == QLatin1Char('_');
}

bool AddressFolderName(const QString &Address, int StopFloor, QString &Name, QString &ErrStr) {
    // "Main St" with StopFloor 3 gives "Main St - Hall PI 3". Name is set even when the address is
    // then refused.
    Name = Address + (StopFloor == 0 ? QStringLiteral(" - Car PI")
                                     : QStringLiteral(" - Hall PI ") + QString::number(StopFloor));
    // The length limit covers the address without its suffix. An address of blanks alone is
    // refused.
    bool Plain = !Address.trimmed().isEmpty() && Address.size() <= AddressLength;
    for (QChar C : Address)
        Plain = Plain && IsAddressChar(C);
    if (!Plain || !IsValidFileName(Name)) {
        ErrStr = QStringLiteral("The address \"") + Address +
                 QStringLiteral("\"\r\ncannot be used as a folder name!\r\nOnly letters, digits, "
                                "blanks, \"-\" and \"_\" are allowed.");
        return false;
    }
    return true;
}

TSaveAddress SaveAddress(const QString &Address, int StopFloor,
                         const std::function<bool(const QString &)> &Confirm, QString &Folder,
                         QString &ErrStr) {
    ErrStr.clear();
    QString Name;
    if (!AddressFolderName(Address, StopFloor, Name, ErrStr))
        return TSaveAddress::Failed;
    Folder = GPISitesDir + QLatin1Char('/') + Name;
    const bool Exists = QFileInfo(Folder).isDir();
    // Without a Confirm function an existing address is replaced without a question.
    if (Exists && Confirm &&
        !Confirm(QStringLiteral("Address \"") + Name + QStringLiteral("\" already Exists!\r\n") +
                 ReplaceQuestion))
        return TSaveAddress::Declined;
    // The copy is made beside the library folder and takes the old one's place only when whole.
    const QString Staging = GPISitesDir + QStringLiteral("/.") + Name + QStringLiteral(".part");
    // Leftovers of an interrupted save must go first: they would end up in the new copy, and
    // QFile::copy does not overwrite an existing file.
    QDir(Staging).removeRecursively();
    QDir().mkpath(Staging);
    bool Ok = true;
    // Takes the files of the folder itself, not its subfolders. After one failed copy the rest are
    // skipped.
    for (const QFileInfo &File : QDir(GPICurrentDir).entryInfoList(QDir::Files))
        Ok = Ok && QFile::copy(File.filePath(), Staging + QLatin1Char('/') + File.fileName());
    const QString Old = GPISitesDir + QStringLiteral("/.") + Name + QStringLiteral(".old");
    QDir(Old).removeRecursively();
    // The old folder is moved aside only after every file was copied, because the new one needs
    // its name.
    if (Ok && Exists)
        Ok = QDir().rename(Folder, Old);
    if (Ok && !QDir().rename(Staging, Folder)) {
        if (Exists)
            QDir().rename(Old, Folder);
        Ok = false;
    }
    QDir(Staging).removeRecursively();
    QDir(Old).removeRecursively();
    if (!Ok) {
        ErrStr = GPICard::SaveFailed;
        return TSaveAddress::Failed;
    }
    return TSaveAddress::Saved;
}

bool CheckAddressSource(const QString &Folder, QString &ErrStr) {
    ErrStr.clear();
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir()) {
        ErrStr = QStringLiteral("The folder\r\n") + Folder + QStringLiteral("\r\ndoes not exist!");
        return false;
    }
    // Loading with a copy replaces the contents of GPICurrentDir, so a source in there would be
    // replaced by its own load.
    if (SameFolder(Folder, GPICurrentDir) || Inside(Folder, GPICurrentDir)) {
        ErrStr = QStringLiteral("This is the working profile folder,\r\nnot a saved address!");
        return false;
    }
    // This test is needed before CheckProfileFiles, which lets missing files pass because they
    // lead to defaults. A saved address must have both files.
    if (FindEntryNoCase(Folder, GPI::SetupFile).isEmpty() ||
        FindEntryNoCase(Folder, GPI::CrossFile).isEmpty()) {
        ErrStr = QStringLiteral("The folder\r\n") + Folder +
                 QStringLiteral("\r\nholds no graphical PI profile!\r\nNothing was changed.");
        return false;
    }
    return GPI::CheckProfileFiles(Folder, ErrStr);
}

} // namespace GPIRules
