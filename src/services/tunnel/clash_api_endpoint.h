#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the engine's Clash API listens and the secret it demands. The secret is made
// afresh for every engine start, so no other local process or web page can drive it.
struct ClashApiEndpoint {
    static constexpr char kDefaultController[] = "127.0.0.1:47983";

    // host:port, as the document's "external_controller".
    QString controller = QString::fromLatin1(kDefaultController);
    QString secret;

    // http://<controller><pathAndQuery>
    QUrl url(const QString& pathAndQuery) const;
    // The value of the Authorization header: "Bearer " and the secret.
    QByteArray authorization() const;

    // 32 random bytes from the system's secure source, as lower-case hex.
    static QString generateSecret();
};
