#pragma once
#include <QString>

// Prepares the program's folder tree in the test's private HOME, as the start-up check does,
// with ProgDir = the build folder (which holds the shipped settings file).
bool PrepareTestFolders(QString &ErrStr);
