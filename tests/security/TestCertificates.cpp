#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace {

// Passed after -pkeyopt so every EC key is made on the P-256 curve.
const QString kCurve = QStringLiteral("ec_paramgen_curve:prime256v1");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write fails just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

} // namespace

TestCertificates::TestCertificates()
{
    // The authority: a self-signed certificate allowed to sign others.
    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"), kCurve, QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
             path(QStringLiteral("ca.pem")), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=General POS Test Authority"),
             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
             QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign")});

    // Extension files for openssl x509 -extfile: both mark a server-only leaf certificate, and
    // host checks go by the subject alternative name, so other.ext names only a different DNS
    // host.
    writeFile(path(QStringLiteral("local.ext")),
              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1\n");
    writeFile(path(QStringLiteral("other.ext")),
              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=DNS:shop.example.com\n");
    // Signs name.csr with the authority's key into name.pem; each call needs request(name) first,
    // and the distinct serials keep the two certificates apart under one issuer.
    const auto signByAuthority = [this](const QString &name, const QString &extensions,
                                        int serial) {
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 path(name + QStringLiteral(".csr")), QStringLiteral("-CA"),
                 path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
                 path(QStringLiteral("ca.key")), QStringLiteral("-set_serial"),
                 QString::number(serial), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-extfile"), path(extensions), QStringLiteral("-out"),
                 path(name + QStringLiteral(".pem"))});
    };

    // The request writes valid.key and valid.csr, the key path later stored in m_valid.
    request(QStringLiteral("valid"), QStringLiteral("/CN=127.0.0.1"));
    signByAuthority(QStringLiteral("valid"), QStringLiteral("local.ext"), 2);

    request(QStringLiteral("other"), QStringLiteral("/CN=shop.example.com"));
    signByAuthority(QStringLiteral("other"), QStringLiteral("other.ext"), 3);

    // `openssl x509` only counts days from now; `openssl ca` takes a validity wholly in the past.
    request(QStringLiteral("expired"), QStringLiteral("/CN=127.0.0.1"));
    // openssl ca needs an empty index database, a serial file (hex 1000) and a config naming both;
    // new_certs_dir also receives a copy of each certificate issued.
    writeFile(path(QStringLiteral("index.txt")), {});
    writeFile(path(QStringLiteral("serial")), "1000\n");
    // policy any requires only a commonName, unique_subject = no allows the same subject again,
    // and the server section repeats local.ext's extensions for -extensions server.
    writeFile(path(QStringLiteral("ca.cnf")),
              "[ca]\ndefault_ca = authority\n"
              "[authority]\ndatabase = " +
                  path(QStringLiteral("index.txt")).toUtf8() + "\nnew_certs_dir = " +
                  m_dir.path().toUtf8() + "\nserial = " + path(QStringLiteral("serial")).toUtf8() +
                  "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                  "[any]\ncommonName = supplied\n"
                  "[server]\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1\n");
    // -batch skips the confirmation prompts; -startdate and -enddate set both ends of the validity
    // explicitly instead of counting from now.
    openssl(
        {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"),
         path(QStringLiteral("ca.cnf")), QStringLiteral("-cert"), path(QStringLiteral("ca.pem")),
         QStringLiteral("-keyfile"), path(QStringLiteral("ca.key")), QStringLiteral("-in"),
         path(QStringLiteral("expired.csr")), QStringLiteral("-extensions"),
         QStringLiteral("server"), QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
         QStringLiteral("-enddate"), QStringLiteral("20200201000000Z"), QStringLiteral("-out"),
         path(QStringLiteral("expired.pem"))});

    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"), kCurve, QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), path(QStringLiteral("self.key")), QStringLiteral("-out"),
             path(QStringLiteral("self.pem")), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1")});

    // The key names follow request()'s name.key rule; the self-signed key was written by the
    // -keyout above.
    m_valid = {path(QStringLiteral("valid.pem")), path(QStringLiteral("valid.key"))};
    m_otherHost = {path(QStringLiteral("other.pem")), path(QStringLiteral("other.key"))};
    m_expired = {path(QStringLiteral("expired.pem")), path(QStringLiteral("expired.key"))};
    m_selfSigned = {path(QStringLiteral("self.pem")), path(QStringLiteral("self.key"))};
}

QList<QSslCertificate> TestCertificates::authority() const
{
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(path(QStringLiteral("ca.pem")));
    // The file must hold exactly one certificate; anything else throws rather than trusting a
    // wrong set.
    if (certificates.size() != 1) {
        throw std::runtime_error("the test authority's certificate does not read");
    }
    return certificates;
}

void TestCertificates::request(const QString &name, const QString &subject) const
{
    // -nodes leaves the key unencrypted, so the server loads it without a passphrase.
    openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"), kCurve, QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), path(name + QStringLiteral(".key")), QStringLiteral("-out"),
             path(name + QStringLiteral(".csr")), QStringLiteral("-subj"), subject});
}

void TestCertificates::openssl(const QStringList &arguments) const
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // Merged channels put openssl's whole output into the error message below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Waits up to 30 seconds; a time-out, a crash or a non-zero exit all throw, and errorString
    // adds QProcess's own reason, such as a failure to start.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.first().toStdString() +
                                 " failed: " + process.readAll().toStdString() +
                                 process.errorString().toStdString());
    }
}
