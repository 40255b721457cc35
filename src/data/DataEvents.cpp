/*
 * Hands out the one process-wide DataEvents object, built on first use.
 */
#include "data/DataEvents.h"

DataEvents &DataEvents::instance()
{
    static DataEvents events;
    return events;
}
