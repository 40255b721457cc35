#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The base address as the setup and settings screens store it: trimmed, "http://" put in front
// when it starts with neither "http://" nor "https://" (case-sensitive), and a final "/" added.
// Empty when nothing is left after trimming.
std::optional<QString> normaliseBaseUrl(const QString &typed);

// The server root: a final "/api" or "/api/" removed (exact, case-sensitive), then one final "/".
QString serverRoot(const QString &baseUrl);

// Milliseconds since the Unix epoch by the local clock, in decimal: appended as "?v=" to
// documents and "?ping=" to the reachability check so that no cache answers for the server.
QString cacheBustingValue();

// An address as diagnostic lines and receipts show it: without the user name and password that
// a typed base address may carry.
QString shownAddress(const QUrl &url);
