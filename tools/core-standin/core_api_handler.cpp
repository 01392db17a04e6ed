#include "core_api_handler.h"

#include "json_fields.h"

#include <QRegularExpression>

namespace standin {

namespace {
constexpr int kMinPasswordLength = 10;

// Only clients that announce the confirmation flow are asked to confirm first.
bool announcesEmailVerification(const QByteArray& features) {
    for (const QByteArray& part : features.split(',')) {
        if (part.trimmed() == "email-verification") return true;
    }
    return false;
}

bool plausibleEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

QJsonObject ok() {
    return {{"ok", true}};
}
} // namespace

CoreApiHandler::CoreApiHandler(CoreStore& store, const PublicAddresses& addresses)
    : m_store(store)
    , m_writer(store, addresses) {
    const auto route = [this](const char* method, const char* path, Auth auth, Body body,
                              Operation operation) {
        m_routes.push_back(
            Route{method, QString::fromLatin1(path).split('/', Qt::SkipEmptyParts), auth, body, operation});
    };
    route("POST", "/auth/login", Auth::Public, Body::Object, &CoreApiHandler::login);
    route("POST", "/auth/register", Auth::Public, Body::Object, &CoreApiHandler::registerAccount);
    route("POST", "/auth/email/verify", Auth::Public, Body::Object, &CoreApiHandler::verifyEmail);
    route("POST", "/auth/email/resend", Auth::Public, Body::Object, &CoreApiHandler::resendEmailCode);
    route("POST", "/auth/password-reset/request", Auth::Public, Body::Object,
          &CoreApiHandler::requestPasswordReset);
    route("POST", "/auth/refresh", Auth::Public, Body::Object, &CoreApiHandler::refresh);
    route("POST", "/auth/logout", Auth::Public, Body::Object, &CoreApiHandler::logout);
    route("GET", "/me", Auth::Required, Body::None, &CoreApiHandler::me);
    route("POST", "/me/email/send-code", Auth::Required, Body::OptionalObject,
          &CoreApiHandler::sendMyEmailCode);
    route("POST", "/me/email/verify", Auth::Required, Body::Object, &CoreApiHandler::verifyMyEmail);
    route("GET", "/me/devices", Auth::Required, Body::None, &CoreApiHandler::listDevices);
    route("POST", "/me/devices", Auth::Required, Body::Object, &CoreApiHandler::registerDevice);
    route("DELETE", "/me/devices/{}", Auth::Required, Body::None, &CoreApiHandler::revokeDevice);
    route("GET", "/me/usage", Auth::Required, Body::None, &CoreApiHandler::usage);
    route("POST", "/me/access", Auth::Required, Body::OptionalObject, &CoreApiHandler::myAccess);
    route("POST", "/me/share", Auth::Required, Body::OptionalObject, &CoreApiHandler::myShare);
    route("GET", "/me/sharing", Auth::Required, Body::None, &CoreApiHandler::mySharing);
    route("GET", "/plans", Auth::Required, Body::None, &CoreApiHandler::plans);
    route("GET", "/subscriptions/current", Auth::Required, Body::None, &CoreApiHandler::currentSubscription);
    route("POST", "/subscriptions", Auth::Required, Body::Object, &CoreApiHandler::createSubscription);
    route("GET", "/locations", Auth::Required, Body::None, &CoreApiHandler::locations);
    route("POST", "/access/grants", Auth::Required, Body::Object, &CoreApiHandler::createGrant);
    route("GET", "/access/grants/{}/config", Auth::Required, Body::None, &CoreApiHandler::grantConfig);
    route("POST", "/access/grants/{}/revoke", Auth::Required, Body::OptionalObject,
          &CoreApiHandler::revokeGrant);
    // Guests redeem share codes too, so a bearer token is optional here.
    route("POST", "/share/redeem", Auth::Optional, Body::Object, &CoreApiHandler::redeemShare);
}

bool CoreApiHandler::matches(const QStringList& pattern, const QStringList& segments, QStringList* args) {
    if (pattern.size() != segments.size()) return false;
    QStringList found;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1String("{}")) {
            if (segments.at(i).isEmpty()) return false;
            found.append(segments.at(i));
        } else if (pattern.at(i) != segments.at(i)) {
            return false;
        }
    }
    *args = found;
    return true;
}

