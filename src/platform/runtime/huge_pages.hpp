#pragma once

namespace platform::runtime {

// The allocator's settings for this process, made once before the runtime's
// threads start. Tasks come and go by the thousand (a file each while a game
// version is prepared), and with them their frames and buffers. By default
// the allocator hands freed memory at the top of the heap back at once,
// grows the threads' heaps a page at a time and maps large buffers
// separately, so every wave of tasks paid again in page faults and system
// calls. Freed memory is kept for reuse up to a bound instead, and heaps
// grow 16 MiB at a time, so that whole huge pages fit in them.
void set_up_allocator();

// Asks the kernel to back the calling thread's heap with huge pages where
// it can. A preparation fills several megabytes of fresh heap on the
// runtime's, the blocking pool's and the HTTP engine's threads, and with
// 4 KiB pages every one of them costs a page fault: a third of a warm Play's
// CPU. Only address ranges the allocator has reserved are advised; a kernel
// without transparent huge pages leaves everything as it was.
void heap_prefers_huge_pages();

}  // namespace platform::runtime
