#include "net/HttpClient.h"

#include "core/Memory.h"
#include "core/ServerAddress.h"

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

QString sizeText(qint64 bytes)
{
    constexpr qint64 kMegabyte = 1024 * 1024;
    if (bytes >= kMegabyte && bytes % kMegabyte == 0) {
        return QString::number(bytes / kMegabyte) + QStringLiteral(" MB");
    }
    return QString::number(bytes) + QStringLiteral(" bytes");
}

namespace {
constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

// The body as it arrives. A body that declares its length is read straight into one buffer of
// that length, so each byte is copied once and nothing is joined at the end. Without a length
// (or when more comes than was declared, as from a compressed body) the pieces are kept and
// joined once at the end: a growing array would hold up to twice the body while it grows.
class Body
{
public:
    qint64 size() const { return m_size; }

    // Before the first piece: the length the headers declared (again after a redirect).
    void expect(qint64 length)
    {
        if (m_size == 0 && length > m_whole.capacity()) {
            m_whole.reserve(length);
            adviseLargePages(m_whole.data(), length);
        }
    }

    void take(QNetworkReply *reply)
    {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) {
            return;
        }
        if (m_pieces.isEmpty() && m_whole.size() + available <= m_whole.capacity()) {
            const qsizetype at = m_whole.size();
            m_whole.resize(at + available);
            const qint64 read = reply->read(m_whole.data() + at, available);
            m_whole.resize(at + std::max<qint64>(read, 0));
            m_size += std::max<qint64>(read, 0);
            return;
        }
        if (!m_whole.isEmpty()) {
            m_pieces.append(std::exchange(m_whole, {}));
        }
        QByteArray piece = reply->readAll();
        m_size += piece.size();
        if (!piece.isEmpty()) {
            m_pieces.append(std::move(piece));
        }
    }

    void drop()
    {
        m_whole = {};
        m_pieces.clear();
    }

    QByteArray finish()
    {
        if (m_pieces.isEmpty()) {
            return std::exchange(m_whole, {});
        }
        if (m_pieces.size() == 1) {
            return m_pieces.takeFirst();
        }
        QByteArray joined;
        joined.reserve(m_size);
        adviseLargePages(joined.data(), m_size);
        // Each piece goes as soon as it is copied, so the join holds the body about once.
        while (!m_pieces.isEmpty()) {
            joined += m_pieces.takeFirst();
        }
        return joined;
    }

private:
    QByteArray m_whole;
    QList<QByteArray> m_pieces;
    qint64 m_size = 0;
};
} // namespace