ApiReply CoreApiHandler::handle(const ApiRequest& request) {
    const Route* matched = nullptr;
    bool pathKnown = false;
    QStringList args;
    for (const Route& route : m_routes) {
        if (!matches(route.pattern, request.segments, &args)) continue;
        pathKnown = true;
        if (route.method == request.method) {
            matched = &route;
            break;
        }
    }
    if (!matched) {
        return pathKnown ? errorReply(405, "method_not_allowed", "This path does not take that method.")
                         : errorReply(404, "not_found", "No such endpoint.");
    }

    Call call{request, {}, args, nullptr};
    if (matched->auth != Auth::Public) {
        const BearerCheck check = m_store.checkBearer(request.authorization);
        const bool guest = matched->auth == Auth::Optional && check.state == BearerState::Absent;
        if (!guest) {
            if (check.state != BearerState::Valid) return rejectBearer(check);
            if (check.account->status != QLatin1String("active"))
                return errorReply(403, "account_blocked", "This account is blocked.");
            call.account = check.account;
        }
    }

    if (matched->body != Body::None) {
        const BodyRead read = readObjectBody(request.body, matched->body == Body::OptionalObject);
        if (!read.ok) return read.error;
        call.body = read.object;
    }
    return (this->*matched->operation)(call);
}

ApiReply CoreApiHandler::rejectBearer(const BearerCheck& check) const {
    switch (check.state) {
    case BearerState::Absent:
        return errorReply(401, "unauthorized", "A bearer token is required.");
    case BearerState::Expired:
        return errorReply(401, "token_expired", "The access token has expired.");
    case BearerState::Revoked:
        return errorReply(401, "token_revoked", "The access token was revoked.");
    case BearerState::Malformed:
    case BearerState::Unknown:
    case BearerState::Valid:
        break;
    }
    return errorReply(401, "invalid_token", "The access token is not valid.");
}

// ---- Sign-in and registration ----

ApiReply CoreApiHandler::login(Call& call) {
    ApiReply error;
    const auto email = requiredText(call.body, "email", &error);
    if (!email) return error;
    const auto password = requiredText(call.body, "password", &error);
    if (!password) return error;

    Account* account = m_store.accountByEmail(*email);
    if (!account || account->password != *password)
        return errorReply(401, "invalid_credentials", "Incorrect email or password.");
    if (account->signInNeedsVerification && !account->emailVerified)
        return errorReply(403, "email_not_verified", "Confirm your email address first.");
    if (account->status != QLatin1String("active"))
        return errorReply(403, "account_blocked", "This account is blocked.");
    return jsonReply(200, m_writer.tokens(m_store.issueTokens(account->id)));
}

ApiReply CoreApiHandler::registerAccount(Call& call) {
    ApiReply error;
    const auto email = requiredText(call.body, "email", &error);
    if (!email) return error;
    const auto password = requiredText(call.body, "password", &error);
    if (!password) return error;
    if (!optionalText(call.body, "language", &error, "en")) return error;

    if (!plausibleEmail(email->trimmed()))
        return errorReply(422, "invalid_email", "The email address is not valid.");
    if (password->size() < kMinPasswordLength)
        return errorReply(400, "password_too_short", "Password must be at least 10 characters.");
    if (m_store.accountByEmail(*email))
        return errorReply(409, "email_already_exists", "An account with this email already exists.");

    Account& account = m_store.createAccount(*email);
    account.password = *password;
    const bool confirmFirst =
        m_store.settings.requireEmailVerification && announcesEmailVerification(call.request.features);
    if (!confirmFirst) return jsonReply(201, m_writer.tokens(m_store.issueTokens(account.id)));

    account.signInNeedsVerification = true;
    const bool sent = !m_store.settings.emailDeliveryFails;
    if (sent) m_store.issueEmailCode(account, "registration");
    return jsonReply(
        201, QJsonObject{{"verification_required", true}, {"code_sent", sent}, {"email", account.email}});
}

