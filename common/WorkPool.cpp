/*
 * Runs weighted work in parallel batches on a pool shared by its callers and made on the first
 * call, going back to the calling thread between batches.
 */
#include "common/WorkPool.h"

#include <QList>
#include <QThreadPool>
#include <QtConcurrent>

QThreadPool &WorkPool() {
    static QThreadPool Pool;
    return Pool;
}

QString RunInBatches(QThreadPool &Pool, qsizetype Count, qint64 BatchWeight,
                     const std::function<qint64(qsizetype)> &Weight,
                     const std::function<QString(qsizetype)> &Work,
                     const std::function<void(qsizetype Done)> &Between) {
    for (qsizetype First = 0; First < Count;) {
        qsizetype End = First;
        // The item that reaches BatchWeight still joins: weights 4, 4, 4 against 10 make one batch
        // of three, and a single item heavier than BatchWeight runs alone.
        for (qint64 Sum = 0; End < Count && Sum < BatchWeight; ++End)
            Sum += Weight(End);
        QList<qsizetype> Batch;
        for (qsizetype I = First; I < End; ++I)
            Batch << I;
        QList<QString> Errors(Batch.size());
        QtConcurrent::blockingMap(&Pool, Batch, [&](qsizetype I) { Errors[I - First] = Work(I); });
        for (const QString &Err : Errors)
            if (!Err.isEmpty())
                return Err;
        if (Between)
            Between(End);
        First = End;
    }
    return {};
}
