#pragma once

#include <QString>

#include <functional>

// Which window the operating system gets: a hidden title bar and full screen, or, on the older
// Windows versions, the normal title bar and a maximised window.
namespace WindowMode {

// The operating system's version text as the platform reports it. Throws when there is none.
QString readOsVersionText();

// True when the lower-cased version text names Windows 7 or Windows 8. A reader that fails (throws)
// counts as legacy, so a window that cannot be closed without a title bar is never forced on it.
bool isLegacyVersion(const std::function<QString()> &readVersionText);

// Decided once at start-up; false until then.
bool isLegacyWindows();
void decide(const std::function<QString()> &readVersionText = readOsVersionText);

} // namespace WindowMode
