#pragma once

#include <QString>

#include <stdexcept>

// The one exception type that crosses the application's own layers; message() is the error's
// text as the diagnostic log writes it.
class PosError : public std::runtime_error
{
public:
    explicit PosError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The text of any exception caught at a boundary.
QString errorText(const std::exception &error);
