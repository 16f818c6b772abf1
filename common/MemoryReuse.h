#pragma once
// How the process uses memory while the engines work on every core with buffers of a few
// megabytes (a picture being converted, a piece of a card being copied).
//
// Freed memory is kept for reuse: the C library otherwise hands such buffers back to the kernel
// when they are freed and asks for fresh ones at the next picture, every thread doing that at once
// waits on the others for the process's memory map, and the kernel clears each fresh page. With
// the memory kept, a card's pictures are made in less than half the time. Pages stay small, so
// that no thread, the window's above all, waits for another clearing a huge page.
//
// Called at the start of the program and of plv, before any thread starts (the picture code calls
// it too, for the tests and tools that use it alone); calling it again is harmless.
void SetUpProcessMemory();
