// The TLS settings of the client's connections.
#include "client/ControlConnection.h"

#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes a throwaway certificate on curve prime256v1 with the openssl program and reads it back;
// key.pem and cert.pem stay in the caller's folder. If the program can't start, takes over 60 s or
// exits nonzero, the list is empty, and the caller's check for one certificate stops the test.
QList<QSslCertificate> selfSignedCertificate(const QString &folder)
{
    const QString path = QDir(folder).filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", QDir(folder).filePath("key.pem"), "-out", path, "-days", "2", "-subj",
                              "/CN=Extra trust"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    return QSslCertificate::fromPath(path);
}

} // namespace

// Every connection trusts the system's certificates and the configured ones.
// The system's are read once and shared: reading them again for each connect
// cost seconds of its deadline on a busy machine.
TEST(ClientTlsTest, TrustsTheSystemsCertificatesReadOnceAndTheConfiguredOnes)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty())
        GTEST_SKIP() << "the system trusts no certificates";
    QTemporaryDir dir;
    const QList<QSslCertificate> extra = selfSignedCertificate(dir.path());
    ASSERT_EQ(extra.size(), 1);

    const QList<QSslCertificate> first = ControlConnection::clientTlsConfiguration(extra).caCertificates();
    ASSERT_EQ(first.size(), system.size() + 1);
    EXPECT_TRUE(first.contains(extra.first()));
    // Counted rather than expected one by one, so that a wrong list gives one message instead of
    // one for each certificate.
    int missing = 0;
    for (const QSslCertificate &certificate : system)
        missing += !first.contains(certificate);
    EXPECT_EQ(missing, 0) << "system certificates left out";

    const QList<QSslCertificate> second = ControlConnection::clientTlsConfiguration(extra).caCertificates();
    ASSERT_EQ(second.size(), first.size());
    // Equality can't tell a shared certificate from one read again, since both hold the same data.
    // The native handle can: copies of a QSslCertificate share it, while parsing the data anew
    // makes another. The lists are compared index by index, so their order must match too.
    int readAgain = 0;
    for (qsizetype i = 0; i < first.size(); ++i)
        readAgain += first[i].handle() != second[i].handle();
    EXPECT_EQ(readAgain, 0) << "certificates read anew for the second connection";
}
