/*
 * Decides once whether the system is treated as legacy Windows: decide() stores what
 * isLegacyVersion makes of the version text, and isLegacyWindows() returns that answer, which is
 * false until then.
 */
#include "platform/WindowMode.h"

#include "core/Error.h"

#include <QSysInfo>

namespace WindowMode {
namespace {
bool legacyFlag = false;
}

QString readOsVersionText()
{
    const QString text = QSysInfo::prettyProductName();
    if (text.trimmed().isEmpty()) {
        throw PosError(QStringLiteral("the operating system gave no version text"));
    }
    return text;
}

bool isLegacyVersion(const std::function<QString()> &readVersionText)
{
    try {
        const QString lowered = readVersionText().toLower();
        return lowered.contains(QLatin1String("windows 8")) ||
               lowered.contains(QLatin1String("windows 7"));
    } catch (...) {
        // Any exception from the reader, such as readOsVersionText on a blank text, counts as
        // legacy.
        return true;
    }
}

bool isLegacyWindows()
{
    return legacyFlag;
}

void decide(const std::function<QString()> &readVersionText)
{
    legacyFlag = isLegacyVersion(readVersionText);
}

} // namespace WindowMode
