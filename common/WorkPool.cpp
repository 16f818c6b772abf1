#include "common/WorkPool.h"

#include <QThreadPool>

QThreadPool &WorkPool() {
    static QThreadPool Pool;
    return Pool;
}
