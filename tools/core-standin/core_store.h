#pragma once

#include "standin_records.h"

#include <QHash>

#include <deque>
#include <vector>

namespace standin {

// Knobs the admin interface may change while the stand-in runs.
struct Settings {
    qint64 accessTokenTtlMs = 15LL * 60 * 1000;
    qint64 refreshTokenTtlMs = 30LL * 24 * 3600 * 1000;
    int pendingPolls = 1;        // configuration fetches answered "pending_runtime_config" per grant
    QString readyShape = "auto"; // what a ready configuration carries; see CoreStore::readyShapes()
    bool requireEmailVerification = true;
    bool emailDeliveryFails = false;
    qint64 codeTtlMs = 10LL * 60 * 1000;
    qint64 resendCooldownMs = 60LL * 1000;
    int maxCodeAttempts = 5;
};

enum class BearerState { Absent, Malformed, Unknown, Expired, Revoked, Valid };

struct BearerCheck {
    BearerState state = BearerState::Absent;
    Account* account = nullptr;
};

struct TokenPair {
    QString accessToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
};

struct RefreshCounters {
    int calls = 0;
    int succeeded = 0;
    int rejected = 0;
};

// All server state, in memory. Deques keep references stable while records are added.
class CoreStore {
public:
    static constexpr auto kDemoEmail = "demo@halcyrene.test";
    static constexpr auto kDemoPassword = "halcyrene-demo";
    static constexpr int kDefaultDeviceLimit = 3;
    static constexpr int kShareLifetimeDays = 30;

    explicit CoreStore(const Settings& initial = {});

    // Back to the demo data and the settings given at start; counters cleared.
    void reset();

    Settings settings;
    RefreshCounters refreshCounters;

    std::vector<Plan> plans;
    std::vector<Location> locations;
    std::deque<Account> accounts;
    std::deque<Device> devices;
    std::deque<Grant> grants;
    std::deque<GrantEvent> grantEvents;
    std::deque<Redemption> redemptions;
    // Given to the next nextGrantCount grants, whatever their node.
    GrantBehaviour nextGrantBehaviour;
    int nextGrantCount = 0;

    static QString normalizeEmail(const QString& email);
    static QDateTime now();

    Account* accountByEmail(const QString& email);
    Account* accountById(const QString& id);
    Account* accountByShareToken(const QString& token);
    Account& createAccount(const QString& email);
    const Plan* planById(const QString& id) const;
    const Location* locationById(const QString& id) const;
    Location* locationById(const QString& id);
    Device* deviceOf(const QString& accountId, const QString& deviceId);
    Grant* grantOf(const QString& accountId, const QString& grantId);

    // "active", "trialing", "past_due", "expired", "canceled" or "none"; an ended period reads expired.
    QString subscriptionStatus(const Account& account) const;
    bool subscriptionUsable(const Account& account) const;
    int deviceLimit(const Account& account) const;
    std::optional<qint64> trafficLimit(const Account& account) const;
    int activeDeviceCount(const QString& accountId) const;
    int redemptionCount(const QString& ownerId) const;

    // "auto" (by protocol), "wireguard", "vless_uri_only", "connection_url_only",
    // "vless_and_wireguard", "neither".
    static const QStringList& readyShapes();
    int pendingPollsFor(const Grant& grant) const;
    QString readyShapeFor(const Grant& grant) const;
    Grant& createGrant(const Account& account, const Device& device, const Location& node,
                       const QString& protocol);
    void revokeGrant(Grant& grant, const QString& reason);

    TokenPair issueTokens(const QString& accountId, QString sessionId = {});
    BearerCheck checkBearer(const QByteArray& authorizationHeader);
    // Rotates a refresh token: the old one stops working. Nullopt when it is not usable.
    std::optional<TokenPair> rotateRefreshToken(const QString& refreshToken);
    void revokeSessionOf(const QString& refreshToken);
    // Marks tokens as expired; an empty account id means every account.
    int expireTokens(const QString& accountId, bool access, bool refresh);

    void issueEmailCode(Account& account, const QString& purpose);

    QString newId(const char* prefix);
    static QString randomToken(int bytes);
    static QString newUuid();

private:
    void seedDemo();

    Settings m_initial;
    QHash<QString, Token> m_tokens;
    int m_nextId = 1000;
};

} // namespace standin
