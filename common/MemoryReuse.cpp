#include "common/MemoryReuse.h"

#include <cstdlib> // defines __GLIBC__ with the C library's headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

void SetUpProcessMemory() {
#if defined(__GLIBC__)
    // Buffers below 32 MiB (the largest the library allows) come from its own heaps, and up to
    // 256 MiB left free at the top of a heap stay there; larger ones still go back at once. The
    // process's footprint stays at its peak instead of shrinking between pictures.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
#if defined(__linux__)
    // Small pages only: with huge pages, each first touch of a fresh heap clears 2 MiB while the
    // process's memory map is held, and the window's thread, painting meanwhile, waited behind
    // fifteen threads doing that (its longest stall during a first card write 71-88 ms, without
    // 20-22 ms, and the write itself a third faster).
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}
