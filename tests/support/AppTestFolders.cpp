/*
 * Makes the build folder current before it reloads the defaults and checks folders.
 */
#include "tests/support/AppTestFolders.h"

#include "common/PCommon.h"
#include "common/ProgramDefaults.h"

#include <QDir>

bool PrepareTestFolders(QString &ErrStr) {
    QDir::setCurrent(QStringLiteral(PLV_BINARY_DIR));
    ReloadProgramDefaults();
    return CheckFolders(true, ErrStr);
}