std::optional<ApiReply> CoreApiHandler::sendCode(Account& account, const QString& purpose) {
    if (account.emailVerified)
        return errorReply(409, "email_already_verified", "This email address is already confirmed.");
    const QDateTime now = CoreStore::now();
    if (account.lastCodeSentAt.isValid() &&
        account.lastCodeSentAt.addMSecs(m_store.settings.resendCooldownMs) > now) {
        return errorReply(429, "resend_too_soon", "Wait before requesting another code.");
    }
    if (m_store.settings.emailDeliveryFails)
        return errorReply(500, "email_send_failed", "The email could not be sent.");
    m_store.issueEmailCode(account, purpose);
    return std::nullopt;
}

std::optional<ApiReply> CoreApiHandler::checkCode(Account* account, const QString& code) {
    if (!account || !account->emailCode) return errorReply(400, "invalid_code", "The code is not valid.");
    EmailCode& pending = *account->emailCode;
    if (pending.failedAttempts >= m_store.settings.maxCodeAttempts)
        return errorReply(429, "too_many_attempts", "Too many wrong codes; request a new one.");
    if (pending.expiresAt <= CoreStore::now())
        return errorReply(400, "code_expired", "The code has expired.");
    if (pending.code != code.trimmed()) {
        ++pending.failedAttempts;
        return errorReply(400, "invalid_code", "The code is not valid.");
    }
    account->emailCode.reset();
    account->emailVerified = true;
    return std::nullopt;
}

ApiReply CoreApiHandler::verifyEmail(Call& call) {
    ApiReply error;
    const auto email = requiredText(call.body, "email", &error);
    if (!email) return error;
    const auto code = requiredText(call.body, "code", &error);
    if (!code) return error;
    Account* account = m_store.accountByEmail(*email);
    if (auto failure = checkCode(account, *code)) return *failure;
    return jsonReply(200, m_writer.tokens(m_store.issueTokens(account->id)));
}

ApiReply CoreApiHandler::resendEmailCode(Call& call) {
    ApiReply error;
    const auto email = requiredText(call.body, "email", &error);
    if (!email) return error;
    if (!optionalText(call.body, "language", &error, "en")) return error;
    // Unknown addresses get the same answer, so the endpoint tells nobody who is registered.
    Account* account = m_store.accountByEmail(*email);
    if (!account) return jsonReply(200, QJsonObject{{"sent", true}});
    if (auto failure = sendCode(*account, "registration")) return *failure;
    return jsonReply(200, QJsonObject{{"sent", true}});
}

ApiReply CoreApiHandler::requestPasswordReset(Call& call) {
    ApiReply error;
    const auto email = requiredText(call.body, "email", &error);
    if (!email) return error;
    if (!optionalText(call.body, "language", &error, "en")) return error;
    if (m_store.settings.emailDeliveryFails)
        return errorReply(500, "email_send_failed", "The email could not be sent.");
    if (Account* account = m_store.accountByEmail(*email)) ++account->passwordResetRequests;
    return jsonReply(200, QJsonObject{{"sent", true}});
}

ApiReply CoreApiHandler::refresh(Call& call) {
    ++m_store.refreshCounters.calls;
    ApiReply error;
    const auto token = requiredText(call.body, "refresh_token", &error);
    if (!token) {
        ++m_store.refreshCounters.rejected;
        return error;
    }
    const auto pair = m_store.rotateRefreshToken(*token);
    if (!pair) {
        ++m_store.refreshCounters.rejected;
        return errorReply(401, "invalid_refresh_token", "The refresh token is not valid.");
    }
    ++m_store.refreshCounters.succeeded;
    return jsonReply(200, m_writer.tokens(*pair));
}

