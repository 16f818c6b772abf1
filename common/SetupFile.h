#pragma once
// "setup1.xml": the ten stored settings rows, kept in a one-field string dataset (the data
// module's DBStrings1) and saved as an XML data packet.
#include "common/DataSet.h"

inline const QString SetupFileName = QStringLiteral("setup1.xml");

// The shape of DBStrings1: one field "NAME", string of 1024.
QList<TFieldDef> SetupStringsFields();

// The ten rows for the current stored settings.
QStringList SetupRows();

// Writes the current settings through the dataset into Path.
bool SaveSetupFile(TMemDataSet &Strings, const QString &Path);
// Reads Path into the current settings, rewriting it when it is missing or not usable.
void LoadSetupFile(TMemDataSet &Strings, const QString &Path);

// The same with the program's own file, DBDir + "/setup1.xml".
bool SaveSetup(TMemDataSet &Strings);
void LoadSetup(TMemDataSet &Strings);
