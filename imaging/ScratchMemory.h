#pragma once
// Working memory for the picture chain that is kept for the next picture of the same thread.
//
// A fresh block costs one page fault per 4 KB page the first time it is written, and on the
// virtual machines these tools often run on a fault costs as much as decoding a few hundred
// pixels: the compressed stream and the inflated rows of one 960 x 800 picture are about 1200
// pages. Blocks here are taken from the thread's own small pool and given back to it when the
// holder is destroyed, so a batch faults its pages in once per thread (up to 48 MB are kept).
// Blocks are whole 2 MB huge pages, asked for as transparent huge pages, which the kernel fills 2
// MB per fault where it has them.
//
//   TScratch Stream;
//   uchar *Bytes = Stream.Reserve(Size); // nullptr when the memory cannot be had
//
// The contents of a reserved block are undefined. A TScratch belongs to the thread that made it.
#include <cstddef>

namespace PictureMemory {

class TScratch {
public:
    TScratch() = default;
    ~TScratch();
    TScratch(const TScratch &) = delete;
    TScratch &operator=(const TScratch &) = delete;

    // At least Bytes of memory; the earlier contents are not kept when it has to grow.
    unsigned char *Reserve(size_t Bytes);
    // Gives the block back to the thread's pool for the next holder.
    void Release();
    unsigned char *Data() const { return FData; }
    size_t Capacity() const { return FCapacity; }

private:
    unsigned char *FData = nullptr;
    size_t FCapacity = 0;
};

// The memory this thread keeps for its next pictures.
size_t KeptByThisThread();
// Gives back to the system what every thread keeps, blocks in use excepted: once a batch of
// pictures is made, while other work goes on, so that the memory is not held until the process
// ends (and is not all freed at once when it does).
void ReleaseKeptMemory();

} // namespace PictureMemory