QCoro::Task<QByteArray> receiveBounded(QNetworkReply *reply, std::chrono::milliseconds timeout,
                                       qint64 maxBody, std::chrono::milliseconds stall)
{
    const QUrl url = reply->request().url();
    // Why this side gave up on the reply, when it did. Every abort is queued: aborting finishes
    // the reply, which resumes this coroutine and ends its frame (the timers and the handlers'
    // captures included), so it waits until the signal that decided it has returned.
    enum class GaveUp { No, Timeout, Stalled, TooLong };
    GaveUp gaveUp = GaveUp::No;
    auto giveUp = [&gaveUp, reply](GaveUp why) {
        if (gaveUp == GaveUp::No) {
            gaveUp = why;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };

    QTimer whole;
    if (timeout > HttpClient::kNoTimeout) {
        whole.setSingleShot(true);
        QObject::connect(&whole, &QTimer::timeout, reply, [&giveUp]() { giveUp(GaveUp::Timeout); });
        whole.start(timeout);
    }
    // Restarted by every sign of life: the headers, each piece of the body, upload progress.
    QTimer silence;
    if (stall > HttpClient::kNoTimeout) {
        silence.setSingleShot(true);
        QObject::connect(&silence, &QTimer::timeout, reply,
                         [&giveUp]() { giveUp(GaveUp::Stalled); });
        auto alive = [&silence]() {
            if (silence.isActive()) {
                silence.start();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &silence, alive);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &silence, alive);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &silence, alive);
        silence.start(stall);
    }
    // Qt's network thread otherwise reads the socket as fast as it can and queues every piece for
    // this thread, so a fast endless body would pile up far beyond the bound before it is counted.
    // With a read buffer the socket waits while the buffer is full.
    reply->setReadBufferSize(kReadBufferBytes);
    // The body is taken as it arrives, so the bound counts what is really held, and a body that
    // passes it is dropped and stopped there rather than read to its end.
    Body body;
    const QMetaObject::Connection reading = QObject::connect(
        reply, &QIODevice::readyRead, reply, [&body, reply, &giveUp, &gaveUp, maxBody]() {
            if (gaveUp != GaveUp::No) {
                reply->skip(reply->bytesAvailable());
                return;
            }
            body.take(reply);
            if (body.size() > maxBody) {
                body.drop();
                giveUp(GaveUp::TooLong);
            }
        });
    // A body that declares a greater length is not waited for.
    const QMetaObject::Connection announced = QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, &body, &giveUp, maxBody]() {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!length.isValid()) {
                return;
            }
            if (length.toLongLong() > maxBody) {
                giveUp(GaveUp::TooLong);
            } else {
                body.expect(length.toLongLong());
            }
        });
    co_await reply;
    QObject::disconnect(announced);
    QObject::disconnect(reading);
    whole.stop();
    silence.stop();
    if (gaveUp == GaveUp::No) {
        body.take(reply);
        if (body.size() > maxBody) {
            body.drop();
            gaveUp = GaveUp::TooLong;
        }
    }

    // A reply that ended by itself before a queued abort came round is a reply like any other,
    // unless its body was already dropped.
    if (gaveUp != GaveUp::TooLong && reply->error() != QNetworkReply::OperationCanceledError) {
        gaveUp = GaveUp::No;
    }
    switch (gaveUp) {
    case GaveUp::No:
        break;
    case GaveUp::Timeout:
        throw NetworkError(QStringLiteral("no reply within %1 ms from %2")
                               .arg(timeout.count())
                               .arg(shownAddress(url)));
    case GaveUp::Stalled:
        throw NetworkError(
            QStringLiteral("no data for %1 ms from %2").arg(stall.count()).arg(shownAddress(url)));
    case GaveUp::TooLong:
        throw ReplyTooLongError(
            QStringLiteral("the reply from %1 passed %2; the transfer was stopped there")
                .arg(shownAddress(url), sizeText(maxBody)));
    }
    co_return body.finish();
}

QCoro::Task<HttpReply> HttpClient::get(QUrl url, HttpHeaders headers,
                                       std::chrono::milliseconds timeout, ReplyBounds bounds)
{
    return send("GET", std::move(url), {}, std::move(headers), timeout, bounds);
}

QCoro::Task<HttpReply> HttpClient::post(QUrl url, QByteArray body, HttpHeaders headers,
                                        std::chrono::milliseconds timeout, ReplyBounds bounds)
{
    return send("POST", std::move(url), std::move(body), std::move(headers), timeout, bounds);
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url, QByteArray body,
                                        HttpHeaders headers, std::chrono::milliseconds timeout,
                                        ReplyBounds bounds)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw NetworkError(QStringLiteral("invalid address: ") + shownAddress(url));
    }
    const qint64 maxBody = bounds.maxBody > 0 ? bounds.maxBody : m_maxBodyBytes;
    QNetworkRequest request(url);
    if (m_tls) {
        request.setSslConfiguration(*m_tls);
    }
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Qt's own guard against compressed bodies that expand too much cuts off a long, repetitive
    // list of orders and passes what is left for a whole reply. The bound below counts the
    // expanded bytes, which is what is held, so it is the one guard.
    request.setDecompressedSafetyCheckThreshold(-1);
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

    auto receiving = receiveBounded(reply.get(), timeout, maxBody, bounds.stall);
    QByteArray received = co_await std::move(receiving);

    // A certificate that does not verify fails the handshake (nothing here ever ignores TLS
    // errors), so no status arrives and it counts as a server that does not answer.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isWholeReply(reply->error())) {
        throw NetworkError(reply->errorString());
    }
    co_return HttpReply{status.toInt(), std::move(received), reply->rawHeader("Content-Type"),
                        reply->rawHeaderPairs()};
}
