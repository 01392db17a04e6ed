/*
 * Maps each Core API operation onto one ApiClient request: a path, a JSON body whose members keep
 * the order given to body(), and a parse callback that writes the decoded answer into a local that
 * the coroutine then returns. The callbacks made by into and intoList hold that local by
 * reference. Each method keeps the local in its coroutine frame and returns it only after the
 * awaited request, so the local outlives the callback. Every answer goes through asMap, so an
 * object sent as a JSON text is read like a plain object.
 */
#include "services/core_api/core_api.h"

#include "core/errors/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Serialises any single JSON value as compact JSON text, strings and numbers included, with keys
// and string values quoted and escaped.
QByteArray serialise(const QJsonValue& value) {
    // QJsonDocument writes only arrays and objects; wrap the value and unwrap it again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the wrapping brackets: the string a becomes ["a"], five bytes, and mid(1, 3) leaves
    // "a" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Builds a parse callback that reads the decoded answer as an object, through asMap, and stores it
// in target with read. Target is held by reference, so it must outlive the request.
template <typename T> ApiClient::Parse into(T& target, T (*read)(const QJsonObject&)) {
    return [&target, read](const QJsonValue& decoded) { target = read(CoreApi::asMap(decoded)); };
}

// Like into, but fills target with the objects of the answer's member array; elements that are not
// objects are skipped.
template <typename T>
ApiClient::Parse intoList(QList<T>& target, const QString& member, T (*read)(const QJsonObject&)) {
    return [&target, member, read](const QJsonValue& decoded) {
        target = CoreApi::listOf(CoreApi::asMap(decoded), member, read);
    };
}

} // namespace

CoreApi::CoreApi(ApiClient& client)
    : m_client(client) {}

QJsonObject CoreApi::asMap(const QJsonValue& decoded) {
    if (decoded.isObject()) return decoded.toObject();
    // A JSON text is decoded once more. A text holding an array, a scalar or broken JSON falls
    // through to the empty object.
    if (decoded.isString()) {
        const QJsonDocument document = QJsonDocument::fromJson(decoded.toString().toUtf8());
        if (document.isObject()) return document.object();
    }
    return {};
}

void CoreApi::appendMember(QByteArray& out, const char* key, const QJsonValue& value) {
    // out starts as the opening brace, so a size above one means a member is already written:
    // body("a", 1, "b", "x") grows from { to {"a":1 and then to {"a":1,"b":"x" before body adds
    // the closing brace.
    if (out.size() > 1) out += ',';
    // The key goes through serialise as well, so any quotes or backslashes in it are escaped.
    out += serialise(QString::fromUtf8(key)) + ':' + serialise(value);
}

QCoro::Task<TokenPair> CoreApi::login(QString email, QString password, std::optional<CancelToken> cancel) {
    TokenPair pair;
    ApiClient::PostOptions options{.body = body("email", email, "password", password),
                                   .cancel = std::move(cancel),
                                   .parse = into(pair, &TokenPair::fromJson),
                                   .retryOnConnectionError = true};
    co_await m_client.post(QStringLiteral("/auth/login"), std::move(options));
    co_return pair;
}

QCoro::Task<TokenPair> CoreApi::registerAccount(QString email, QString password, QString language,
                                                std::optional<CancelToken> cancel) {
    TokenPair pair;
    // Reads the answer itself instead of using into, because an answer that asks for verification
    // carries no token pair.
    auto read = [&pair](const QJsonValue& decoded) {
        const QJsonObject answer = asMap(decoded);
        if (answer.value(QStringLiteral("verification_required")) == QJsonValue(true)) {
            // Only an explicit false for code_sent gives not_sent; a missing or different value
            // reports sent.
            const bool notSent = answer.value(QStringLiteral("code_sent")) == QJsonValue(false);
            throw AppException(AppErrorKind::emailNotVerified,
                               notSent ? QStringLiteral("not_sent") : QStringLiteral("sent"));
        }
        pair = TokenPair::fromJson(answer);
    };
    ApiClient::PostOptions options{.body = body("email", email, "password", password, "language", language),
                                   .cancel = std::move(cancel),
                                   .parse = read,
                                   .retryOnConnectionError = true};
    co_await m_client.post(QStringLiteral("/auth/register"), std::move(options));
    co_return pair;
}

