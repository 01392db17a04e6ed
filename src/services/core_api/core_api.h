#pragma once

#include "core/api/api_client.h"
#include "core/models/access_grant.h"
#include "core/models/device_item.h"
#include "core/models/location_item.h"
#include "core/models/personal_access.h"
#include "core/models/plan.h"
#include "core/models/share_info.h"
#include "core/models/shared_access.h"
#include "core/models/sharing_overview.h"
#include "core/models/subscription_info.h"
#include "core/models/token_pair.h"
#include "core/models/usage_summary.h"
#include "core/models/user_profile.h"
#include "core/models/vpn_config_response.h"

#include <QJsonObject>
#include <QList>

// The typed surface of the Core API: one operation per endpoint. Holds the HTTP
// client and nothing else.
class CoreApi {
    Q_DISABLE_COPY_MOVE(CoreApi)
public:
    explicit CoreApi(ApiClient& client);

    QCoro::Task<TokenPair> login(QString email, QString password, std::optional<CancelToken> cancel = {});
    // Fails with emailNotVerified (message "sent" or "not_sent") when the address must be confirmed first.
    QCoro::Task<TokenPair> registerAccount(QString email, QString password, QString language,
                                           std::optional<CancelToken> cancel = {});
    QCoro::Task<TokenPair> verifyEmail(QString email, QString code);
    QCoro::Task<> resendEmailCode(QString email, QString language);
    QCoro::Task<> requestPasswordReset(QString email, QString language);
    QCoro::Task<TokenPair> refresh(QString refreshToken);
    // Never fails with an AppException: signing out locally must not depend on it.
    QCoro::Task<> logout(QString refreshToken);
    QCoro::Task<UserProfile> me();
    QCoro::Task<> sendMyEmailCode(QString language);
    QCoro::Task<> verifyMyEmail(QString code);
    QCoro::Task<QList<DeviceItem>> devices();
    QCoro::Task<DeviceItem> registerDevice(QString name, QString platform);
    QCoro::Task<> revokeDevice(QString deviceId);
    QCoro::Task<UsageSummary> usage();
    QCoro::Task<PersonalAccess> myAccess();
    QCoro::Task<ShareInfo> myShare();
    QCoro::Task<SharingOverview> mySharing();
    QCoro::Task<QList<Plan>> plans();
    QCoro::Task<SubscriptionInfo> currentSubscription();
    QCoro::Task<SubscriptionInfo> createSubscription(QString planId);
    QCoro::Task<QList<LocationItem>> locations();
    QCoro::Task<AccessGrant> createAccessGrant(QString deviceId, QString nodeId);
    QCoro::Task<VpnConfigResponse> grantConfig(QString grantId);
    QCoro::Task<AccessGrant> revokeAccessGrant(QString grantId);
    QCoro::Task<SharedAccess> redeemShare(QString shareToken, QString deviceName, QString platform);

    // The decoded answer as an object: objects as they are, a text holding a JSON
    // object decoded, anything else an empty object.
    static QJsonObject asMap(const QJsonValue& decoded);
    // The objects of `member` read with `read`; a non-array member gives an empty list.
    template <typename T>
    static QList<T> listOf(const QJsonObject& answer, const QString& member, T (*read)(const QJsonObject&));
    // A JSON object with its members in the given order: body("a", 1, "b", "x").
    // (Variadic: an initializer list inside a coroutine trips GCC 12.)
    template <typename... KeysAndValues> static QByteArray body(const KeysAndValues&... keysAndValues) {
        QByteArray out = "{";
        appendMembers(out, keysAndValues...);
        return out + '}';
    }

private:
    static void appendMember(QByteArray& out, const char* key, const QJsonValue& value);
    static void appendMembers(QByteArray&) {}
    template <typename Value, typename... Rest>
    static void appendMembers(QByteArray& out, const char* key, const Value& value, const Rest&... rest) {
        appendMember(out, key, QJsonValue(value));
        appendMembers(out, rest...);
    }

    ApiClient& m_client;
};

template <typename T>
QList<T> CoreApi::listOf(const QJsonObject& answer, const QString& member, T (*read)(const QJsonObject&)) {
    QList<T> items;
    const QJsonValue list = answer.value(member);
    if (!list.isArray()) return items;
    for (const QJsonValue& element : list.toArray()) {
        if (element.isObject()) items.append(read(element.toObject()));
    }
    return items;
}
