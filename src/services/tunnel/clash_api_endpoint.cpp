/*
 * Builds API addresses and the bearer header, and makes secrets.
 */
#include "services/tunnel/clash_api_endpoint.h"

#include <QRandomGenerator>

#include <array>

QUrl ClashApiEndpoint::url(const QString& pathAndQuery) const {
    // StrictMode yields an invalid URL for malformed input instead of repairing it.
    return QUrl(QStringLiteral("http://") + controller + pathAndQuery, QUrl::StrictMode);
}

QByteArray ClashApiEndpoint::authorization() const {
    return QByteArrayLiteral("Bearer ") + secret.toUtf8();
}

QString ClashApiEndpoint::generateSecret() {
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    // Eight 32-bit words are 32 bytes, so 64 hex characters.
    return QString::fromLatin1(bytes.toHex());
}
