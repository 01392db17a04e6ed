#include "record_writer.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUuid>

namespace standin {

namespace {
constexpr auto kLinkSni = "cdn.example.net";

QString flagOf(const QString& region) {
    const QString upper = region.toUpper();
    if (upper.size() != 2) return {};
    char32_t flag[2];
    for (int i = 0; i < 2; ++i)
        flag[i] = U'\U0001F1E6' + char32_t(upper.at(i).unicode() - 'A');
    return QString::fromUcs4(flag, 2);
}

QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

QJsonValue optionalInt(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Writes over object: each member of changes replaces the same one, and a null member removes it.
void applyOverrides(QJsonObject& object, const QJsonObject& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            object.remove(it.key());
        else
            object.insert(it.key(), it.value());
    }
}
} // namespace

QString PublicAddresses::primaryBase() const {
    return scheme + "://127.0.0.1:" + QString::number(primaryPort) + "/core/v1";
}

QString PublicAddresses::mirrorBase() const {
    return scheme + "://127.0.0.1:" + QString::number(mirrorPort) + "/v1";
}

RecordWriter::RecordWriter(const CoreStore& store, const PublicAddresses& addresses)
    : m_store(store)
    , m_addresses(addresses) {}

QJsonValue RecordWriter::date(const QDateTime& value) {
    if (!value.isValid()) return QJsonValue(QJsonValue::Null);
    return value.toUTC().toString(Qt::ISODate);
}

QJsonObject RecordWriter::plan(const Plan& plan) const {
    return {
        {"id", plan.id},
        {"code", plan.code},
        {"name", plan.name},
        {"price_minor", plan.priceMinor},
        {"currency", plan.currency},
        {"interval", plan.interval},
        {"device_limit", plan.deviceLimit ? QJsonValue(*plan.deviceLimit) : QJsonValue(QJsonValue::Null)},
        {"traffic_limit_bytes", optionalInt(plan.trafficLimitBytes)},
        {"concurrent_connection_limit", plan.concurrentConnectionLimit
                                            ? QJsonValue(*plan.concurrentConnectionLimit)
                                            : QJsonValue(QJsonValue::Null)},
        {"is_active", plan.isActive},
        {"is_public", plan.isPublic},
        {"sort_order", plan.sortOrder},
    };
}

QString RecordWriter::planName(const Account& account) const {
    if (!account.subscription) return {};
    const Plan* plan = m_store.planById(account.subscription->planId);
    return plan ? plan->name : account.subscription->planId;
}

QJsonObject RecordWriter::subscription(const Account& account) const {
    const Subscription& sub = *account.subscription;
    return {
        {"id", sub.id},
        {"status", m_store.subscriptionStatus(account)},
        {"plan_id", sub.planId},
        {"plan_name", planName(account)},
        {"current_period_end", date(sub.currentPeriodEnd)},
        {"device_limit_snapshot", m_store.deviceLimit(account)},
        {"traffic_limit_bytes_snapshot", optionalInt(m_store.trafficLimit(account))},
        {"grace_ends_at", date(sub.graceEndsAt)},
    };
}

QJsonObject RecordWriter::device(const Device& device, bool current) const {
    return {
        {"id", device.id},
        {"device_public_id", device.publicId},
        {"platform", device.platform},
        {"name", device.name},
        {"current", current},
        {"created_at", date(device.createdAt)},
        {"last_seen_at", date(device.lastSeenAt)},
        {"revoked_at", date(device.revokedAt)},
    };
}

QJsonObject RecordWriter::user(const Account& account) const {
    return {
        {"id", account.id},
        {"email", account.email},
        {"role", account.role},
        {"status", account.status},
        {"email_verified", account.emailVerified},
        {"email_verification_available", true},
        {"created_at", date(account.createdAt)},
    };
}

QJsonObject RecordWriter::tokens(const TokenPair& pair) const {
    return {
        {"access_token", pair.accessToken},
        {"refresh_token", pair.refreshToken},
        {"token_type", "Bearer"},
        {"expires_in", pair.expiresInSeconds},
    };
}

QJsonValue RecordWriter::connectionTest(const Location& location) const {
    if (!location.hasConnectionTest) return QJsonValue(QJsonValue::Null);
    // Online nodes name the primary port so a TCP probe succeeds; port 1 is closed.
    QJsonObject test{
        {"host", "127.0.0.1"},    {"port", location.online ? m_addresses.primaryPort : 1},
        {"node_id", location.id}, {"node_code", location.nodeCode},
        {"protocol", "vless"},    {"transport", "tcp"},
        {"security", "tls"},      {"sni", kLinkSni},
        {"timeout_ms", 3000},
    };
    applyOverrides(test, location.test);
    if (!location.test.contains("test_targets")) {
        const QJsonValue port = test.value("port");
        const QString portText = port.isDouble() ? QString::number(port.toInteger()) : port.toString();
        test.insert("test_targets", QJsonArray{test.value("host").toString() + ":" + portText});
    }
    return test;
}

QJsonObject RecordWriter::location(const Location& location) const {
    QJsonObject object{
        {"id", location.id},
        {"node_id", location.id},
        {"node_code", location.nodeCode},
        {"region", location.region},
        {"country", location.country},
        {"city", location.city},
        {"status", location.online ? "online" : "offline"},
        {"online", location.online},
        {"connection_test", connectionTest(location)},
    };
    applyOverrides(object, location.extra);
    return object;
}

QJsonObject RecordWriter::grant(const Grant& grant) const {
    QJsonObject object{
        {"id", grant.id},
        {"node_id", grant.nodeId},
        {"device_id", grant.deviceId},
        {"protocol", grant.protocol},
        {"status", grant.status},
        {"expires_at", date(grant.expiresAt)},
        {"created_at", date(grant.createdAt)},
        {"revoked_at", date(grant.revokedAt)},
        {"desired_revision", 1},
    };
    if (!grant.revokedReason.isEmpty()) object.insert("revoked_reason", grant.revokedReason);
    return object;
}

QJsonObject RecordWriter::grantConfig(const Grant& grant, bool ready) const {
    const Location* node = m_store.locationById(grant.nodeId);
    QJsonObject object{
        {"config_status", ready ? "ready" : "pending_runtime_config"},
        {"grant", this->grant(grant)},
        {"config_version", ready ? 1 : 0},
        {"warnings", QJsonArray{}},
        {"bytes_up", 0},
        {"bytes_down", 0},
    };
    if (node) object.insert("node", location(*node));
    if (!ready || !node) return object;

    QString shape = m_store.readyShapeFor(grant);
    if (shape == QLatin1String("auto"))
        shape = grant.protocol == QLatin1String("wireguard") ? "wireguard" : "vless";
    const bool wireguard =
        shape == QLatin1String("wireguard") || shape == QLatin1String("vless_and_wireguard");
    const bool vlessSection = shape == QLatin1String("vless") || shape == QLatin1String("vless_uri_only") ||
                              shape == QLatin1String("vless_and_wireguard");
    const bool topLevelUrl = shape == QLatin1String("vless") ||
                             shape == QLatin1String("connection_url_only") ||
                             shape == QLatin1String("vless_and_wireguard");

    if (wireguard) {
        const QByteArray seed = digestOf(grant.id);
        object.insert(
            "wireguard",
            QJsonObject{
                {"interface", QJsonObject{{"private_key", QString::fromLatin1(seed.toBase64())},
                                          {"address", "10.66.0.2/32"},
                                          {"dns", QJsonArray{"10.66.0.1"}},
                                          {"mtu", 1280}}},
                {"peer", QJsonObject{{"public_key", QString::fromLatin1(digestOf(node->id).toBase64())},
                                     {"endpoint", "127.0.0.1:" + QString::number(node->linkPort)},
                                     {"allowed_ips", QJsonArray{"0.0.0.0/0", "::/0"}},
                                     {"persistent_keepalive", 25}}},
            });
    }
    const QString link = vlessLink(*node, grant.clientId);
    if (topLevelUrl) object.insert("connection_url", link);
    if (vlessSection) {
        const LinkStyle style = linkStyle(*node);
        QJsonObject vless{
            {"client_id", grant.clientId},
            {"security", style.security},
            {"network", style.transport},
            {"server", "127.0.0.1"},
            {"port", node->linkPort},
            {"uri", link},
            {"label", node->country + ", " + node->city},
            {"protocol", "vless"},
        };
        if (!style.flow.isEmpty()) vless.insert("flow", style.flow);
        object.insert("vless", vless);
    }
    if (topLevelUrl || vlessSection)
        object.insert("routing_policy", QJsonObject{{"mode", "full_tunnel"}, {"bypass_lan", true}});
    return object;
}

QJsonObject RecordWriter::usage(const Account& account) const {
    return {
        {"subscription_id", account.subscription ? account.subscription->id : QString()},
        {"bytes_up", account.bytesUp},
        {"bytes_down", account.bytesDown},
        {"bytes_total", account.bytesUp + account.bytesDown},
        {"limit_bytes", optionalInt(m_store.trafficLimit(account))},
    };
}

QJsonObject RecordWriter::personalAccess(const Account& account) const {
    const QString clientId =
        QUuid::createUuidV5(QUuid(), account.personalCredentialId).toString(QUuid::WithoutBraces);
    return {
        {"credential_id", account.personalCredentialId},
        {"subscription_url", personalSubscriptionUrl(account)},
        {"config_status", account.personalConfigStatus.isEmpty() ? "ready" : account.personalConfigStatus},
        {"links", account.personalLinks ? *account.personalLinks : linksFor(clientId)},
    };
}

QJsonObject RecordWriter::shareLimits(const Account& owner) const {
    return {
        {"device_limit", m_store.deviceLimit(owner)},
        {"devices_used", m_store.activeDeviceCount(owner.id) + m_store.redemptionCount(owner.id)},
        {"traffic_limit_bytes", optionalInt(m_store.trafficLimit(owner))},
        {"traffic_used_bytes", owner.bytesUp + owner.bytesDown},
    };
}

QJsonObject RecordWriter::shareInfo(const Account& owner) const {
    return {
        {"share_url", shareUrl(owner)},
        {"expires_at", date(owner.shareExpiresAt)},
        {"limits", shareLimits(owner)},
    };
}

QJsonObject RecordWriter::sharedSubscription(const Account& owner, const QJsonArray& links) const {
    QJsonObject object{
        {"plan_name", planName(owner)},
        {"status", m_store.subscriptionStatus(owner)},
        {"expires_at", owner.subscription ? date(owner.subscription->currentPeriodEnd) : QJsonValue()},
        {"limits", shareLimits(owner)},
        {"links", links},
    };
    if (!owner.shareSubscriptionToken.isEmpty())
        object.insert("subscription_url", shareSubscriptionUrl(owner));
    return object;
}

QJsonObject RecordWriter::sharedAccess(const Account& owner, const QString& clientId) const {
    return {
        {"plan_name", planName(owner)},
        {"subscription_url", shareSubscriptionUrl(owner)},
        {"expires_at", owner.subscription ? date(owner.subscription->currentPeriodEnd) : QJsonValue()},
        {"links", sharedLinks(owner, clientId)},
    };
}

QJsonArray RecordWriter::sharedLinks(const Account& owner, const QString& clientId) const {
    return owner.shareLinks ? *owner.shareLinks : linksFor(clientId);
}

QJsonArray RecordWriter::linksFor(const QString& clientId) const {
    QJsonArray links;
    for (const Location& location : m_store.locations) {
        if (location.online) links.append(vlessLink(location, clientId));
    }
    return links;
}

RecordWriter::LinkStyle RecordWriter::linkStyle(const Location& location) {
    const auto text = [&location](const char* key, const char* fallback) {
        const QJsonValue value = location.test.value(QLatin1String(key));
        return value.isString() ? value.toString().toLower() : QString::fromLatin1(fallback);
    };
    LinkStyle style;
    style.security = text("security", "tls");
    if (style.security != QLatin1String("reality") && style.security != QLatin1String("tls"))
        style.security = "none";
    style.transport = text("transport", "tcp");
    // Vision needs a raw TCP stream under TLS or REALITY.
    if (style.transport == QLatin1String("tcp") && style.security != QLatin1String("none"))
        style.flow = "xtls-rprx-vision";
    return style;
}

QString RecordWriter::vlessLink(const Location& location, const QString& clientId) const {
    const LinkStyle style = linkStyle(location);
    QString query = "encryption=none&security=" + style.security;
    if (style.security != QLatin1String("none")) query += QLatin1String("&sni=") + kLinkSni + "&fp=chrome";
    if (style.security == QLatin1String("reality")) {
        const QByteArray seed = digestOf(location.id);
        query += "&pbk=" +
                 QString::fromLatin1(
                     seed.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                 "&sid=" + QString::fromLatin1(seed.left(4).toHex());
    }
    query += "&type=" + QString::fromLatin1(QUrl::toPercentEncoding(style.transport));
    if (!style.flow.isEmpty()) query += "&flow=" + style.flow;
    const QString label = flagOf(location.region) + " " + location.country + ", " + location.city;
    return "vless://" + clientId + "@127.0.0.1:" + QString::number(location.linkPort) + "?" + query + "#" +
           QString::fromLatin1(QUrl::toPercentEncoding(label));
}

QString RecordWriter::shareUrl(const Account& owner) const {
    return m_addresses.mirrorBase() + "/share/" + owner.shareToken;
}

QString RecordWriter::shareSubscriptionUrl(const Account& owner) const {
    return m_addresses.mirrorBase() + "/sub/" + owner.shareSubscriptionToken;
}

QString RecordWriter::personalSubscriptionUrl(const Account& account) const {
    return m_addresses.mirrorBase() + "/sub/" + account.personalCredentialId;
}

} // namespace standin
