#pragma once

// The one input step of the Core record fuzz target. Header-only so that the
// libFuzzer binary and the corpus replay test run exactly the same code.

#include "core/models/access_grant.h"
#include "core/models/connection_test.h"
#include "core/models/device_item.h"
#include "core/models/location_item.h"
#include "core/models/personal_access.h"
#include "core/models/plan.h"
#include "core/models/record_format_error.h"
#include "core/models/share_info.h"
#include "core/models/shared_access.h"
#include "core/models/sharing_overview.h"
#include "core/models/subscription_info.h"
#include "core/models/token_pair.h"
#include "core/models/usage_summary.h"
#include "core/models/user_profile.h"
#include "core/models/vpn_config_response.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace hc_core_models_fuzz {

// Every member name any reader looks at, so that a scalar or array input can be
// tried in every position.
inline const QStringList& memberNames() {
    static const QStringList names = [] {
        const char* const keys[] = {
            "id",
            "code",
            "name",
            "price_minor",
            "currency",
            "interval",
            "device_limit",
            "traffic_limit_bytes",
            "concurrent_connection_limit",
            "is_active",
            "is_public",
            "sort_order",
            "subscription",
            "status",
            "plan_id",
            "plan_name",
            "plan",
            "current_period_end",
            "current_period_ends_at",
            "expires_at",
            "device_limit_override",
            "device_limit_snapshot",
            "traffic_limit_override_bytes",
            "traffic_limit_bytes_snapshot",
            "manage_url",
            "grace_ends_at",
            "device_public_id",
            "platform",
            "current",
            "created_at",
            "last_seen_at",
            "revoked_at",
            "user",
            "user_id",
            "email",
            "role",
            "email_verified",
            "email_verification_available",
            "tokens",
            "access_token",
            "accessToken",
            "refresh_token",
            "refreshToken",
            "token_type",
            "expires_in",
            "node_code",
            "connection_test",
            "region",
            "node_id",
            "country",
            "city",
            "online",
            "country_code",
            "available",
            "ping_ms",
            "host",
            "port",
            "protocol",
            "transport",
            "security",
            "sni",
            "timeout_ms",
            "test_targets",
            "device_id",
            "desired_revision",
            "revoked_reason",
            "config_status",
            "wireguard",
            "connection_url",
            "vless",
            "routing_policy",
            "grant",
            "node",
            "location",
            "device",
            "config_version",
            "share_url",
            "raw_config",
            "warnings",
            "bytes_up",
            "bytes_down",
            "client_id",
            "network",
            "flow",
            "server",
            "uri",
            "label",
            "interface",
            "peer",
            "private_key",
            "address",
            "dns",
            "mtu",
            "public_key",
            "preshared_key",
            "endpoint",
            "allowed_ips",
            "persistent_keepalive",
            "credential_id",
            "subscription_url",
            "links",
            "limits",
            "devices_used",
            "traffic_used_bytes",
            "own",
            "received",
            "subscription_id",
            "bytes_total",
            "limit_bytes",
        };
        QStringList list;
        for (const char* key : keys)
            list.append(QString::fromLatin1(key));
        return list;
    }();
    return names;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "core models fuzz: %s\n", what);
    std::abort();
}

// A record with a writer must read back from its own output, in memory and as the
// JSON text the cache stores.
template <typename Record> void checkRoundTrip(const Record& record, const char* name) {
    const QJsonObject written = record.toJson();
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
    try {
        if (!(Record::fromJson(written) == record)) fail(name);
        if (!(Record::fromJson(reparsed) == record)) fail(name);
    } catch (const RecordFormatError&) {
        fail(name);
    }
}

// Runs one reader; a RecordFormatError is a legitimate outcome, anything else escapes.
template <typename Read> void attempt(Read read) {
    try {
        read();
    } catch (const RecordFormatError&) {
    }
}

inline void readAll(const QJsonObject& json) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    attempt([&] {
        const Plan plan = Plan::fromJson(json);
        checkRoundTrip(plan, "Plan");
        const SubscriptionInfo info = SubscriptionInfo::fromJson(json);
        checkRoundTrip(info, "SubscriptionInfo");
        (void)info.isActive();
        (void)info.isPastDue();
        (void)info.isExpired(now);
        (void)info.daysRemaining(now);
        (void)info.withPlanName({plan, Plan{}});
    });
    attempt([&] { checkRoundTrip(DeviceItem::fromJson(json), "DeviceItem"); });
    attempt([&] { checkRoundTrip(UserProfile::fromJson(json), "UserProfile"); });
    attempt([&] { (void)TokenPair::fromJson(json); });
    attempt([&] {
        LocationItem location = LocationItem::fromJson(json);
        // The writer leaves out the ping, which is measured live.
        location.pingMs.reset();
        checkRoundTrip(location, "LocationItem");
    });
    attempt([&] { checkRoundTrip(ConnectionTest::fromJson(json), "ConnectionTest"); });
    attempt([&] { (void)AccessGrant::fromJson(json); });
    attempt([&] {
        const VpnConfigResponse response = VpnConfigResponse::fromJson(json);
        (void)response.isReady();
        (void)response.hasUsableVless();
    });
    attempt([&] { checkRoundTrip(PersonalAccess::fromJson(json), "PersonalAccess"); });
    attempt([&] { (void)SharedAccess::fromJson(json); });
    attempt([&] {
        const SharedSubscription shared = SharedSubscription::fromJson(json);
        (void)shared.isActive(now);
        (void)shared.daysRemaining(now);
    });
    attempt([&] {
        const SharingOverview overview = SharingOverview::fromJson(json);
        (void)overview.receivedFor(json.value(u"subscription_url").toString());
    });
    attempt([&] { (void)ShareInfo::fromJson(json); });
    attempt([&] { checkRoundTrip(UsageSummary::fromJson(json), "UsageSummary"); });
}

// The value in every member position at once. Filled in place into a copy of a
// prepared object: growing a QJsonObject member by member reallocates each time.
inline QJsonObject everywhere(const QJsonValue& value) {
    static const QJsonObject blank = [] {
        QJsonObject json;
        for (const QString& name : memberNames())
            json.insert(name, QJsonValue());
        return json;
    }();
    QJsonObject json = blank;
    for (auto it = json.begin(); it != json.end(); ++it)
        it.value() = value;
    return json;
}

inline int run(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isObject()) {
        readAll(document.object());
        readAll(everywhere(document.object()));
    } else if (document.isArray()) {
        const QJsonArray array = document.array();
        readAll(everywhere(array));
        for (const QJsonValue element : array)
            readAll(element.isObject() ? element.toObject() : everywhere(element));
    } else {
        // Not a document: try it as a scalar member value, and as raw text.
        const QJsonDocument wrapped = QJsonDocument::fromJson("{\"v\":" + bytes + "}");
        if (wrapped.isObject()) readAll(everywhere(wrapped.object().value(u"v")));
        readAll(everywhere(QString::fromUtf8(bytes)));
    }
    return 0;
}

} // namespace hc_core_models_fuzz
