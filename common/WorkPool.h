#pragma once
// The thread pool of the engines' parallel work (a card's pictures, its archive, its checks). It
// is kept apart from Qt's global pool: Qt's own image routines hand the pieces of a large
// conversion or scaling to the global pool, also while a window paints, and a paint queued behind
// a whole card's pictures would hold the window still until they were all made.
#include <QString>
#include <QtGlobal>
#include <functional>

class QThreadPool;

QThreadPool &WorkPool();

// Runs Work(0) to Work(Count - 1) on Pool in batches of about BatchWeight (Weight(I) says how
// much each one does), calling Between with the number of items done after every batch, on the
// calling thread, which works too. The first error in the order of the items, or an empty text when
// all went well; no batch starts after one that failed.
QString RunInBatches(QThreadPool &Pool, qsizetype Count, qint64 BatchWeight,
                     const std::function<qint64(qsizetype)> &Weight,
                     const std::function<QString(qsizetype)> &Work,
                     const std::function<void(qsizetype Done)> &Between = {});
