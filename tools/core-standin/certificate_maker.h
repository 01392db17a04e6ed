#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace standin {

// Makes a short-lived self-signed certificate for 127.0.0.1 with the openssl command,
// so the stand-in can serve HTTPS that clients trust explicitly.
class CertificateMaker {
public:
    struct Result {
        QSslCertificate certificate;
        QSslKey privateKey;
        QString error; // empty on success
    };

    static Result make(int timeoutMs = 30000);
};

} // namespace standin
