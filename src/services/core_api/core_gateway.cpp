#include "services/core_api/core_gateway.h"

#include "core/errors/app_exception.h"
#include "core/storage/secure_store.h"
#include "core/storage/secure_store_error.h"
#include "core/storage/storage_keys.h"

namespace {

bool answeredWith(const AppException& error, std::initializer_list<int> statuses) {
    const auto status = error.statusCode();
    return status && std::find(statuses.begin(), statuses.end(), *status) != statuses.end();
}

} // namespace

CoreGateway::CoreGateway(CoreApi& api)
    : m_api(api) {}

SubscriptionInfo CoreGateway::noSubscription() {
    SubscriptionInfo none;
    none.status = QStringLiteral("none");
    none.planName = QStringLiteral("HALCYRENE");
    return none;
}

QCoro::Task<TokenPair> CoreGateway::login(QString email, QString password,
                                          std::optional<CancelToken> cancel) {
    co_return co_await m_api.login(std::move(email), std::move(password), std::move(cancel));
}

QCoro::Task<TokenPair> CoreGateway::registerAccount(QString email, QString password, QString language,
                                                    std::optional<CancelToken> cancel) {
    co_return co_await m_api.registerAccount(std::move(email), std::move(password), std::move(language),
                                             std::move(cancel));
}

QCoro::Task<TokenPair> CoreGateway::verifyEmail(QString email, QString code) {
    co_return co_await m_api.verifyEmail(std::move(email), std::move(code));
}

QCoro::Task<> CoreGateway::resendEmailCode(QString email, QString language) {
    co_await m_api.resendEmailCode(std::move(email), std::move(language));
}

QCoro::Task<> CoreGateway::forgotPassword(QString email, QString language) {
    co_await m_api.requestPasswordReset(std::move(email), std::move(language));
}

QCoro::Task<TokenPair> CoreGateway::refresh(QString refreshToken) {
    co_return co_await m_api.refresh(std::move(refreshToken));
}

QCoro::Task<> CoreGateway::logout(QString refreshToken) {
    co_await m_api.logout(std::move(refreshToken));
}

QCoro::Task<UserProfile> CoreGateway::me() {
    co_return co_await m_api.me();
}

QCoro::Task<> CoreGateway::sendMyEmailCode(QString language) {
    co_await m_api.sendMyEmailCode(std::move(language));
}

QCoro::Task<> CoreGateway::verifyMyEmail(QString code) {
    co_await m_api.verifyMyEmail(std::move(code));
}

QCoro::Task<DeviceItem> CoreGateway::registerDevice(QString deviceName, QString platform) {
    co_return co_await m_api.registerDevice(std::move(deviceName), std::move(platform));
}

QCoro::Task<QList<DeviceItem>> CoreGateway::devices() {
    const QList<DeviceItem> all = co_await m_api.devices();
    QList<DeviceItem> shown;
    for (const DeviceItem& device : all) {
        if (!device.revokedAt) shown.append(device);
    }
    std::optional<QString> ownId;
    try {
        ownId = co_await SecureStore::read(QString(SecureKeys::deviceId));
    } catch (const SecureStoreError&) {
        // A locked store only costs the "this device" mark, not the list.
    }
    if (!ownId) co_return shown;
    for (DeviceItem& device : shown) {
        if (device.id == *ownId && !device.current) device = device.withCurrent(true);
    }
    co_return shown;
}

QCoro::Task<> CoreGateway::revokeDevice(QString deviceId) {
    co_await m_api.revokeDevice(std::move(deviceId));
}

QCoro::Task<QList<Plan>> CoreGateway::plans() {
    co_return co_await m_api.plans();
}

QCoro::Task<SubscriptionInfo> CoreGateway::subscription() {
    std::optional<SubscriptionInfo> current;
    try {
        current = co_await m_api.currentSubscription();
    } catch (const AppException& error) {
        if (!answeredWith(error, {404})) throw;
    }
    if (!current) co_return noSubscription();
    co_return co_await withPlanName(std::move(*current));
}

QCoro::Task<SubscriptionInfo> CoreGateway::createSubscription(QString planId) {
    SubscriptionInfo created = co_await m_api.createSubscription(std::move(planId));
    co_return co_await withPlanName(std::move(created));
}

QCoro::Task<SubscriptionInfo> CoreGateway::withPlanName(SubscriptionInfo subscription) {
    if (!subscription.planId) co_return subscription;
    QList<Plan> plans;
    try {
        plans = co_await m_api.plans();
    } catch (...) {
        // The name the server sent is still a fine name to show.
        co_return subscription;
    }
    co_return subscription.withPlanName(plans);
}

QCoro::Task<std::optional<UsageSummary>> CoreGateway::usage() {
    try {
        co_return co_await m_api.usage();
    } catch (const AppException& error) {
        if (!answeredWith(error, {404})) throw;
    }
    co_return std::nullopt;
}

QCoro::Task<QList<LocationItem>> CoreGateway::locations() {
    co_return co_await m_api.locations();
}

QCoro::Task<std::optional<PersonalAccess>> CoreGateway::personalAccess() {
    try {
        co_return co_await m_api.myAccess();
    } catch (const AppException& error) {
        if (!answeredWith(error, {404, 422})) throw;
    }
    co_return std::nullopt;
}

QCoro::Task<SharingOverview> CoreGateway::sharing() {
    co_return co_await m_api.mySharing();
}

QCoro::Task<ShareInfo> CoreGateway::myShare() {
    co_return co_await m_api.myShare();
}

QCoro::Task<SharedAccess> CoreGateway::redeemShare(QString shareToken, QString deviceName, QString platform) {
    co_return co_await m_api.redeemShare(std::move(shareToken), std::move(deviceName), std::move(platform));
}

QCoro::Task<AccessGrant> CoreGateway::createAccessGrant(QString deviceId, QString nodeId) {
    co_return co_await m_api.createAccessGrant(std::move(deviceId), std::move(nodeId));
}

QCoro::Task<VpnConfigResponse> CoreGateway::grantConfig(QString grantId) {
    co_return co_await m_api.grantConfig(std::move(grantId));
}

QCoro::Task<AccessGrant> CoreGateway::revokeAccessGrant(QString grantId) {
    co_return co_await m_api.revokeAccessGrant(std::move(grantId));
}
