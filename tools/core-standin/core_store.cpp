#include "core_store.h"

#include <QRandomGenerator>
#include <QUuid>

namespace standin {

namespace {
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
} // namespace

CoreStore::CoreStore(const Settings& initial)
    : settings(initial)
    , m_initial(initial) {
    seedDemo();
}

void CoreStore::reset() {
    settings = m_initial;
    refreshCounters = {};
    plans.clear();
    locations.clear();
    accounts.clear();
    devices.clear();
    grants.clear();
    grantEvents.clear();
    redemptions.clear();
    nextGrantBehaviour = {};
    nextGrantCount = 0;
    m_tokens.clear();
    m_nextId = 1000;
    seedDemo();
}

void CoreStore::seedDemo() {
    plans = {
        {"plan_plus_month", "plus_month", "HALCYRENE Plus", 899, "USD", "month", 5, std::nullopt, 5, true,
         true, 1},
        {"plan_basic_month", "basic_month", "HALCYRENE Basic", 499, "USD", "month", 3, 200 * kGiB, 2, true,
         true, 2},
        {"plan_plus_year", "plus_year", "HALCYRENE Plus Annual", 7999, "USD", "year", 5, std::nullopt, 5,
         true, true, 3},
        {"plan_legacy", "legacy", "HALCYRENE Legacy", 299, "USD", "month", 1, 50 * kGiB, 1, false, false, 9},
    };

    // Ports in the links are placeholders: nothing listens there. Istanbul is the one
    // REALITY node, which the client leaves out of its list.
    const auto node = [](const char* code, const char* region, const char* country, const char* city,
                         bool online, quint16 linkPort, const char* security) {
        Location location;
        location.id = QLatin1String("node-") + QLatin1String(code);
        location.nodeCode = QLatin1String(code);
        location.region = QLatin1String(region);
        location.country = QLatin1String(country);
        location.city = QLatin1String(city);
        location.online = online;
        location.linkPort = linkPort;
        location.test = QJsonObject{{"security", security}};
        return location;
    };
    locations = {
        node("de-fra-1", "de", "Germany", "Frankfurt", true, 24431, "tls"),
        node("de-ber-1", "de", "Germany", "Berlin", true, 24432, "none"),
        node("nl-ams-1", "nl", "Netherlands", "Amsterdam", true, 24433, "tls"),
        node("us-nyc-1", "us", "United States", "New York", true, 24434, "tls"),
        node("tr-ist-1", "tr", "Turkey", "Istanbul", true, 24435, "reality"),
        node("jp-tyo-1", "jp", "Japan", "Tokyo", false, 24436, "tls"),
        node("fi-hel-1", "fi", "Finland", "Helsinki", false, 24437, "none"),
    };

    Account& demo = createAccount(kDemoEmail);
    demo.password = kDemoPassword;
    demo.emailVerified = true;
    demo.createdAt = now().addDays(-200);
    demo.bytesUp = 1288490188;   // about 1.2 GiB
    demo.bytesDown = 9019431321; // about 8.4 GiB
    demo.subscription = Subscription{newId("sub_"), "plan_plus_month", "active", now().addDays(23), {}};

    const QDateTime laptopSince = now().addDays(-120);
    devices.push_back({newId("dev_"),
                       "pub_" + randomToken(9),
                       demo.id,
                       "Demo laptop",
                       "windows",
                       laptopSince,
                       now().addDays(-1),
                       {}});
    devices.push_back({newId("dev_"), "pub_" + randomToken(9), demo.id, "Old phone", "android",
                       now().addDays(-300), now().addDays(-90), now().addDays(-60)});
}

QString CoreStore::normalizeEmail(const QString& email) {
    return email.trimmed().toLower();
}

QDateTime CoreStore::now() {
    return QDateTime::currentDateTimeUtc();
}

Account* CoreStore::accountByEmail(const QString& email) {
    const QString key = normalizeEmail(email);
    for (Account& account : accounts) {
        if (account.email == key) return &account;
    }
    return nullptr;
}

Account* CoreStore::accountById(const QString& id) {
    for (Account& account : accounts) {
        if (account.id == id) return &account;
    }
    return nullptr;
}

Account* CoreStore::accountByShareToken(const QString& token) {
    if (token.isEmpty()) return nullptr;
    for (Account& account : accounts) {
        if (account.shareToken == token) return &account;
    }
    return nullptr;
}

Account& CoreStore::createAccount(const QString& email) {
    Account account;
    account.id = newId("usr_");
    account.email = normalizeEmail(email);
    account.createdAt = now();
    accounts.push_back(account);
    return accounts.back();
}

const Plan* CoreStore::planById(const QString& id) const {
    for (const Plan& plan : plans) {
        if (plan.id == id) return &plan;
    }
    return nullptr;
}

const Location* CoreStore::locationById(const QString& id) const {
    for (const Location& location : locations) {
        if (location.id == id) return &location;
    }
    return nullptr;
}

Location* CoreStore::locationById(const QString& id) {
    for (Location& location : locations) {
        if (location.id == id) return &location;
    }
    return nullptr;
}

Device* CoreStore::deviceOf(const QString& accountId, const QString& deviceId) {
    for (Device& device : devices) {
        if (device.id == deviceId && device.accountId == accountId) return &device;
    }
    return nullptr;
}

Grant* CoreStore::grantOf(const QString& accountId, const QString& grantId) {
    for (Grant& grant : grants) {
        if (grant.id == grantId && grant.accountId == accountId) return &grant;
    }
    return nullptr;
}

QString CoreStore::subscriptionStatus(const Account& account) const {
    if (!account.subscription) return "none";
    const Subscription& sub = *account.subscription;
    const bool running = sub.status == "active" || sub.status == "trialing";
    if (running && sub.currentPeriodEnd.isValid() && sub.currentPeriodEnd < now()) return "expired";
    return sub.status;
}

bool CoreStore::subscriptionUsable(const Account& account) const {
    const QString status = subscriptionStatus(account);
    if (status == "active" || status == "trialing") return true;
    // A past-due subscription keeps working until its grace period ends.
    return status == "past_due" && account.subscription->graceEndsAt.isValid() &&
           account.subscription->graceEndsAt > now();
}

int CoreStore::deviceLimit(const Account& account) const {
    if (account.deviceLimitOverride) return *account.deviceLimitOverride;
    if (account.subscription) {
        if (const Plan* plan = planById(account.subscription->planId); plan && plan->deviceLimit)
            return *plan->deviceLimit;
    }
    return kDefaultDeviceLimit;
}

std::optional<qint64> CoreStore::trafficLimit(const Account& account) const {
    if (!account.subscription) return std::nullopt;
    const Plan* plan = planById(account.subscription->planId);
    return plan ? plan->trafficLimitBytes : std::nullopt;
}

int CoreStore::activeDeviceCount(const QString& accountId) const {
    int count = 0;
    for (const Device& device : devices) {
        if (device.accountId == accountId && !device.revokedAt.isValid()) ++count;
    }
    return count;
}

int CoreStore::redemptionCount(const QString& ownerId) const {
    int count = 0;
    for (const Redemption& redemption : redemptions) {
        if (redemption.ownerId == ownerId) ++count;
    }
    return count;
}

const QStringList& CoreStore::readyShapes() {
    static const QStringList shapes{
        "auto", "wireguard", "vless_uri_only", "connection_url_only", "vless_and_wireguard", "neither"};
    return shapes;
}

int CoreStore::pendingPollsFor(const Grant& grant) const {
    if (grant.behaviour.pendingPolls) return *grant.behaviour.pendingPolls;
    const Location* node = locationById(grant.nodeId);
    if (node && node->grants.pendingPolls) return *node->grants.pendingPolls;
    return settings.pendingPolls;
}

QString CoreStore::readyShapeFor(const Grant& grant) const {
    if (!grant.behaviour.readyShape.isEmpty()) return grant.behaviour.readyShape;
    const Location* node = locationById(grant.nodeId);
    if (node && !node->grants.readyShape.isEmpty()) return node->grants.readyShape;
    return settings.readyShape;
}

Grant& CoreStore::createGrant(const Account& account, const Device& device, const Location& node,
                              const QString& protocol) {
    Grant grant;
    grant.id = newId("grant_");
    grant.accountId = account.id;
    grant.deviceId = device.id;
    grant.nodeId = node.id;
    grant.protocol = protocol;
    grant.clientId = newUuid();
    grant.createdAt = now();
    grant.expiresAt = grant.createdAt.addDays(1);
    if (nextGrantCount > 0) {
        grant.behaviour = nextGrantBehaviour;
        if (--nextGrantCount == 0) nextGrantBehaviour = {};
    }
    grants.push_back(grant);
    grantEvents.push_back({grant.createdAt, "created", grant.id, grant.accountId, grant.nodeId, {}});
    return grants.back();
}

void CoreStore::revokeGrant(Grant& grant, const QString& reason) {
    ++grant.revokeRequests;
    if (grant.revokedAt.isValid()) return;
    grant.status = "revoked";
    grant.revokedAt = now();
    grant.revokedReason = reason;
    grantEvents.push_back({grant.revokedAt, "revoked", grant.id, grant.accountId, grant.nodeId, reason});
}

TokenPair CoreStore::issueTokens(const QString& accountId, QString sessionId) {
    if (sessionId.isEmpty()) sessionId = newId("ses_");
    TokenPair pair;
    pair.accessToken = "at_" + randomToken(24);
    pair.refreshToken = "rt_" + randomToken(24);
    pair.expiresInSeconds = (settings.accessTokenTtlMs + 999) / 1000;
    const QDateTime issued = now();
    m_tokens.insert(pair.accessToken,
                    Token{accountId, sessionId, false, issued.addMSecs(settings.accessTokenTtlMs), false});
    m_tokens.insert(pair.refreshToken,
                    Token{accountId, sessionId, true, issued.addMSecs(settings.refreshTokenTtlMs), false});
    return pair;
}

BearerCheck CoreStore::checkBearer(const QByteArray& authorizationHeader) {
    if (authorizationHeader.isEmpty()) return {BearerState::Absent, nullptr};
    static const QByteArray prefix = "Bearer ";
    if (!authorizationHeader.startsWith(prefix) || authorizationHeader.size() == prefix.size())
        return {BearerState::Malformed, nullptr};
    const auto found = m_tokens.constFind(QString::fromUtf8(authorizationHeader.mid(prefix.size())));
    if (found == m_tokens.constEnd() || found->refresh) return {BearerState::Unknown, nullptr};
    Account* account = accountById(found->accountId);
    if (found->revoked || !account) return {BearerState::Revoked, account};
    if (found->expiresAt <= now()) return {BearerState::Expired, account};
    return {BearerState::Valid, account};
}

std::optional<TokenPair> CoreStore::rotateRefreshToken(const QString& refreshToken) {
    auto found = m_tokens.find(refreshToken);
    if (found == m_tokens.end() || !found->refresh || found->revoked || found->expiresAt <= now())
        return std::nullopt;
    if (!accountById(found->accountId)) return std::nullopt;
    found->revoked = true;
    const Token used = *found;
    return issueTokens(used.accountId, used.sessionId);
}

void CoreStore::revokeSessionOf(const QString& refreshToken) {
    const auto found = m_tokens.constFind(refreshToken);
    if (found == m_tokens.constEnd() || !found->refresh) return;
    const QString session = found->sessionId;
    for (Token& token : m_tokens) {
        if (token.sessionId == session) token.revoked = true;
    }
}

int CoreStore::expireTokens(const QString& accountId, bool access, bool refresh) {
    const QDateTime past = now().addSecs(-1);
    int count = 0;
    for (Token& token : m_tokens) {
        if (token.revoked || token.expiresAt <= past) continue;
        if (!accountId.isEmpty() && token.accountId != accountId) continue;
        if ((token.refresh && refresh) || (!token.refresh && access)) {
            token.expiresAt = past;
            ++count;
        }
    }
    return count;
}

void CoreStore::issueEmailCode(Account& account, const QString& purpose) {
    const quint32 value = QRandomGenerator::system()->bounded(1000000u);
    EmailCode code;
    code.code = QString::number(value).rightJustified(6, QLatin1Char('0'));
    code.purpose = purpose;
    code.expiresAt = now().addMSecs(settings.codeTtlMs);
    account.emailCode = code;
    account.lastCodeIssued = code.code;
    account.lastCodeSentAt = now();
}

QString CoreStore::newId(const char* prefix) {
    return QLatin1String(prefix) + QString::number(++m_nextId);
}

QString CoreStore::randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString CoreStore::newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace standin
