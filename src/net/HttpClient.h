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
class QNetworkReply;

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

// The body passed its bound: the transfer was stopped there, and the request failed like one
// that got no reply.
class ReplyTooLongError : public NetworkError
{
public:
    using NetworkError::NetworkError;
};

// What one reply may cost besides its whole-request time-out.
struct ReplyBounds
{
    // The most bytes the body may hold; zero: the client's bound (HttpClient::maxBodyBytes()).
    qint64 maxBody = 0;
    // A reply that brings no byte for this long fails; zero: bytes may pause for any time.
    std::chrono::milliseconds stall{0};
};

// The process's one HTTP client. Every request is a coroutine; a time-out covers the whole
// request (the reply is aborted when it expires), and a zero time-out waits as long as it takes.
// Every body is bounded: a reply that passes its bound is stopped there and fails.
class HttpClient
{
public:
    static constexpr std::chrono::milliseconds kNoTimeout{0};
    // Far above any real catalogue or day of orders, far below what would exhaust a till.
    static constexpr qint64 kMaxBodyBytes = 256LL * 1024 * 1024;

    static HttpClient &instance();

    QCoro::Task<HttpReply> get(QUrl url, HttpHeaders headers = {},
                               std::chrono::milliseconds timeout = kNoTimeout,
                               ReplyBounds bounds = {});
    QCoro::Task<HttpReply> post(QUrl url, QByteArray body, HttpHeaders headers = {},
                                std::chrono::milliseconds timeout = kNoTimeout,
                                ReplyBounds bounds = {});

    // The bound of a body whose request names none (kMaxBodyBytes); tests lower it in-process.
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

    QNetworkAccessManager &manager() { return *m_manager; }

    // Certificate authorities trusted for https besides the system's, for the requests this client
    // sends; an empty list goes back to the system's alone. The application never calls it: it is
    // how tests trust the certificate of a server of their own. Certificates are always verified,
    // and connections opened under the previous trust are closed.
    void setCaCertificates(const QList<QSslCertificate> &certificates);

private:
    HttpClient();
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, QByteArray body, HttpHeaders headers,
                                std::chrono::milliseconds timeout, ReplyBounds bounds);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Set only while extra authorities are trusted; requests otherwise use Qt's default.
    std::optional<QSslConfiguration> m_tls;
    qint64 m_maxBodyBytes = kMaxBodyBytes;
};

// Waits for `reply` to end, taking its body as it arrives. Aborts it and throws NetworkError when
// `timeout` expires (zero: never) or no byte comes for `stall` (zero: any pause), and
// ReplyTooLongError as soon as the body passes `maxBody`. Answers the body; the caller judges the
// reply's status and error. The reply must outlive the wait.
QCoro::Task<QByteArray> receiveBounded(QNetworkReply *reply, std::chrono::milliseconds timeout,
                                       qint64 maxBody, std::chrono::milliseconds stall);

// A byte count for a diagnostic line: "256 MB", "20 MB", "1536 bytes".
QString sizeText(qint64 bytes);