ApiReply CoreApiHandler::logout(Call& call) {
    ApiReply error;
    const auto token = requiredText(call.body, "refresh_token", &error);
    if (!token) return error;
    m_store.revokeSessionOf(*token);
    return jsonReply(200, ok());
}

// ---- The signed-in account ----

ApiReply CoreApiHandler::me(Call& call) {
    return jsonReply(200, m_writer.user(*call.account));
}

ApiReply CoreApiHandler::sendMyEmailCode(Call& call) {
    ApiReply error;
    if (!optionalText(call.body, "language", &error, "en")) return error;
    if (auto failure = sendCode(*call.account, "email")) return *failure;
    return jsonReply(200, QJsonObject{{"sent", true}});
}

ApiReply CoreApiHandler::verifyMyEmail(Call& call) {
    ApiReply error;
    const auto code = requiredText(call.body, "code", &error);
    if (!code) return error;
    if (call.account->emailVerified)
        return errorReply(409, "email_already_verified", "This email address is already confirmed.");
    if (auto failure = checkCode(call.account, *code)) return *failure;
    return jsonReply(200, QJsonObject{{"email_verified", true}});
}

ApiReply CoreApiHandler::listDevices(Call& call) {
    QJsonArray list;
    for (const Device& device : m_store.devices) {
        if (device.accountId == call.account->id) list.append(m_writer.device(device, false));
    }
    return jsonReply(200, QJsonObject{{"devices", list}});
}

ApiReply CoreApiHandler::registerDevice(Call& call) {
    ApiReply error;
    const auto name = requiredText(call.body, "name", &error);
    if (!name) return error;
    const auto platform = requiredText(call.body, "platform", &error);
    if (!platform) return error;
    if (name->trimmed().isEmpty()) return validationError("name", "name must not be empty.");
    if (m_store.activeDeviceCount(call.account->id) >= m_store.deviceLimit(*call.account))
        return errorReply(403, "device_limit_reached", "The plan's device limit is reached.");

    const QDateTime now = CoreStore::now();
    m_store.devices.push_back(Device{m_store.newId("dev_"),
                                     "pub_" + CoreStore::randomToken(9),
                                     call.account->id,
                                     name->trimmed(),
                                     *platform,
                                     now,
                                     now,
                                     {}});
    return jsonReply(201, m_writer.device(m_store.devices.back(), true));
}

ApiReply CoreApiHandler::revokeDevice(Call& call) {
    Device* device = m_store.deviceOf(call.account->id, call.args.at(0));
    if (!device) return errorReply(404, "device_not_found", "No such device.");
    const QDateTime now = CoreStore::now();
    if (!device->revokedAt.isValid()) {
        device->revokedAt = now;
        for (Grant& grant : m_store.grants) {
            if (grant.deviceId == device->id && !grant.revokedAt.isValid()) {
                grant.status = "revoked";
                grant.revokedAt = now;
                grant.revokedReason = "device_revoked";
            }
        }
    }
    return jsonReply(200, m_writer.device(*device, false));
}

ApiReply CoreApiHandler::usage(Call& call) {
    if (!call.account->subscription)
        return errorReply(404, "usage_not_found", "No usage without a subscription.");
    return jsonReply(200, m_writer.usage(*call.account));
}

