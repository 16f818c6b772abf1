#include "imaging/ScratchMemory.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace PictureMemory {
namespace {

// Blocks are whole huge pages: one fault fills one where the kernel has them, and a small
// picture's block is simply reused by the next picture.
constexpr size_t HugePage = size_t(2) << 20;
// What a thread keeps between pictures: the chain holds three blocks at once. Beyond 48 MB in
// all (a few pictures of 2000 x 2000 pixels) blocks go back to the system, so that a thread that
// met a huge picture, the window's among them, does not hold its memory for good.
constexpr int KeptBlocks = 6;
constexpr size_t KeptBytes = size_t(48) << 20;

struct TBlock {
    unsigned char *Data = nullptr;
    size_t Size = 0;
};

unsigned char *MapBlock(size_t Size) {
    if (Size > SIZE_MAX - HugePage)
        return nullptr;
    // Mapped with a huge page of slack, then trimmed to a huge-page boundary on both sides.
    const size_t Mapped = Size + HugePage;
    void *Raw = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Raw == MAP_FAILED)
        return nullptr;
    const auto Start = reinterpret_cast<uintptr_t>(Raw);
    const uintptr_t Aligned = (Start + HugePage - 1) & ~uintptr_t(HugePage - 1);
    if (Aligned > Start)
        munmap(Raw, Aligned - Start);
    const uintptr_t End = Start + Mapped, AlignedEnd = Aligned + Size;
    if (End > AlignedEnd)
        munmap(reinterpret_cast<void *>(AlignedEnd), End - AlignedEnd);
    auto *Data = reinterpret_cast<unsigned char *>(Aligned);
    // Only advice: without transparent huge pages the block works with small pages.
    madvise(Data, Size, MADV_HUGEPAGE);
    return Data;
}

struct TPool {
    std::mutex Lock; // taken by its own thread, and by ReleaseKeptMemory from another
    TBlock Blocks[KeptBlocks];
    int Count = 0;
    size_t Bytes = 0;
    TPool();
    ~TPool();
    void UnmapAll();
};

// Every thread's pool, for ReleaseKeptMemory. Never destroyed: threads still end (and leave the
// list) while the process's static objects go.
struct TRegistry {
    std::mutex Lock;
    std::vector<TPool *> Pools;
};
TRegistry &Registry() {
    static auto *Instance = new TRegistry;
    return *Instance;
}

TPool::TPool() {
    const std::lock_guard<std::mutex> Hold(Registry().Lock);
    Registry().Pools.push_back(this);
}

// Set once the thread's pool has been destroyed (the thread is ending): blocks given back after
// that are unmapped at once.
thread_local bool PoolGone = false;

void TPool::UnmapAll() {
    const std::lock_guard<std::mutex> Hold(Lock);
    // The pages are given back first, which needs the process's memory map only for reading:
    // the threads at work meanwhile still take their page faults. The unmapping after it, which
    // holds the map for writing, then has no pages left to free.
    for (int I = 0; I < Count; ++I)
        madvise(Blocks[I].Data, Blocks[I].Size, MADV_DONTNEED);
    for (int I = 0; I < Count; ++I)
        munmap(Blocks[I].Data, Blocks[I].Size);
    Count = 0;
    Bytes = 0;
}

TPool::~TPool() {
    {
        const std::lock_guard<std::mutex> Hold(Registry().Lock);
        auto &Pools = Registry().Pools;
        Pools.erase(std::remove(Pools.begin(), Pools.end(), this), Pools.end());
    }
    UnmapAll();
    PoolGone = true;
}

TPool &Pool() {
    thread_local TPool Instance;
    return Instance;
}

// The smallest kept block of at least Bytes, taken out of the pool.
TBlock Take(size_t Bytes) {
    if (PoolGone)
        return {};
    TPool &P = Pool();
    const std::lock_guard<std::mutex> Hold(P.Lock);
    int Best = -1;
    for (int I = 0; I < P.Count; ++I)
        if (P.Blocks[I].Size >= Bytes && (Best < 0 || P.Blocks[I].Size < P.Blocks[Best].Size))
            Best = I;
    if (Best < 0)
        return {};
    const TBlock Found = P.Blocks[Best];
    P.Blocks[Best] = P.Blocks[--P.Count];
    P.Bytes -= Found.Size;
    return Found;
}

void GiveBack(TBlock Block) {
    if (!Block.Data)
        return;
    if (!PoolGone && Block.Size <= KeptBytes) {
        TPool &P = Pool();
        const std::lock_guard<std::mutex> Hold(P.Lock);
        // Room is made by dropping smaller kept blocks: the larger ones serve more pictures.
        while (P.Count > 0 && (P.Count == KeptBlocks || P.Bytes + Block.Size > KeptBytes)) {
            int Smallest = 0;
            for (int I = 1; I < P.Count; ++I)
                if (P.Blocks[I].Size < P.Blocks[Smallest].Size)
                    Smallest = I;
            if (P.Blocks[Smallest].Size > Block.Size)
                break;
            munmap(P.Blocks[Smallest].Data, P.Blocks[Smallest].Size);
            P.Bytes -= P.Blocks[Smallest].Size;
            P.Blocks[Smallest] = P.Blocks[--P.Count];
        }
        if (P.Count < KeptBlocks && P.Bytes + Block.Size <= KeptBytes) {
            P.Blocks[P.Count++] = Block;
            P.Bytes += Block.Size;
            return;
        }
    }
    munmap(Block.Data, Block.Size);
}

} // namespace

size_t KeptByThisThread() {
    if (PoolGone)
        return 0;
    TPool &P = Pool();
    const std::lock_guard<std::mutex> Hold(P.Lock);
    return P.Bytes;
}

void ReleaseKeptMemory() {
    const std::lock_guard<std::mutex> Hold(Registry().Lock);
    for (TPool *P : Registry().Pools)
        P->UnmapAll();
}

TScratch::~TScratch() {
    Release();
}

void TScratch::Release() {
    GiveBack({FData, FCapacity});
    FData = nullptr;
    FCapacity = 0;
}

unsigned char *TScratch::Reserve(size_t Bytes) {
    if (Bytes <= FCapacity && FData)
        return FData;
    Release();
    TBlock Block = Take(Bytes);
    if (!Block.Data) {
        const size_t Size = (Bytes + HugePage - 1) / HugePage * HugePage;
        if (Size < Bytes || Size == 0) // overflow, or nothing asked for
            return Bytes == 0 ? Reserve(1) : nullptr;
        Block = {MapBlock(Size), Size};
        if (!Block.Data)
            return nullptr;
    }
    FData = Block.Data;
    FCapacity = Block.Size;
    return FData;
}

} // namespace PictureMemory