QCoro::Task<TokenPair> CoreApi::verifyEmail(QString email, QString code) {
    TokenPair pair;
    ApiClient::PostOptions options{.body = body("email", email, "code", code),
                                   .parse = into(pair, &TokenPair::fromJson)};
    co_await m_client.post(QStringLiteral("/auth/email/verify"), std::move(options));
    co_return pair;
}

QCoro::Task<> CoreApi::resendEmailCode(QString email, QString language) {
    ApiClient::PostOptions options{.body = body("email", email, "language", language)};
    co_await m_client.post(QStringLiteral("/auth/email/resend"), std::move(options));
}

QCoro::Task<> CoreApi::requestPasswordReset(QString email, QString language) {
    ApiClient::PostOptions options{.body = body("email", email, "language", language),
                                   .retryOnConnectionError = true};
    co_await m_client.post(QStringLiteral("/auth/password-reset/request"), std::move(options));
}

QCoro::Task<TokenPair> CoreApi::refresh(QString refreshToken) {
    TokenPair pair;
    // The refresh goes through postWithoutAuth, which takes the body and the parse callback
    // directly rather than as PostOptions.
    co_await m_client.postWithoutAuth(QStringLiteral("/auth/refresh"), body("refresh_token", refreshToken),
                                      into(pair, &TokenPair::fromJson));
    co_return pair;
}

QCoro::Task<> CoreApi::logout(QString refreshToken) {
    // Only AppException is swallowed here; an exception of any other type still leaves this
    // coroutine.
    try {
        ApiClient::PostOptions options{.body = body("refresh_token", refreshToken)};
        co_await m_client.post(QStringLiteral("/auth/logout"), std::move(options));
    } catch (const AppException&) {
        // The local sign-out goes ahead whatever the Core API says.
    }
}

QCoro::Task<UserProfile> CoreApi::me() {
    UserProfile profile;
    co_await m_client.get(QStringLiteral("/me"), into(profile, &UserProfile::fromJson));
    co_return profile;
}

QCoro::Task<> CoreApi::sendMyEmailCode(QString language) {
    ApiClient::PostOptions options{.body = body("language", language)};
    co_await m_client.post(QStringLiteral("/me/email/send-code"), std::move(options));
}

QCoro::Task<> CoreApi::verifyMyEmail(QString code) {
    ApiClient::PostOptions options{.body = body("code", code)};
    co_await m_client.post(QStringLiteral("/me/email/verify"), std::move(options));
}

QCoro::Task<QList<DeviceItem>> CoreApi::devices() {
    QList<DeviceItem> items;
    // The devices sit under the answer's devices member; a missing or non-array member gives an
    // empty list.
    co_await m_client.get(QStringLiteral("/me/devices"),
                          intoList(items, QStringLiteral("devices"), &DeviceItem::fromJson));
    co_return items;
}

QCoro::Task<DeviceItem> CoreApi::registerDevice(QString name, QString platform) {
    DeviceItem device;
    ApiClient::PostOptions options{.body = body("name", name, "platform", platform),
                                   .parse = into(device, &DeviceItem::fromJson)};
    co_await m_client.post(QStringLiteral("/me/devices"), std::move(options));
    co_return device;
}

QCoro::Task<> CoreApi::revokeDevice(QString deviceId) {
    co_await m_client.deleteRequest(ApiPath::withId(QStringLiteral("/me/devices/{id}"), deviceId));
}

QCoro::Task<UsageSummary> CoreApi::usage() {
    UsageSummary summary;
    co_await m_client.get(QStringLiteral("/me/usage"), into(summary, &UsageSummary::fromJson));
    co_return summary;
}

QCoro::Task<PersonalAccess> CoreApi::myAccess() {
    PersonalAccess access;
    // The endpoint is a POST whose body is an empty JSON object.
    ApiClient::PostOptions options{.body = QByteArray("{}"),
                                   .parse = into(access, &PersonalAccess::fromJson),
                                   .retryOnConnectionError = true};
    co_await m_client.post(QStringLiteral("/me/access"), std::move(options));
    co_return access;
}

