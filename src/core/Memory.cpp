#include "core/Memory.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void keepLargeBuffersApart()
{
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it after each large free. Below it the
    // parsers' scratch memory stays in the heap, where the next parse finds it faulted in already.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
#endif
}

void releaseFreedMemoryLater()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}
