#pragma once

#include "api_types.h"

#include <QJsonObject>

#include <initializer_list>
#include <optional>

namespace standin {

// A request body read as a JSON object, or the error answer that explains why not.
struct BodyRead {
    bool ok = false;
    QJsonObject object;
    ApiReply error;
};

// Empty bodies count as {} only where an operation takes no members.
BodyRead readObjectBody(const QByteArray& body, bool emptyAllowed);

// Required text member; nullopt with *error set when it is absent, null or not a text.
std::optional<QString> requiredText(const QJsonObject& object, const QString& key, ApiReply* error);

// Optional text member: absent or null gives fallback; another type sets *error.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key, ApiReply* error,
                                    const QString& fallback = {});

// A JSON number without a fraction.
bool isInteger(const QJsonValue& value);

// Reports a member that is not one of the known keys, so a typo in a test fails loudly.
std::optional<ApiReply> unknownMember(const QJsonObject& body, std::initializer_list<const char*> known);

} // namespace standin
