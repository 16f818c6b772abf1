#include "tests/support/AppTestFolders.h"

#include "app/PCommon.h"
#include "app/ProgramDefaults.h"

#include <QDir>

bool PrepareTestFolders(QString &ErrStr) {
    QDir::setCurrent(QStringLiteral(PLV_BINARY_DIR));
    ReloadProgramDefaults();
    return CheckFolders(true, ErrStr);
}
