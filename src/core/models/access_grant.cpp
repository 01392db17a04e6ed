#include "core/models/access_grant.h"

#include "core/models/record_json.h"

AccessGrant AccessGrant::fromJson(const QJsonObject& json) {
    // node_id, device_id, protocol, status, the dates and desired_revision are read
    // with conversion and cannot fail; only the optional text is checked.
    (void)RecordJson::optionalText(json, u"revoked_reason");
    AccessGrant grant;
    grant.id = RecordJson::text(json.value(u"id"));
    return grant;
}
