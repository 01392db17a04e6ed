#include "core/models/personal_access.h"

#include "core/models/record_json.h"

#include <QJsonArray>

PersonalAccess PersonalAccess::fromJson(const QJsonObject& json) {
    PersonalAccess access;
    access.credentialId = RecordJson::text(json.value(u"credential_id"));
    access.subscriptionUrl = RecordJson::optionalText(json, u"subscription_url");
    access.configStatus = RecordJson::text(json.value(u"config_status"), access.configStatus);
    access.links = RecordJson::links(json.value(u"links"));
    return access;
}

QJsonObject PersonalAccess::toJson() const {
    return QJsonObject{
        {QStringLiteral("credential_id"), credentialId},
        {QStringLiteral("subscription_url"), RecordJson::write(subscriptionUrl)},
        {QStringLiteral("config_status"), configStatus},
        {QStringLiteral("links"), QJsonArray::fromStringList(links)},
    };
}
