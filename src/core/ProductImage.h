#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The full address of a product's picture: the server root of the stored base address, "/api/",
// and the record's `image` (else `img`) path with escaped slashes unescaped and one leading "/"
// then one leading "api/" removed. Empty when there is no base address or no path.
QString productImageUrl(const std::optional<QString> &baseUrl, const QJsonObject &record);
