#pragma once
// The thread pool of the engines' parallel work (a card's pictures, its archive, its checks). It
// is kept apart from Qt's global pool: Qt's own image routines hand the pieces of a large
// conversion or scaling to the global pool, also while a window paints, and a paint queued behind
// a whole card's pictures would hold the window still until they were all made.
class QThreadPool;

QThreadPool &WorkPool();
