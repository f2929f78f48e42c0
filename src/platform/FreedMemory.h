#pragma once

// Giving freed memory back to the system. The allocator keeps what a large structure freed for the
// next allocations of the process; after a long list or a whole vault's items have gone, its pages
// go back instead, so that the process's size follows what it holds.

namespace platform {

// Gives the free pages of the heap back now.
void giveBackFreedMemory();
// The same once the main thread's current work is done (what is being let go is gone by then);
// many calls before that give back once. Without a running application it gives back at once.
void giveBackFreedMemorySoon();

} // namespace platform
