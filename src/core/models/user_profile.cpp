/*
 * Reads and writes the cached user. fromJson unwraps a "user" member and falls back to defaults
 * for a missing role and status; toJson writes the keys fromJson reads back.
 */
#include "core/models/user_profile.h"

#include "core/models/record_json.h"

UserProfile UserProfile::fromJson(const QJsonObject& answer) {
    const QJsonObject json = RecordJson::unwrap(answer, u"user");
    UserProfile user;
    // "user_id" is used only when "id" is absent or null; a numeric id becomes its text.
    user.id = RecordJson::text(RecordJson::firstPresent(json, {u"id", u"user_id"}));
    user.email = RecordJson::text(json.value(u"email"));
    user.role = RecordJson::text(json.value(u"role"), user.role);
    user.status = RecordJson::text(json.value(u"status"), user.status);
    // Any non-boolean, the text "true" included, leaves the field unset.
    if (const QJsonValue verified = json.value(u"email_verified"); verified.isBool())
        user.emailVerified = verified.toBool();
    // Only a JSON true enables it.
    user.emailVerificationAvailable = RecordJson::trueOnlyIfTrue(json.value(u"email_verification_available"));
    return user;
}

QJsonObject UserProfile::toJson() const {
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("role"), role},
        {QStringLiteral("status"), status},
    };
    // Leaving the key out keeps an unset value unset after a round trip.
    if (emailVerified) json.insert(QStringLiteral("email_verified"), *emailVerified);
    json.insert(QStringLiteral("email_verification_available"), emailVerificationAvailable);
    return json;
}
