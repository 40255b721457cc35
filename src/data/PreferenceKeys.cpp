/*
 * Builds each account's saved-password key at call time by appending the user name, unchanged, to
 * a fixed prefix.
 */
#include "data/PreferenceKeys.h"

PreferenceKeys::OptionalKey<QString> PreferenceKeys::savedPassword(const QString &username)
{
    return OptionalKey<QString>(QStringLiteral("saved_pass_") + username);
}