QCoro::Task<ShareInfo> CoreApi::myShare() {
    ShareInfo share;
    ApiClient::PostOptions options{.body = QByteArray("{}"), .parse = into(share, &ShareInfo::fromJson)};
    co_await m_client.post(QStringLiteral("/me/share"), std::move(options));
    co_return share;
}

QCoro::Task<SharingOverview> CoreApi::mySharing() {
    SharingOverview overview;
    co_await m_client.get(QStringLiteral("/me/sharing"), into(overview, &SharingOverview::fromJson));
    co_return overview;
}

QCoro::Task<QList<Plan>> CoreApi::plans() {
    QList<Plan> items;
    co_await m_client.get(QStringLiteral("/plans"),
                          intoList(items, QStringLiteral("plans"), &Plan::fromJson));
    co_return items;
}

QCoro::Task<SubscriptionInfo> CoreApi::currentSubscription() {
    SubscriptionInfo subscription;
    co_await m_client.get(QStringLiteral("/subscriptions/current"),
                          into(subscription, &SubscriptionInfo::fromJson));
    co_return subscription;
}

QCoro::Task<SubscriptionInfo> CoreApi::createSubscription(QString planId) {
    SubscriptionInfo subscription;
    ApiClient::PostOptions options{.body = body("plan_id", planId),
                                   .parse = into(subscription, &SubscriptionInfo::fromJson)};
    co_await m_client.post(QStringLiteral("/subscriptions"), std::move(options));
    co_return subscription;
}

QCoro::Task<QList<LocationItem>> CoreApi::locations() {
    QList<LocationItem> items;
    // Named, not written inside the awaited call: GCC 12 destroys such a lambda twice.
    auto read = [&items](const QJsonValue& decoded) {
        const QJsonObject answer = asMap(decoded);
        const QJsonValue locations = answer.value(QStringLiteral("locations"));
        const bool fallBack = locations.isUndefined() || locations.isNull();
        items = listOf(answer, fallBack ? QStringLiteral("nodes") : QStringLiteral("locations"),
                       &LocationItem::fromJson);
    };
    co_await m_client.get(QStringLiteral("/locations"), read);
    co_return items;
}

QCoro::Task<AccessGrant> CoreApi::createAccessGrant(QString deviceId, QString nodeId) {
    AccessGrant grant;
    // The body lists the node before the device, the reverse of the parameters, and always asks
    // for the vless protocol.
    ApiClient::PostOptions options{.body =
                                       body("node_id", nodeId, "device_id", deviceId, "protocol", "vless"),
                                   .parse = into(grant, &AccessGrant::fromJson)};
    co_await m_client.post(QStringLiteral("/access/grants"), std::move(options));
    co_return grant;
}

QCoro::Task<VpnConfigResponse> CoreApi::grantConfig(QString grantId) {
    VpnConfigResponse config;
    co_await m_client.get(ApiPath::withId(QStringLiteral("/access/grants/{id}/config"), grantId),
                          into(config, &VpnConfigResponse::fromJson));
    co_return config;
}

QCoro::Task<AccessGrant> CoreApi::revokeAccessGrant(QString grantId) {
    AccessGrant grant;
    // No body is set here; only the answer is read, as an AccessGrant, and returned.
    ApiClient::PostOptions options{.parse = into(grant, &AccessGrant::fromJson)};
    co_await m_client.post(ApiPath::withId(QStringLiteral("/access/grants/{id}/revoke"), grantId),
                           std::move(options));
    co_return grant;
}

QCoro::Task<SharedAccess> CoreApi::redeemShare(QString shareToken, QString deviceName, QString platform) {
    SharedAccess access;
    ApiClient::PostOptions options{
        .body = body("token", shareToken, "device_name", deviceName, "platform", platform),
        .parse = into(access, &SharedAccess::fromJson)};
    co_await m_client.post(QStringLiteral("/share/redeem"), std::move(options));
    co_return access;
}
