#pragma once
// Freed memory kept for reuse. The engines work on every core with buffers of a few megabytes
// (a picture being converted, a piece of a card being copied). The C library hands such buffers
// back to the kernel when they are freed and asks for fresh ones at the next picture; every
// thread doing that at once waits on the others for the process's memory map, and the kernel
// clears each fresh page. With the memory kept, a card's pictures are made in less than half the
// time. Called at the start of the program and of plv, before any thread starts (the picture
// code calls it too, for the tests and tools that use it alone); calling it again is harmless.
void KeepFreedMemoryForReuse();
