#pragma once
// The stop table of a refuge group ("pis1.abs" in the group folder, the data module's PIs1): one
// row per stop 1-50, NAME = the stop's symbol (empty = the stop's own number, "00" = blank,
// otherwise a PI-list name). And the floor prompt rule: which prompt file of FloorPromptsDir a
// stop's unit plays, and its name on the card (PROMPTS.FLR/F0nn.WAV).
//
//     OpenStopTable(Data, GroupFolder, Err);          // always 50 rows afterwards
//     SetStopSymbol(Data, 7, SymbolNameForChoice(Index, Text, 7), Err);
//     PrepPI(CardRoot, 7, StopSymbol(Data, 7), PINamesOf(Data), Missing);
#include "data/DataMod.h"
#include "lantern/CardFiles.h"

#include <QString>

inline const QString BlankSymbol = QStringLiteral("00");

// Opens the group's stop table and completes it to the 50 stops (a missing row is added with
// an empty name); stored names are kept as they are, the blank "00" included.
bool OpenStopTable(TDM &Data, const QString &GroupFolder, QString &ErrStr);
void CloseStopTable(TDM &Data);
// Opens the table and empties it to 50 rows with empty names (a new profile).
bool ResetStopTable(TDM &Data, const QString &GroupFolder, QString &ErrStr);

// The stored symbol of a stop (the open table); empty when the stop has no row.
QString StopSymbol(TDM &Data, int Stop);
bool SetStopSymbol(TDM &Data, int Stop, const QString &Name, QString &ErrStr);

// What a choice in the symbol list stores: the first item ("BLANK") is "00", the stop's own
// number is empty, anything else its text.
QString SymbolNameForChoice(int ItemIndex, const QString &ItemText, int Stop);
// The PI-list name the symbol list shows for a stored symbol: the stop's own number for an
// empty one, the blank row for "00" (or "BLANK"), otherwise the name as the list spells it.
QString ShownSymbol(const TDM &Data, const QString &Stored, int Stop);

// The base name (without ".WAV") of the floor prompt for a stored symbol: the PI code of a
// PI-list name, else the name itself, and the stop as two digits when it is empty.
QString FloorPromptBase(const QString &Name, int Stop, const TPINames &Names);
// "F0" + stop as two digits + ".WAV".
QString FloorPromptCardName(int Stop);
// Copies the stop's floor prompt to Dest/PROMPTS.FLR. False when the source is missing or not a
// plain file name, or the copy failed; Missing then names the prompt.
bool PrepPI(const QString &Dest, int Stop, const QString &Name, const TPINames &Names,
            QString &Missing);
