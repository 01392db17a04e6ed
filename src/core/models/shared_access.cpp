/*
 * Reads a redeemed share: links with empty ones dropped, the plan name or empty text, and an
 * optional subscription URL that must be text.
 */
#include "core/models/shared_access.h"

#include "core/models/record_json.h"

SharedAccess SharedAccess::fromJson(const QJsonObject& json) {
    SharedAccess access;
    access.links = RecordJson::links(json.value(u"links"));
    access.planName = RecordJson::text(json.value(u"plan_name"));
    access.subscriptionUrl = RecordJson::optionalText(json, u"subscription_url");
    return access;
}
