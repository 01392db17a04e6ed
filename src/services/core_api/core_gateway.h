#pragma once

#include "core/models/client_config.h"
#include "services/core_api/core_api.h"

#include <optional>

// The one way screens and services reach the Core API. Adds the client's rules on
// top of the raw endpoints: a missing subscription is the "no subscription" record,
// removed devices are hidden and this one is marked, plan names are filled in, and
// the client configuration is built in. Arguments come in the order of CoreApi's, which
// is the order of the request body's members.
class CoreGateway {
    Q_DISABLE_COPY_MOVE(CoreGateway)
public:
    explicit CoreGateway(CoreApi& api);

    // The record that stands for an account without a subscription.
    static SubscriptionInfo noSubscription();

    QCoro::Task<TokenPair> login(QString email, QString password, std::optional<CancelToken> cancel = {});
    QCoro::Task<TokenPair> registerAccount(QString email, QString password, QString language,
                                           std::optional<CancelToken> cancel = {});
    QCoro::Task<TokenPair> verifyEmail(QString email, QString code);
    QCoro::Task<> resendEmailCode(QString email, QString language);
    QCoro::Task<> forgotPassword(QString email, QString language);
    QCoro::Task<TokenPair> refresh(QString refreshToken);
    QCoro::Task<> logout(QString refreshToken);
    QCoro::Task<UserProfile> me();
    QCoro::Task<> sendMyEmailCode(QString language);
    QCoro::Task<> verifyMyEmail(QString code);
    QCoro::Task<DeviceItem> registerDevice(QString deviceName, QString platform);
    // Revoked devices left out; the one whose id is the stored device id marked current.
    QCoro::Task<QList<DeviceItem>> devices();
    QCoro::Task<> revokeDevice(QString deviceId);
    QCoro::Task<QList<Plan>> plans();
    // A 404 answer gives noSubscription().
    QCoro::Task<SubscriptionInfo> subscription();
    QCoro::Task<SubscriptionInfo> createSubscription(QString planId);
    // None on a 404 answer.
    QCoro::Task<std::optional<UsageSummary>> usage();
    QCoro::Task<QList<LocationItem>> locations();
    // None on a 404 or 422 answer.
    QCoro::Task<std::optional<PersonalAccess>> personalAccess();
    QCoro::Task<SharingOverview> sharing();
    QCoro::Task<ShareInfo> myShare();
    QCoro::Task<SharedAccess> redeemShare(QString shareToken, QString deviceName, QString platform);
    QCoro::Task<AccessGrant> createAccessGrant(QString deviceId, QString nodeId);
    QCoro::Task<VpnConfigResponse> grantConfig(QString grantId);
    QCoro::Task<AccessGrant> revokeAccessGrant(QString grantId);
    // Makes no request, so it answers at once, offline too.
    ClientConfig clientConfig() const { return ClientConfig::builtIn(); }

private:
    // Names the subscription after its plan; never fails (a failed plan fetch leaves it as sent).
    QCoro::Task<SubscriptionInfo> withPlanName(SubscriptionInfo subscription);

    CoreApi& m_api;
};
