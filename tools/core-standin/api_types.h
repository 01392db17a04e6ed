#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace standin {

// One request as the handlers see it, already stripped of its base path.
struct ApiRequest {
    QByteArray method;
    QString path;         // as sent (percent-encoded), relative to the base ("/me/devices/abc")
    QStringList segments; // path segments, each percent-decoded on its own
    QUrlQuery query;
    QByteArray body;
    QByteArray authorization; // raw header value; empty when absent
    QByteArray features;      // X-Halcyrene-Features
    QByteArray requestId;     // X-Request-Id
};

struct ApiReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

ApiReply jsonReply(int status, const QJsonObject& body);
ApiReply errorReply(int status, const QString& code, const QString& message);
ApiReply validationError(const QString& field, const QString& message);

} // namespace standin
