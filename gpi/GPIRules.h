#pragma once
// The editing rules of the graphical PI window, kept free of widgets so that the window, the plv
// tool and tests share them: the symbol code of a stop name, which picture a preview shows, the
// option bits each control owns, the sleep schedule, the background name in use, and the address
// library (folders in GPISitesDir holding a copy of a profile).
//
//   uint16_t Code = GPIRules::CodeForChoice(Index, ItemText, Stop); // the stop-symbol list
//   GPIRules::SetSleepMode(Records.GPISU, GPIRules::TSleepMode::Enabled);
//   QString File = GPIRules::PreviewFile(Name, Stop, Direction, Horizontal, Symbols, Cleared);
//   GPIRules::SaveAddress(Text, StopFloor, Confirm, Folder, ErrStr); // stop table closed first
#include "gpi/GPIRecords.h"

#include <QList>
#include <QString>
#include <functional>

class TDM;

namespace GPIRules {

// The one spelling of the blank symbol written by this program; "BLANK" is read as well.
inline const QString BlankName = QStringLiteral("00");
bool IsBlankName(const QString &Name);

// One row of the PI list: its code ("00", "01" ... "X05") and its name.
struct TPISymbol {
    QString PI, Name;
};
using TPISymbols = QList<TPISymbol>;
// The PI list in PI order (the stop-symbol list's items); empty when the list cannot be read.
TPISymbols PISymbols(TDM &Data);

// The stop name stored when item Index (text ItemText) of the stop-symbol list is chosen for
// Stop: "00" for the blank item, empty for the stop's own number, else the item's text.
QString NameForChoice(int Index, const QString &ItemText, int Stop);
// The cross-reference code of the same choice: 255 blank, 0 own number, 1-50 the numbered
// symbol, 100 + k the extra symbol k.
uint16_t CodeForChoice(int Index, const QString &ItemText, int Stop);
// The code of a stop name as stored in the stop table (empty, "BLANK"/"00", "01"-"50" or an
// extra symbol's name); a name no longer in the PI list gives 0 (the stop's own number).
uint16_t StopCode(const QString &Name, int Stop, const TPISymbols &Symbols);
// The stop name a code stands for (the stop table rebuilt from CROSS.DAT); false for a code
// that names nothing (the name is then kept).
bool NameForCode(uint16_t Code, int ExtraSymbols, const TPISymbols &Symbols, QString &Name);
// The item of the stop-symbol list that shows a stop's current name.
int ChoiceIndex(const QString &Name, int Stop, const TPISymbols &Symbols);

// The symbol overlay a preview shows for the stop row (Direction: 0 down, 1 up, 2 end of
// call), or empty when nothing is shown (background row, blank). NameCleared is set when the
// name is no longer in the PI list and must be cleared in the table.
QString PreviewFile(const QString &Name, int Stop, int Direction, bool Horizontal,
                    const TPISymbols &Symbols, bool &NameCleared);
// A stored background name as the card uses it: a standard number is written with two digits
// ("0" of a new profile, or an empty name, is the blank background "00").
QString NormalBackgroundName(const QString &Stored);
// The background the window shows: the normal name, or "00" when that has no source picture
// in GPIAdsH/GPIAdsV (the stop row is then corrected).
QString BackgroundInUse(const QString &Stored, bool Horizontal);
// The preview picture of a background name in use.
QString BackgroundPicture(const QString &Name, bool Horizontal);

// The check boxes of the options and the bit each owns (Flags2 bit 0 for DDOMsg).
struct TOptionBit {
    const char *Control;
    uint16_t Mask;
    bool InFlags2;
};
const QList<TOptionBit> &OptionBits();
void SetBit(uint16_t &Word, uint16_t Mask, bool On);

// "Ignore System Screens" checks and locks "Keep Display ENABLED during Fire Service".
// Returns whether the keep-display box is shown checked.
bool ApplyFireService(TGPISetup4 &Setup, bool IgnoreSystemScreens, bool KeepDisplay);
void SetModel(TGPISetup4 &Setup, bool KP73);
void SetInstalledLocation(TGPISetup4 &Setup, int Index);
QString InstalledLocationText(int Index);

// Sleep mode as the radio group "Sleep Mode" lists it.
enum class TSleepMode { Disabled = 0, Enabled = 1, Clock = 2 };
TSleepMode SleepMode(const TGPISetup4 &Setup);
// Sets the bits of the mode. Disabled writes a time-out of 0; Enabled and Clock Controlled
// never keep a time-out of 0 (the default 5 minutes comes back).
void SetSleepMode(TGPISetup4 &Setup, TSleepMode Mode);
constexpr uint16_t DefaultTimeout = 5, MaxTimeout = 999;
// The time-out the device gets: 0 only when sleep is disabled, else 1-999.
void NormaliseSleep(TGPISetup4 &Setup);
// Start (or end) time of a day (0 = Monday); with "All Days use Monday times" every day.
void SetDayTime(TGPISetup4 &Setup, int Day, bool Start, int Hour, int Minute);
// "All Days use Monday times": On copies Monday to the other days.
void SetAllDaysMonday(TGPISetup4 &Setup, bool On);

// Address library.
constexpr int AddressLength = 50;
bool IsAddressChar(QChar C);
// The folder name of an address: address + " - Car PI" or + " - Hall PI " + n. False with a
// message when the result is not a plain folder name (an address read from a card may hold
// anything).
bool AddressFolderName(const QString &Address, int StopFloor, QString &Name, QString &ErrStr);
inline const QString ReplaceQuestion = QStringLiteral("Do you wish To replace it?");
enum class TSaveAddress { Saved, Declined, Failed };
// Copies every file of GPICurrentDir into the address folder in GPISitesDir. An existing one is
// replaced only after Confirm (the question) answered yes, and only once the copy is complete.
TSaveAddress SaveAddress(const QString &Address, int StopFloor,
                         const std::function<bool(const QString &)> &Confirm, QString &Folder,
                         QString &ErrStr);
// Whether Folder may be loaded as an address: not the working folder itself, and holding a
// profile (SETUP.CFG and CROSS.DAT of their full size). Nothing is changed either way.
bool CheckAddressSource(const QString &Folder, QString &ErrStr);

} // namespace GPIRules
