#pragma once

#include <QString>

#include <functional>

// One line on the debug output: a fixed prefix and the error's text, without levels. Every
// background failure goes through here. Callers never pass a password or a digest.
void logDiagnostic(const QString &prefix, const QString &detail = QString());

// Tests replace the sink to read what was logged; an empty function restores the debug output.
void setDiagnosticSink(std::function<void(const QString &)> sink);
