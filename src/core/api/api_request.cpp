#include "core/api/api_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QJsonValue ApiResponse::decoded() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) return document.object();
        if (document.isArray()) return document.array();
    }
    // Scalars and non-JSON answers are handed on as text.
    const QString text = QString::fromUtf8(body).trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]");
        if (wrapped.isArray() && wrapped.array().first().isString()) return wrapped.array().first();
    }
    return QString::fromUtf8(body);
}
