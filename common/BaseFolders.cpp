/*
 * Defines the shared base folder strings, which start out empty.
 */
#include "common/BaseFolders.h"

QString ProgDir, DocsDir, DBDir, LocalDir;
