#pragma once
// The program's base folders, set by the start-up folder check (app/PCommon). They live here
// because the group copy and erase refuse to run before the folders are known.
#include <QString>

extern QString ProgDir, DocsDir, DBDir, LocalDir;
