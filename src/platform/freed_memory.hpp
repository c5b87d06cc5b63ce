#pragma once
// Handing memory that was freed back to the system.
//
// The C library keeps what a program frees for its next allocations, and gives back only the free
// space at the very top of each heap. After a burst of short-lived allocations (a large document
// read and parsed on a worker thread, whose heap that thread keeps) most of it stays counted
// against the process for as long as it runs, though nothing uses it.

namespace tamsel::platform {

// Gives the free pages of every heap of the process back to the system. Costs a walk over the free
// space (milliseconds for hundreds of megabytes): call it after a burst, not after every allocation.
void returnFreedMemory();

}  // namespace tamsel::platform
