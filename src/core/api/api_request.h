#pragma once

#include "core/api/cancel_token.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QVariantMap>

#include <optional>

// One request as the hooks see it. Paths are relative to the active base address.
struct ApiRequest {
    QByteArray method;
    QString path;
    std::optional<QByteArray> body; // serialised JSON, keys in the caller's order
    QMap<QByteArray, QByteArray> headers;
    QVariantMap attributes; // local to this client, never sent
    std::optional<CancelToken> cancelToken;
    QString route; // what the log says instead of the path (ids left out)
};

struct ApiResponse {
    int status = 0;
    QByteArray body;
    // The decoded body: an object or a list when it is JSON, else the text itself.
    QJsonValue decoded() const;
};
