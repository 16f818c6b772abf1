// Working memory kept between pictures: blocks are writable to the size asked for, grow when
// asked for more, are distinct while held at once, and a block given back is reused by the next
// holder of the same thread.
#include "imaging/ScratchMemory.h"

#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using PictureMemory::TScratch;

TEST(ScratchMemory, BlocksAreWritableDistinctAndReused) {
    const unsigned char *Kept = nullptr;
    {
        TScratch A, B;
        for (const size_t Size : {size_t(1), size_t(4096), size_t(3) << 20, size_t(5) << 20}) {
            unsigned char *P = A.Reserve(Size);
            ASSERT_NE(P, nullptr) << Size;
            EXPECT_GE(A.Capacity(), Size);
            std::memset(P, 0xA5, Size);
            EXPECT_EQ(P[Size - 1], 0xA5);
        }
        unsigned char *Q = B.Reserve(100);
        ASSERT_NE(Q, nullptr);
        std::memset(Q, 0x5A, 100);
        // Held at once: neither overlaps the other.
        EXPECT_TRUE(Q + B.Capacity() <= A.Data() || A.Data() + A.Capacity() <= Q);
        EXPECT_EQ(A.Data()[0], 0xA5);
        // A smaller request keeps the block it has.
        EXPECT_EQ(A.Reserve(10), A.Data());
        Kept = A.Data();
    }
    // The largest block went back to this thread's pool and serves the next request it fits
    // best.
    TScratch C;
    EXPECT_EQ(C.Reserve(size_t(5) << 20), Kept);
    // Another thread has its own pool.
    const unsigned char *Other = nullptr;
    std::thread([&Other] {
        TScratch D;
        Other = D.Reserve(size_t(4) << 20);
        ASSERT_NE(Other, nullptr);
        std::memset(D.Data(), 1, size_t(4) << 20);
    }).join();
    EXPECT_NE(Other, Kept);
    // More than can exist is refused, not crashed on.
    TScratch Huge;
    EXPECT_EQ(Huge.Reserve(~size_t(0) - 10), nullptr);
}

// A thread keeps at most 48 MB between pictures, the largest blocks first; a block larger than
// that goes back to the system.
TEST(ScratchMemory, WhatAThreadKeepsIsBounded) {
    std::thread([] {
        const size_t MB = size_t(1) << 20;
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 0u);
        {
            std::vector<TScratch> Held(10);
            for (TScratch &S : Held)
                ASSERT_NE(S.Reserve(7 * MB), nullptr); // 8 MB blocks
        }
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 48 * MB);
        {
            TScratch Big;
            ASSERT_NE(Big.Reserve(39 * MB), nullptr); // 40 MB
        }
        // The 40 MB block is kept in place of four 8 MB ones.
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 48 * MB);
        TScratch Again;
        const unsigned char *Reused = Again.Reserve(33 * MB);
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 8 * MB);
        Again.Release();
        {
            TScratch Huge;
            ASSERT_NE(Huge.Reserve(100 * MB), nullptr);
            std::memset(Huge.Data(), 0, 100 * MB);
        }
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 48 * MB);
        TScratch Last;
        EXPECT_EQ(Last.Reserve(33 * MB), Reused);
    }).join();
}

// What every thread keeps is given back from another thread; a block in use stays its holder's
// and is kept again when it is given back.
TEST(ScratchMemory, KeptMemoryIsReleasedForEveryThread) {
    const size_t MB = size_t(1) << 20;
    std::mutex Lock;
    std::condition_variable Changed;
    int Step = 0; // 1: both threads keep blocks, 2: released, 3: checked
    const auto Worker = [&](bool HoldOne) {
        TScratch InUse;
        if (HoldOne) {
            ASSERT_NE(InUse.Reserve(3 * MB), nullptr);
        }
        {
            TScratch Kept;
            ASSERT_NE(Kept.Reserve(7 * MB), nullptr);
            std::memset(Kept.Data(), 1, 7 * MB);
        }
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 8 * MB);
        std::unique_lock<std::mutex> Hold(Lock);
        ++Step;
        Changed.notify_all();
        Changed.wait(Hold, [&] { return Step >= 3; });
        EXPECT_EQ(PictureMemory::KeptByThisThread(), 0u);
        if (HoldOne) {
            std::memset(InUse.Data(), 2, 3 * MB);
            InUse.Release();
            EXPECT_EQ(PictureMemory::KeptByThisThread(), 4 * MB);
        }
    };
    std::thread First(Worker, true), Second(Worker, false);
    {
        std::unique_lock<std::mutex> Hold(Lock);
        Changed.wait(Hold, [&] { return Step == 2; });
    }
    PictureMemory::ReleaseKeptMemory();
    {
        std::lock_guard<std::mutex> Hold(Lock);
        Step = 3;
    }
    Changed.notify_all();
    First.join();
    Second.join();
}
