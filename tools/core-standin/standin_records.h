#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The stand-in's own server-side records. They are written independently of the
// client's readers on purpose.
namespace standin {

struct Plan {
    QString id;
    QString code;
    QString name;
    qint64 priceMinor = 0;
    QString currency = "USD";
    QString interval = "month";
    std::optional<int> deviceLimit;
    std::optional<qint64> trafficLimitBytes;
    std::optional<int> concurrentConnectionLimit;
    bool isActive = true;
    bool isPublic = true;
    int sortOrder = 0;
};

struct Subscription {
    QString id;
    QString planId;
    QString status = "active"; // active, trialing, past_due, expired, canceled
    QDateTime currentPeriodEnd;
    QDateTime graceEndsAt;
};

struct EmailCode {
    QString code;
    QString purpose; // "registration" or "email"
    QDateTime expiresAt;
    int failedAttempts = 0;
};

struct Account {
    QString id;
    QString email; // stored lower-case, trimmed
    QString password;
    QString role = "user";
    QString status = "active";
    bool emailVerified = false;
    bool signInNeedsVerification = false; // registered through the confirmation flow
    QDateTime createdAt;
    std::optional<Subscription> subscription;
    std::optional<int> deviceLimitOverride;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;
    std::optional<EmailCode> emailCode;
    QDateTime lastCodeSentAt;
    QString lastCodeIssued; // kept for the admin interface after the code is used up
    int passwordResetRequests = 0;
    QString personalCredentialId; // created on the first personal-access request
    QString personalAnswer;       // "" answers from the subscription; "absent" 404; "unavailable" 422
    std::optional<QJsonArray> personalLinks; // set by the admin: answered exactly as given
    QString personalConfigStatus;            // "" answers "ready"
    QString shareToken;                      // 48 characters, created on the first share request
    QString shareSubscriptionToken;
    QDateTime shareExpiresAt;
    std::optional<QJsonArray> shareLinks; // set by the admin: what redeemers receive
};

struct Device {
    QString id;
    QString publicId;
    QString accountId;
    QString name;
    QString platform;
    QDateTime createdAt;
    QDateTime lastSeenAt;
    QDateTime revokedAt;
};

struct Token {
    QString accountId;
    QString sessionId;
    bool refresh = false;
    QDateTime expiresAt;
    bool revoked = false;
};

// How grants behave; unset members fall back to the node's, then to the settings.
struct GrantBehaviour {
    std::optional<int> pendingPolls; // configuration fetches answered "pending_runtime_config"
    QString readyShape;              // "": not set here; else one of CoreStore::readyShapes()
};

struct Location {
    QString id;
    QString nodeCode;
    QString region;
    QString country;
    QString city;
    bool online = true;
    quint16 linkPort = 443; // the port the issued vless links name
    bool hasConnectionTest = true;
    // Members written over the default connection test; a null member is left out. Its
    // "security" and "transport" also shape the node's links.
    QJsonObject test;
    QJsonObject extra; // members written over the location itself; a null member is left out
    GrantBehaviour grants;
};

struct Grant {
    QString id;
    QString accountId;
    QString deviceId;
    QString nodeId;
    QString protocol;
    QString status = "active";
    QString clientId; // the vless user id of this grant
    QDateTime createdAt;
    QDateTime expiresAt;
    QDateTime revokedAt;
    QString revokedReason;
    int configFetches = 0;
    int revokeRequests = 0;
    GrantBehaviour behaviour;
};

// One line of the grant log: every grant created and every grant revoked.
struct GrantEvent {
    QDateTime at;
    QString event; // "created" or "revoked"
    QString grantId;
    QString accountId;
    QString nodeId;
    QString reason; // for "revoked"
};

struct Redemption {
    QString ownerId;
    QString redeemerKey; // the redeeming account's id, or "guest:" + device name + platform
    QString deviceName;
    QString platform;
    QString clientId;
    QDateTime redeemedAt;
};

} // namespace standin
