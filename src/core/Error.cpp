/*
 * Wraps an exception's what() text, read as UTF-8, in a QString.
 */
#include "core/Error.h"

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}
