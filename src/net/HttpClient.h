#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// No status came back: no connection, a dropped connection, a TLS handshake or certificate check
// that failed, or the time-out expired.
class NetworkError : public PosError
{
public:
    using PosError::PosError;
};

struct HttpReply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // Every header of the reply, as received.
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The body decoded by the charset that the reply declares; without one, UTF-8 for JSON and
    // Latin-1 for anything else.
    QString text() const;
    // The value of the first header of that name (any letter case); empty when there is none.
    QByteArray header(QByteArrayView name) const;
    // The status for a diagnostic line, with the redirect's target so that a shop can mend its
    // address: "HTTP 302 to https://shop/api/save_pos_order.php" (user information left out).
    QString statusText() const;
};

// Decodes body bytes by the charset rule of HttpReply::text().
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The process's one HTTP client. Every request is a coroutine; a time-out covers the whole
// request (the reply is aborted when it expires), and a zero time-out waits as long as it takes.
class HttpClient
{
public:
    static constexpr std::chrono::milliseconds kNoTimeout{0};

    static HttpClient &instance();

    QCoro::Task<HttpReply> get(QUrl url, HttpHeaders headers = {},
                               std::chrono::milliseconds timeout = kNoTimeout);
    QCoro::Task<HttpReply> post(QUrl url, QByteArray body, HttpHeaders headers = {},
                                std::chrono::milliseconds timeout = kNoTimeout);

    QNetworkAccessManager &manager() { return *m_manager; }

    // Certificate authorities trusted for https besides the system's, for the requests this client
    // sends; an empty list goes back to the system's alone. The application never calls it: it is
    // how tests trust the certificate of a server of their own. Certificates are always verified,
    // and connections opened under the previous trust are closed.
    void setCaCertificates(const QList<QSslCertificate> &certificates);

private:
    HttpClient();
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                std::chrono::milliseconds timeout);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Set only while extra authorities are trusted; requests otherwise use Qt's default.
    std::optional<QSslConfiguration> m_tls;
};
