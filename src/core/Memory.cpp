#include "core/Memory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <cstdint>

void keepLargeBuffersApart()
{
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it after each large free. Below it the
    // parsers' scratch memory stays in the heap, where the next parse finds it faulted in already.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    // Fixing that threshold also fixes the trim threshold at 128 KiB, and then every heap gives
    // its top back after each large free and faults it in again for the next piece: a download
    // or a parse of a catalogue would fault in its pieces again and again. Up to 16 MiB of freed
    // memory is kept while the work runs (more than a download or a parse frees and takes again)
    // and everything is given back in one go when it has ended (releaseFreedMemoryLater). A
    // larger bound kept up to 60 MiB more in the odd run where the last frees came after that.
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    // One heap for every thread: glibc gives back the free top of its main heap when asked, but
    // never the tops of the heaps it makes for other threads, which would keep what the
    // download and the parse used for as long as the process runs.
    mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {

// How long memory work must have been quiet before the heap is walked.
constexpr int kQuietMs = 250;

void trimOnAWorker()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace

void releaseFreedMemoryLater()
{
    // The walk holds the heap's lock, which every thread shares: run while a refresh still paints
    // its tiles, it keeps the UI thread from memory it asks for by a frame or more. So the walk
    // waits until the work that freed the memory has been quiet for a moment, and one walk serves
    // every request made meanwhile.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        trimOnAWorker();
        return;
    }
    QMetaObject::invokeMethod(application, [] {
        static QTimer *quiet = [] {
            auto *timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setInterval(kQuietMs);
            QObject::connect(timer, &QTimer::timeout, [] { trimOnAWorker(); });
            return timer;
        }();
        quiet->start();
    });
}

void adviseLargePages(void *buffer, qsizetype size)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (begin + std::uintptr_t(size)) & ~(kLargePage - 1);
    if (size > 0 && end > first) {
        // Only advice: where the system has no large pages to give, the buffer is as before.
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(buffer);
    Q_UNUSED(size);
#endif
}
