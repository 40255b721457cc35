#include "core/ServerAddress.h"

#include <QDateTime>
#include <QRegularExpression>

std::optional<QString> normaliseBaseUrl(const QString &typed)
{
    QString url = typed.trimmed();
    if (url.isEmpty()) {
        return std::nullopt;
    }
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        url.prepend(QLatin1String("http://"));
    }
    if (!url.endsWith(QLatin1Char('/'))) {
        url.append(QLatin1Char('/'));
    }
    return url;
}

QString serverRoot(const QString &baseUrl)
{
    // \z, not $: a "$" also matches before a final line break, which would cut an "/api" that
    // is not at the very end.
    static const QRegularExpression apiEnding(QStringLiteral("/api/?\\z"));
    QString root = baseUrl;
    root.remove(apiEnding);
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    return root;
}

QString cacheBustingValue()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString shownAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}