ApiReply CoreApiHandler::myAccess(Call& call) {
    Account& account = *call.account;
    if (!account.subscription || account.personalAnswer == QLatin1String("absent"))
        return errorReply(404, "personal_access_not_found", "No personal access for this account.");
    if (!m_store.subscriptionUsable(account) || account.personalAnswer == QLatin1String("unavailable"))
        return errorReply(422, "personal_access_unavailable",
                          "Personal access needs a running subscription.");
    if (account.personalCredentialId.isEmpty())
        account.personalCredentialId = "cred_" + CoreStore::randomToken(12);
    return jsonReply(200, m_writer.personalAccess(account));
}

ApiReply CoreApiHandler::myShare(Call& call) {
    Account& account = *call.account;
    if (!account.subscription)
        return errorReply(404, "share_not_available", "Nothing to share without a subscription.");
    if (!m_store.subscriptionUsable(account))
        return errorReply(422, "share_not_available", "Sharing needs a running subscription.");
    if (account.shareToken.isEmpty()) {
        account.shareToken = CoreStore::randomToken(36); // 48 characters from A-Z a-z 0-9 _ -
        account.shareSubscriptionToken = CoreStore::randomToken(24);
        account.shareExpiresAt = CoreStore::now().addDays(CoreStore::kShareLifetimeDays);
    }
    return jsonReply(200, m_writer.shareInfo(account));
}

ApiReply CoreApiHandler::mySharing(Call& call) {
    const Account& account = *call.account;
    QJsonArray received;
    for (const Redemption& redemption : m_store.redemptions) {
        if (redemption.redeemerKey != account.id) continue;
        if (const Account* owner = m_store.accountById(redemption.ownerId))
            received.append(
                m_writer.sharedSubscription(*owner, m_writer.sharedLinks(*owner, redemption.clientId)));
    }
    QJsonObject overview{{"received", received}};
    overview.insert("own", account.subscription ? QJsonValue(m_writer.sharedSubscription(account, {}))
                                                : QJsonValue(QJsonValue::Null));
    return jsonReply(200, overview);
}

// ---- Plans and subscriptions ----

ApiReply CoreApiHandler::plans(Call&) {
    QJsonArray list;
    for (const Plan& plan : m_store.plans)
        list.append(m_writer.plan(plan));
    return jsonReply(200, QJsonObject{{"plans", list}});
}

ApiReply CoreApiHandler::currentSubscription(Call& call) {
    if (!call.account->subscription)
        return errorReply(404, "subscription_not_found", "This account has no subscription.");
    return jsonReply(200, QJsonObject{{"subscription", m_writer.subscription(*call.account)}});
}

ApiReply CoreApiHandler::createSubscription(Call& call) {
    ApiReply error;
    const auto planId = requiredText(call.body, "plan_id", &error);
    if (!planId) return error;
    const Plan* plan = m_store.planById(*planId);
    if (!plan || !plan->isActive || !plan->isPublic)
        return errorReply(404, "plan_not_found", "No such plan.");
    const QDateTime now = CoreStore::now();
    const QDateTime end = plan->interval == QLatin1String("year") ? now.addYears(1) : now.addMonths(1);
    call.account->subscription = Subscription{m_store.newId("sub_"), plan->id, "active", end, {}};
    return jsonReply(201, QJsonObject{{"subscription", m_writer.subscription(*call.account)}});
}

// ---- Locations and access grants ----

ApiReply CoreApiHandler::locations(Call&) {
    QJsonArray list;
    for (const Location& location : m_store.locations)
        list.append(m_writer.location(location));
    return jsonReply(200, QJsonObject{{"locations", list}});
}

