#include "common/MemoryReuse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Buffers below 32 MiB (the largest the library allows) come from its own heaps, and up to
    // 256 MiB left free at the top of a heap stay there; larger ones still go back at once. The
    // process's footprint stays at its peak instead of shrinking between pictures.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}
