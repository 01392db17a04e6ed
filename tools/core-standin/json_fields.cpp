#include "json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace standin {

ApiReply jsonReply(int status, const QJsonObject& body) {
    return ApiReply{status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json"};
}

ApiReply errorReply(int status, const QString& code, const QString& message) {
    return jsonReply(status, QJsonObject{{"code", code}, {"message", message}});
}

ApiReply validationError(const QString& field, const QString& message) {
    return jsonReply(422, QJsonObject{{"code", "validation_failed"}, {"field", field}, {"message", message}});
}

BodyRead readObjectBody(const QByteArray& body, bool emptyAllowed) {
    BodyRead read;
    if (body.trimmed().isEmpty()) {
        read.ok = emptyAllowed;
        if (!emptyAllowed) read.error = errorReply(400, "invalid_json", "A JSON object body is required.");
        return read;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        read.error = errorReply(400, "invalid_json", "The body is not valid JSON.");
        return read;
    }
    if (!document.isObject()) {
        read.error = errorReply(422, "body_not_object", "The body must be a JSON object.");
        return read;
    }
    read.ok = true;
    read.object = document.object();
    return read;
}

std::optional<QString> requiredText(const QJsonObject& object, const QString& key, ApiReply* error) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        *error = validationError(key, value.isUndefined() || value.isNull() ? key + " is required."
                                                                            : key + " must be a string.");
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key, ApiReply* error,
                                    const QString& fallback) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isString()) {
        *error = validationError(key, key + " must be a string.");
        return std::nullopt;
    }
    return value.toString();
}

bool isInteger(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

std::optional<ApiReply> unknownMember(const QJsonObject& body, std::initializer_list<const char*> known) {
    for (const QString& key : body.keys()) {
        bool found = false;
        for (const char* name : known)
            found = found || key == QLatin1String(name);
        if (!found) return validationError(key, "Unknown member " + key + ".");
    }
    return std::nullopt;
}

} // namespace standin
