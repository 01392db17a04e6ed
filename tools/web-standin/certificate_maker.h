#pragma once

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace webstandin {

// Makes a short-lived self-signed certificate with the openssl command, naming the given
// DNS names and IP addresses, so clients that trust it explicitly also check the name.
class CertificateMaker {
public:
    struct Result {
        QSslCertificate certificate;
        QSslKey privateKey;
        QString error; // empty on success
    };

    static Result make(const QStringList& dnsNames, const QList<QHostAddress>& addresses,
                       int timeoutMs = 30000);
};

} // namespace webstandin
