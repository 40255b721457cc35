#pragma once

#include <QtGlobal>

// A catalogue of 100,000 products passes through buffers of tens of megabytes on every changed
// refresh (the reply, the parsers' scratch memory). These keep what the process holds close to
// what it keeps.

// Buffers of 16 MiB or more (a large catalogue's text, its reply) get pages of their own, which
// go back to the system as soon as they are freed, instead of staying in the heap where the
// allocator would otherwise move them after the first large free. Smaller freed memory stays in
// one heap shared by every thread until releaseFreedMemoryLater() gives it back, so a download
// or a parse reuses pages already faulted in. Called once at start, before any thread allocates.
void keepLargeBuffersApart();

// Hands the free pages of every heap back to the system, on a worker (it walks the heaps), once
// no such request has come for a quarter of a second. Callable from any thread.
void releaseFreedMemoryLater();

// Asks for a large buffer that nothing has touched yet to be faulted in 2 MiB at a time rather
// than 4 KiB at a time: on a virtual machine each small fault can cost tens of microseconds, which
// for a catalogue's 20 MB is more than reading it. Only the whole 2 MiB pages inside the buffer
// are affected; anything smaller is left as it is.
void adviseLargePages(void *buffer, qsizetype size);
