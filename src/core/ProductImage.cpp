#include "core/ProductImage.h"

#include "core/Values.h"

namespace {

// The server root: one final "/api" or "/api/" (exact, case-sensitive, at the very end only),
// then one final "/".
QString rootOf(QString base)
{
    if (base.endsWith(QLatin1String("/api/"))) {
        base.chop(5);
    } else if (base.endsWith(QLatin1String("/api"))) {
        base.chop(4);
    }
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

QString picturePath(const QJsonObject &record)
{
    // `img` is used only when `image` is absent or null; an empty `image` still wins.
    if (const auto image = textForm(record.value(QLatin1String("image")))) {
        return *image;
    }
    return textOrEmpty(record.value(QLatin1String("img")));
}

} // namespace

QString productImageUrl(const std::optional<QString> &baseUrl, const QJsonObject &record)
{
    if (!baseUrl || baseUrl->isEmpty()) {
        return QString();
    }
    QString path = picturePath(record);
    if (path.isEmpty()) {
        return QString();
    }
    // Slashes escaped by a JSON writer ("\/") become plain slashes.
    path.replace(QLatin1String("\\/"), QLatin1String("/"));
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    if (path.startsWith(QLatin1String("api/"))) {
        path.remove(0, 4);
    }
    return rootOf(*baseUrl) + QLatin1String("/api/") + path;
}