ApiReply CoreApiHandler::createGrant(Call& call) {
    ApiReply error;
    const auto nodeId = requiredText(call.body, "node_id", &error);
    if (!nodeId) return error;
    const auto deviceId = requiredText(call.body, "device_id", &error);
    if (!deviceId) return error;
    const auto protocol = requiredText(call.body, "protocol", &error);
    if (!protocol) return error;
    if (*protocol != QLatin1String("vless") && *protocol != QLatin1String("wireguard"))
        return errorReply(422, "unsupported_protocol", "The protocol must be vless or wireguard.");

    Account& account = *call.account;
    if (!account.subscription) return errorReply(402, "subscription_required", "A subscription is required.");
    if (!m_store.subscriptionUsable(account))
        return errorReply(402, "subscription_expired", "The subscription has expired.");
    if (const auto limit = m_store.trafficLimit(account);
        limit && account.bytesUp + account.bytesDown >= *limit)
        return errorReply(403, "traffic_limit_reached", "The traffic limit for this period is reached.");
    const Device* device = m_store.deviceOf(account.id, *deviceId);
    if (!device) return errorReply(404, "device_not_found", "No such device.");
    if (device->revokedAt.isValid())
        return errorReply(403, "device_revoked", "This device was removed from the account.");
    const Location* node = m_store.locationById(*nodeId);
    if (!node) return errorReply(404, "location_unavailable", "No such location.");
    if (!node->online) return errorReply(409, "location_unavailable", "This location is offline.");

    return jsonReply(201, m_writer.grant(m_store.createGrant(account, *device, *node, *protocol)));
}

ApiReply CoreApiHandler::grantConfig(Call& call) {
    Grant* grant = m_store.grantOf(call.account->id, call.args.at(0));
    if (!grant) return errorReply(404, "grant_not_found", "No such access grant.");
    if (grant->revokedAt.isValid()) return errorReply(410, "grant_revoked", "This access grant was revoked.");
    ++grant->configFetches;
    const bool ready = grant->configFetches > m_store.pendingPollsFor(*grant);
    return jsonReply(200, m_writer.grantConfig(*grant, ready));
}

ApiReply CoreApiHandler::revokeGrant(Call& call) {
    Grant* grant = m_store.grantOf(call.account->id, call.args.at(0));
    if (!grant) return errorReply(404, "grant_not_found", "No such access grant.");
    m_store.revokeGrant(*grant, "client_revoked");
    return jsonReply(200, m_writer.grant(*grant));
}

// ---- Share codes ----

ApiReply CoreApiHandler::redeemShare(Call& call) {
    ApiReply error;
    const auto token = requiredText(call.body, "token", &error);
    if (!token) return error;
    const auto deviceName = requiredText(call.body, "device_name", &error);
    if (!deviceName) return error;
    const auto platform = requiredText(call.body, "platform", &error);
    if (!platform) return error;

    Account* owner = m_store.accountByShareToken(token->trimmed());
    if (!owner) return errorReply(404, "share_invalid", "This share code is not valid.");
    if (owner->shareExpiresAt <= CoreStore::now())
        return errorReply(410, "share_expired", "This share code has expired.");
    if (call.account && call.account->id == owner->id)
        return errorReply(409, "share_own_subscription", "This share code belongs to your own subscription.");
    if (!m_store.subscriptionUsable(*owner))
        return errorReply(422, "share_inactive", "The shared subscription is not active.");

    const QString redeemer = call.account ? call.account->id : "guest:" + *deviceName + "|" + *platform;
    for (Redemption& redemption : m_store.redemptions) {
        if (redemption.ownerId == owner->id && redemption.redeemerKey == redeemer) {
            // Redeeming again refreshes the same slot.
            redemption.deviceName = *deviceName;
            redemption.redeemedAt = CoreStore::now();
            return jsonReply(200, m_writer.sharedAccess(*owner, redemption.clientId));
        }
    }
    if (m_store.activeDeviceCount(owner->id) + m_store.redemptionCount(owner->id) >=
        m_store.deviceLimit(*owner))
        return errorReply(403, "device_limit_reached", "All device slots of this subscription are taken.");
    m_store.redemptions.push_back(
        Redemption{owner->id, redeemer, *deviceName, *platform, CoreStore::newUuid(), CoreStore::now()});
    return jsonReply(200, m_writer.sharedAccess(*owner, m_store.redemptions.back().clientId));
}

} // namespace standin
