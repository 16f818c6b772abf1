// The process's memory set-up takes effect: blocks of a few megabytes come from the C library's
// heap (not a mapping of their own, which is given back and cleared afresh every time) and no
// huge pages are used.
#include "common/MemoryReuse.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/prctl.h>

namespace {

TEST(MemoryReuse, PictureSizedBlocksComeFromTheHeapAndPagesStaySmall) {
    SetUpProcessMemory();
    EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
    const size_t Mapped = mallinfo2().hblks;
    void *Block = std::malloc(8u << 20); // a converted picture's size
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, Mapped);
    std::free(Block);
}

} // namespace
