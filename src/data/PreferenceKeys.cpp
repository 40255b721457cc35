#include "data/PreferenceKeys.h"

QString PreferenceKeys::savedPassword(const QString &username)
{
    return QStringLiteral("saved_pass_") + username;
}
