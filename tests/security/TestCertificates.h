#pragma once

#include "support/TempDir.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

// A certificate authority of the test's own and server certificates, made with the openssl
// command line in a temporary folder when the object is built: no key material lives in the
// sources. Throws std::runtime_error when openssl fails.
class TestCertificates
{
public:
    struct Files
    {
        QString certificate;
        QString key;
    };

    TestCertificates();

    // The test authority, to be trusted by the client.
    QList<QSslCertificate> authority() const;

    // For 127.0.0.1 (an IP subject alternative name), signed by the test authority.
    const Files &valid() const { return m_valid; }
    // Signed by the test authority, for another host name only.
    const Files &otherHost() const { return m_otherHost; }
    // For 127.0.0.1, signed by the test authority, valid only during a month of 2020.
    const Files &expired() const { return m_expired; }
    // For 127.0.0.1, signed by its own key: no authority vouches for it.
    const Files &selfSigned() const { return m_selfSigned; }

private:
    void openssl(const QStringList &arguments) const;
    QString path(const QString &name) const { return m_dir.file(name); }
    // A fresh key and certificate request for `subject`.
    void request(const QString &name, const QString &subject) const;

    TempDir m_dir;
    Files m_valid;
    Files m_otherHost;
    Files m_expired;
    Files m_selfSigned;
};
