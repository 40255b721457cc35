#include "core/Memory.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void keepLargeBuffersApart()
{
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it after each large free.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreedMemoryLater()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}
