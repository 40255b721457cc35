#include "net/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace {

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray charset = trimmed.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
            return charset;
        }
    }
    return {};
}

bool isJson(const QByteArray &contentType)
{
    const QByteArray mediaType = contentType.split(';').constFirst().trimmed().toLower();
    return mediaType == "application/json" || mediaType.endsWith("+json");
}

// Whether a reply that carries a status is a whole reply. Qt turns many statuses into errors of
// its own (400 into an invalid operation, 407 into a proxy error, 418 into unknown content), but
// the server did answer: a status is a status. Only the connection's own failures (refused,
// dropped half-way through the body, TLS, a proxy that could not be reached) and a reply that
// does not parse as HTTP mean that no usable reply arrived.
bool isWholeReply(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    case QNetworkReply::ProtocolFailure:
        return false;
    default:
        // Below 200: the connection itself, or a proxy that could not be used.
        return static_cast<int>(error) >= 200;
    }
}

// An address as error texts show it: a base address typed with a user name and password keeps
// them out of the diagnostic log.
QString shownAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        const auto encoding = QStringConverter::encodingForName(charset.constData());
        // Unknown charsets (and ASCII, a subset of it) fall back to Latin-1, which reads any byte.
        if (encoding) {
            QStringDecoder decoder(*encoding);
            return decoder.decode(body);
        }
        return QString::fromLatin1(body);
    }
    if (isJson(contentType)) {
        return QString::fromUtf8(body);
    }
    return QString::fromLatin1(body);
}

QString HttpReply::text() const
{
    return decodeBody(body, contentType);
}

QByteArray HttpReply::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QString HttpReply::statusText() const
{
    QString text = QStringLiteral("HTTP ") + QString::number(status);
    const QByteArray location = header("Location");
    if (!location.isEmpty()) {
        text += QStringLiteral(" to ") + shownAddress(QUrl(QString::fromUtf8(location)));
    }
    return text;
}

HttpClient &HttpClient::instance()
{
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() : m_manager(std::make_unique<QNetworkAccessManager>()) {}

void HttpClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    if (certificates.isEmpty()) {
        m_tls.reset();
    } else {
        // Giving Qt any authority turns off its loading of the system's on demand, so the system's
        // are listed too.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_tls = tls;
    }
    // A connection kept alive under the old trust would carry on without being checked again.
    m_manager->clearConnectionCache();
}

QCoro::Task<HttpReply> HttpClient::get(QUrl url, HttpHeaders headers,
                                       std::chrono::milliseconds timeout)
{
    return send("GET", std::move(url), {}, std::move(headers), timeout);
}

QCoro::Task<HttpReply> HttpClient::post(QUrl url, QByteArray body, HttpHeaders headers,
                                        std::chrono::milliseconds timeout)
{
    return send("POST", std::move(url), std::move(body), std::move(headers), timeout);
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url, QByteArray body,
                                        HttpHeaders headers, std::chrono::milliseconds timeout)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw NetworkError(QStringLiteral("invalid address: ") + shownAddress(url));
    }
    QNetworkRequest request(url);
    if (m_tls) {
        request.setSslConfiguration(*m_tls);
    }
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // A redirected POST comes back as a GET without its body, and the 200 of the page it lands
    // on would pass for the server having stored what was posted. A POST answered with a
    // redirect is a reply of its own, so the caller sees the status and the Location.
    if (verb != "GET") {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    }
    // The coroutine resumes inside the reply's own finished signal; deleting the reply right
    // there would pull it out from under its emitter, so it goes at the next loop turn.
    struct DeleteLater
    {
        void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        verb == "GET" ? m_manager->get(request) : m_manager->post(request, body));

    bool timedOut = false;
    QTimer timer;
    if (timeout > kNoTimeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, &reply]() {
            timedOut = true;
            // Aborting finishes the reply, which resumes this coroutine and ends its frame, the
            // timer included; so the abort waits until the timer's signal has returned.
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        });
        timer.start(timeout);
    }
    co_await reply.get();
    timer.stop();

    if (timedOut && reply->error() == QNetworkReply::OperationCanceledError) {
        throw NetworkError(QStringLiteral("no reply within %1 ms from %2")
                               .arg(timeout.count())
                               .arg(shownAddress(url)));
    }
    // A certificate that does not verify fails the handshake (nothing here ever ignores TLS
    // errors), so no status arrives and it counts as a server that does not answer.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isWholeReply(reply->error())) {
        throw NetworkError(reply->errorString());
    }
    co_return HttpReply{status.toInt(), reply->readAll(), reply->rawHeader("Content-Type"),
                        reply->rawHeaderPairs()};
}
