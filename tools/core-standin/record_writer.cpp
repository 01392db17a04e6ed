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

QJsonObject RecordWriter::location(const Location& location) const {
    const QString status = location.online ? "online" : "offline";
    // Online nodes name the primary port so a TCP probe succeeds; port 1 is closed.
    const int probePort = location.online ? m_addresses.primaryPort : 1;
    const QJsonObject connectionTest{
        {"host", "127.0.0.1"},    {"port", probePort},
        {"node_id", location.id}, {"node_code", location.nodeCode},
        {"protocol", "vless"},    {"transport", "tcp"},
        {"security", "reality"},  {"sni", kLinkSni},
        {"timeout_ms", 3000},     {"test_targets", QJsonArray{"127.0.0.1:" + QString::number(probePort)}},
    };
    return {
        {"id", location.id},         {"node_id", location.id},      {"node_code", location.nodeCode},
        {"region", location.region}, {"country", location.country}, {"city", location.city},
        {"status", status},          {"online", location.online},   {"connection_test", connectionTest},
    };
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

    if (grant.protocol == "wireguard") {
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
        return object;
    }

    const QString link = vlessLink(*node, grant.clientId);
    object.insert("connection_url", link);
    object.insert("vless", QJsonObject{
                               {"client_id", grant.clientId},
                               {"security", "reality"},
                               {"network", "tcp"},
                               {"flow", "xtls-rprx-vision"},
                               {"server", "127.0.0.1"},
                               {"port", node->linkPort},
                               {"uri", link},
                               {"label", node->country + ", " + node->city},
                               {"protocol", "vless"},
                           });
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
        {"config_status", "ready"},
        {"links", linksFor(clientId)},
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
        {"links", linksFor(clientId)},
    };
}

QJsonArray RecordWriter::linksFor(const QString& clientId) const {
    QJsonArray links;
    for (const Location& location : m_store.locations) {
        if (location.online) links.append(vlessLink(location, clientId));
    }
    return links;
}

QString RecordWriter::vlessLink(const Location& location, const QString& clientId) const {
    const QByteArray seed = digestOf(location.id);
    const QString publicKey =
        QString::fromLatin1(seed.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString shortId = QString::fromLatin1(seed.left(4).toHex());
    const QString label = flagOf(location.region) + " " + location.country + ", " + location.city;
    return "vless://" + clientId + "@127.0.0.1:" + QString::number(location.linkPort) +
           "?encryption=none&security=reality&sni=" + kLinkSni + "&fp=chrome&pbk=" + publicKey +
           "&sid=" + shortId + "&type=tcp&flow=xtls-rprx-vision#" +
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
