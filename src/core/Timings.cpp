/*
 * Keeps the single Timings object, made on first call and shared process-wide.
 */
#include "core/Timings.h"

Timings &Timings::current()
{
    static Timings timings;
    return timings;
}
