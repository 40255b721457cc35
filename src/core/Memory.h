#pragma once

// A catalogue of 100,000 products passes through buffers of tens of megabytes on every changed
// refresh (the reply, the parsers' scratch memory). These keep what the process holds close to
// what it keeps.

// Buffers of 16 MiB or more (a large catalogue's text, its reply) get pages of their own, which
// go back to the system as soon as they are freed, instead of staying in the heap where the
// allocator would otherwise move them after the first large free. Called once at start, before
// any thread allocates.
void keepLargeBuffersApart();

// Hands the free pages of every heap back to the system, on a worker (it walks the heaps).
void releaseFreedMemoryLater();
