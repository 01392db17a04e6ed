/*
 * Produces a short-lived, self-signed certificate and key by running the openssl command line into
 * a temporary directory, then loading both files back as Qt SSL objects. The result holds either
 * the pair or an error text describing the step that failed.
 */
#include "certificate_maker.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace webstandin {

namespace {
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

CertificateMaker::Result CertificateMaker::make(const QStringList& dnsNames,
                                                const QList<QHostAddress>& addresses, int timeoutMs) {
    Result result;
    // The key lives on disk only inside this private directory, for the moment openssl needs.
    QTemporaryDir dir;
    // QTemporaryDir removes the directory, and the key with it, when dir goes out of scope on any
    // return path.
    if (!dir.isValid()) {
        result.error = "cannot create a temporary directory: " + dir.errorString();
        return result;
    }
    const QString keyPath = dir.filePath("key.pem");
    const QString certPath = dir.filePath("cert.pem");

    QStringList alternatives;
    for (const QString& name : dnsNames)
        alternatives << "DNS:" + name;
    for (const QHostAddress& address : addresses)
        alternatives << "IP:" + address.toString();
    // Names go before addresses in subjectAltName. The common name is the first DNS name, or the
    // first address when no names are given.
    const QString commonName = dnsNames.isEmpty() ? addresses.value(0).toString() : dnsNames.first();

    QProcess openssl;
    // Merged channels put openssl's error output into readAll for the failure message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", keyPath, "-out", certPath, "-days", "7", "-subj",
                              "/CN=" + commonName, "-addext", "subjectAltName=" + alternatives.join(',')});
    // timeoutMs is granted separately to starting and to finishing, so the whole run may wait up
    // to twice that.
    if (!openssl.waitForStarted(timeoutMs)) {
        result.error = "cannot run openssl: " + openssl.errorString();
        return result;
    }
    if (!openssl.waitForFinished(timeoutMs) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        result.error = "openssl failed: " + QString::fromLocal8Bit(openssl.readAll()).trimmed();
        return result;
    }

    // A file that can't be opened reads as empty and loads as a null certificate or key, which the
    // check below reports.
    result.certificate = QSslCertificate(readAll(certPath), QSsl::Pem);
    result.privateKey = QSslKey(readAll(keyPath), QSsl::Ec, QSsl::Pem);
    if (result.certificate.isNull() || result.privateKey.isNull())
        result.error = "openssl wrote a certificate or key that cannot be read";
    return result;
}

} // namespace webstandin
