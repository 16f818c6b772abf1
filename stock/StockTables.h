#pragma once
// The table files of the stock content, written through the table store so that the program
// opens them like its own: the stock PI name list and the empty advertisement and PI slot
// tables a new car starts from.
#include <QString>

// "pilist1.abs" with the 115 rows of the stock PI list, in Folder.
bool WriteStockPIList(const QString &Folder, QString &ErrStr);
// A slot table ("ads1.abs" with reference "ads", "pis1.abs" with "pis") holding rows IDX 1 to
// Count with empty names.
bool WriteSlotTable(const QString &FileName, const QString &Reference, int Count, QString &ErrStr);
