/*
 * Serves the standin's admin API: handle() matches the request's path segments and method to an
 * operation and returns a JSON reply. Anything it doesn't match goes to the scenario handler and
 * then to a 404. The operations read and change state held by reference: CoreStore settings,
 * accounts, devices, tokens and refresh counters, the RequestJournal, and the StandinServer's
 * per-port listening state and fault rules. POST and DELETE bodies are read once up front, so a
 * body readObjectBody refuses fails before any routing. Settings and account changes are fully
 * validated before anything is written, so a refused body leaves the store unchanged.
 */
#include "admin_handler.h"

#include "json_fields.h"
#include "record_writer.h"
#include "standin_server.h"

#include <QJsonArray>

#include <array>

namespace standin {

namespace {
// Statuses the responder can name; tests use the gateway ones most.
constexpr std::array kInjectableStatuses{400, 401, 402, 403, 404, 409, 410, 422, 429, 500, 502, 503, 504};

// "both" expands to two ports, so every port action loops and applies to each in turn. Any other
// name gives nullopt, and then a 404 unknown_port.
std::optional<std::vector<PortId>> portsNamed(const QString& name) {
    if (name == QLatin1String("primary")) return std::vector{PortId::Primary};
    if (name == QLatin1String("mirror")) return std::vector{PortId::Mirror};
    if (name == QLatin1String("both")) return std::vector{PortId::Primary, PortId::Mirror};
    return std::nullopt;
}
} // namespace

AdminHandler::AdminHandler(CoreStore& store, RequestJournal& journal, StandinServer& server,
                           const PublicAddresses& addresses)
    : m_store(store)
    , m_journal(journal)
    , m_server(server)
    , m_scenario(store, addresses) {}

// Specific routes are tried first and the scenario handler last, so it cannot take over these
// paths. A known path with an unhandled method (such as DELETE on settings) falls through to the
// scenario handler and then to 404.
ApiReply AdminHandler::handle(const ApiRequest& request) {
    const QStringList& s = request.segments;
    const QByteArray& method = request.method;
    const bool get = method == "GET";
    const bool post = method == "POST";

    BodyRead read;
    // GET bodies are never read, so for GET the body below is an empty object.
    if (post || method == "DELETE") {
        read = readObjectBody(request.body, true);
        if (!read.ok) return read.error;
    }
    const QJsonObject& body = read.object;

    if (s.size() == 1 && s[0] == QLatin1String("state") && get) return state();
    // Full reset of faults, store and journal. counters/reset below clears only the journal and
    // the refresh counters.
    if (s.size() == 1 && s[0] == QLatin1String("reset") && post) {
        m_server.resetFaults();
        m_store.reset();
        m_journal.clear();
        return jsonReply(200, QJsonObject{{"ok", true}});
    }
    if (s.size() == 1 && s[0] == QLatin1String("settings")) {
        if (get) return settings();
        if (post) return changeSettings(body);
    }
    // Any method is routed here; portAction checks the action and method itself.
    if (s.size() == 3 && s[0] == QLatin1String("ports")) return portAction(request, body);
    if (s.size() == 2 && s[0] == QLatin1String("tokens") && s[1] == QLatin1String("expire") && post)
        return expireTokens(body);
    if (s.size() == 1 && s[0] == QLatin1String("counters") && get) {
        QJsonObject counters = m_journal.counters();
        // Refresh counters live in the store, not the journal, so they are merged in under
        // "refresh".
        counters.insert("refresh", QJsonObject{{"calls", m_store.refreshCounters.calls},
                                               {"succeeded", m_store.refreshCounters.succeeded},
                                               {"rejected", m_store.refreshCounters.rejected}});
        return jsonReply(200, counters);
    }
    if (s.size() == 2 && s[0] == QLatin1String("counters") && s[1] == QLatin1String("reset") && post) {
        m_journal.clear();
        m_store.refreshCounters = {};
        return jsonReply(200, QJsonObject{{"ok", true}});
    }
    if (s.size() == 1 && s[0] == QLatin1String("requests") && get) {
        bool ok = false;
        // A missing, non-numeric or non-positive limit becomes 50: "?limit=abc" gives 50 and
        // "?limit=5" gives 5. port is passed as-is, empty when absent.
        int limit = request.query.queryItemValue("limit").toInt(&ok);
        if (!ok || limit <= 0) limit = 50;
        const QString port = request.query.queryItemValue("port");
        return jsonReply(200, QJsonObject{{"requests", m_journal.entries(limit, port)}});
    }
    if (s.size() == 1 && s[0] == QLatin1String("verification-code") && get) return verificationCode(request);
    if (s.size() == 1 && s[0] == QLatin1String("accounts")) {
        if (get) return account(request);
        if (post) return upsertAccount(body);
    }
    // The scenario handler gets the body already read above.
    if (auto reply = m_scenario.handle(request, body)) return *reply;
    return errorReply(404, "not_found", "No such admin operation.");
}

ApiReply AdminHandler::state() const {
    return jsonReply(200, QJsonObject{
                              {"ports", QJsonObject{{"primary", m_server.portState(PortId::Primary)},
                                                    {"mirror", m_server.portState(PortId::Mirror)}}},
                              {"settings", settingsObject()},
                          });
}

ApiReply AdminHandler::settings() const {
    return jsonReply(200, settingsObject());
}

// Uses the same nine keys changeSettings accepts, so a GET result can be posted back.
QJsonObject AdminHandler::settingsObject() const {
    const Settings& s = m_store.settings;
    return QJsonObject{
        {"access_token_ttl_ms", s.accessTokenTtlMs},
        {"refresh_token_ttl_ms", s.refreshTokenTtlMs},
        {"pending_polls", s.pendingPolls},
        {"ready_shape", s.readyShape},
        {"require_email_verification", s.requireEmailVerification},
        {"email_delivery_fails", s.emailDeliveryFails},
        {"code_ttl_ms", s.codeTtlMs},
        {"resend_cooldown_ms", s.resendCooldownMs},
        {"max_code_attempts", s.maxCodeAttempts},
    };
}

// Works on a copy. The first bad key returns an error and drops every earlier valid key too, e.g.
// {"pending_polls":2,"bogus":1} changes nothing.
ApiReply AdminHandler::changeSettings(const QJsonObject& body) {
    Settings next = m_store.settings;
    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
        const QString& key = it.key();
        const QJsonValue& value = it.value();
        // Each key maps to at most one of the three pointers. A key with none of them, other than
        // ready_shape, is unknown.
        qint64* duration = key == QLatin1String("access_token_ttl_ms")    ? &next.accessTokenTtlMs
                           : key == QLatin1String("refresh_token_ttl_ms") ? &next.refreshTokenTtlMs
                           : key == QLatin1String("code_ttl_ms")          ? &next.codeTtlMs
                           : key == QLatin1String("resend_cooldown_ms")   ? &next.resendCooldownMs
                                                                          : nullptr;
        int* count = key == QLatin1String("pending_polls")       ? &next.pendingPolls
                     : key == QLatin1String("max_code_attempts") ? &next.maxCodeAttempts
                                                                 : nullptr;
        bool* flag = key == QLatin1String("require_email_verification") ? &next.requireEmailVerification
                     : key == QLatin1String("email_delivery_fails")     ? &next.emailDeliveryFails
                                                                        : nullptr;
        if (key == QLatin1String("ready_shape")) {
            if (!CoreStore::readyShapes().contains(value.toString()))
                return validationError(key, "ready_shape must be one of " +
                                                CoreStore::readyShapes().join(", ") + ".");
            next.readyShape = value.toString();
        } else if (duration || count) {
            // Values isInteger refuses and negatives are rejected for durations and counts alike.
            if (!isInteger(value) || value.toInteger() < 0)
                return validationError(key, key + " must be a non-negative integer.");
            if (duration)
                *duration = value.toInteger();
            else
                *count = int(value.toInteger());
        } else if (flag) {
            if (!value.isBool()) return validationError(key, key + " must be a boolean.");
            *flag = value.toBool();
        } else {
            return validationError(key, "Unknown setting " + key + ".");
        }
    }
    // Written only once every key has passed.
    m_store.settings = next;
    return settings();
}

// On failure it writes the reply into *error and returns nullopt, so error must point somewhere.
// Members outside the listed seven are refused first.
std::optional<FaultRule> AdminHandler::readFault(const QJsonObject& body, ApiReply* error) {
    if (auto unknown =
            unknownMember(body, {"status", "code", "stall_ms", "malformed", "count", "path", "method"})) {
        *error = *unknown;
        return std::nullopt;
    }
    FaultRule rule;
    if (body.contains("status")) {
        const QJsonValue value = body.value("status");
        const bool allowed =
            isInteger(value) && std::find(kInjectableStatuses.begin(), kInjectableStatuses.end(),
                                          value.toInt()) != kInjectableStatuses.end();
        if (!allowed) {
            *error =
                validationError("status", "status must be one of 400-404, 409, 410, 422, 429, 500, 502-504.");
            return std::nullopt;
        }
        rule.status = value.toInt();
    }
    if (body.contains("stall_ms")) {
        const QJsonValue value = body.value("stall_ms");
        // The bounds are -1 through 3600000; 3600001 or -2 is refused, and -1 means hold until
        // released.
        if (!isInteger(value) || value.toInteger() < -1 || value.toInteger() > 3600LL * 1000) {
            *error = validationError("stall_ms", "stall_ms must be -1 (until released) or 0 to 3600000.");
            return std::nullopt;
        }
        rule.stallMs = value.toInt();
    }
    if (body.contains("malformed")) {
        if (!body.value("malformed").isBool()) {
            *error = validationError("malformed", "malformed must be a boolean.");
            return std::nullopt;
        }
        rule.malformed = body.value("malformed").toBool();
    }
    if (body.contains("count")) {
        const QJsonValue value = body.value("count");
        // 0 and values below -1 are refused; only -1 or a count of 1 or more passes.
        if (!isInteger(value) || (value.toInteger() < 1 && value.toInteger() != -1)) {
            *error =
                validationError("count", "count must be positive, or -1 for every request until cleared.");
            return std::nullopt;
        }
        rule.remaining = value.toInt();
    }
    const auto path = optionalText(body, "path", error);
    if (!path) return std::nullopt;
    // An empty or absent path passes, but a given one must start with '/'.
    if (!path->isEmpty() && !path->startsWith(QLatin1Char('/'))) {
        *error = validationError("path", "path must start with / and be relative to the base path.");
        return std::nullopt;
    }
    rule.path = *path;
    const auto method = optionalText(body, "method", error);
    if (!method) return std::nullopt;
    // Stored upper-cased, so "get" and "GET" give the same rule.
    rule.method = method->toUpper().toLatin1();
    const auto code = optionalText(body, "code", error);
    if (!code) return std::nullopt;
    // Works only because status was read above: a code without a status is refused.
    if (!code->isEmpty() && rule.status == 0) {
        *error = validationError("code", "code needs a status to go with it.");
        return std::nullopt;
    }
    rule.code = *code;

    // A rule must do something. A stall of -1 counts, since only 0 means no stall.
    if (rule.status == 0 && rule.stallMs == 0 && !rule.malformed) {
        *error = validationError("status", "A fault needs status, stall_ms or malformed.");
        return std::nullopt;
    }
    // A status together with a stall is allowed; a status together with malformed is not.
    if (rule.status != 0 && rule.malformed) {
        *error = validationError("malformed", "An injected status already replaces the body.");
        return std::nullopt;
    }
    return rule;
}

// segments[1] names the port and segments[2] the action. The port is checked first, so an unknown
// port is a 404 whatever the action.
ApiReply AdminHandler::portAction(const ApiRequest& request, const QJsonObject& body) {
    const QString& action = request.segments.at(2);
    const auto ports = portsNamed(request.segments.at(1));
    if (!ports) return errorReply(404, "unknown_port", "The port is primary, mirror or both.");
    const QByteArray& method = request.method;

    if (action == QLatin1String("refuse") && method == "POST") {
        for (PortId port : *ports)
            m_server.refuse(port);
    } else if (action == QLatin1String("resume") && method == "POST") {
        for (PortId port : *ports) {
            QString error;
            // Stops at the first port that cannot listen again. With "both", the primary may
            // already be listening when the mirror fails.
            if (!m_server.resume(port, &error))
                return errorReply(409, "port_unavailable", "Cannot listen again: " + error);
        }
    } else if (action == QLatin1String("faults") && method == "POST") {
        ApiReply error;
        const auto rule = readFault(body, &error);
        if (!rule) return error;
        QJsonArray ids;
        // One fault id per port, so "both" answers with two ids.
        for (PortId port : *ports)
            ids.append(m_server.addFault(port, *rule));
        return jsonReply(200, QJsonObject{{"ids", ids}});
    } else if (action == QLatin1String("faults") && method == "DELETE") {
        for (PortId port : *ports)
            m_server.clearFaults(port);
    } else if (action == QLatin1String("release") && method == "POST") {
        int released = 0;
        for (PortId port : *ports)
            released += m_server.releaseHeld(port);
        return jsonReply(200, QJsonObject{{"released", released}});
    } else {
        return errorReply(404, "not_found", "No such port operation.");
    }

    // refuse, resume and DELETE faults end here, answering with the state of each named port.
    QJsonObject states;
    for (PortId port : *ports)
        states.insert(StandinServer::portName(port), m_server.portState(port));
    return jsonReply(200, states);
}

ApiReply AdminHandler::expireTokens(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"email", "access", "refresh"})) return *unknown;
    ApiReply error;
    const auto email = optionalText(body, "email", &error);
    if (!email) return error;
    QString accountId;
    if (!email->isEmpty()) {
        const Account* account = m_store.accountByEmail(*email);
        if (!account) return errorReply(404, "account_not_found", "No account with that email.");
        accountId = account->id;
    }
    for (const char* key : {"access", "refresh"}) {
        if (body.contains(key) && !body.value(key).isBool())
            return validationError(key, QString::fromLatin1(key) + " must be a boolean.");
    }
    // An empty body means access true and refresh false.
    const bool access = body.value("access").toBool(true);
    const bool refresh = body.value("refresh").toBool(false);
    return jsonReply(200, QJsonObject{{"expired", m_store.expireTokens(accountId, access, refresh)}});
}

ApiReply AdminHandler::verificationCode(const ApiRequest& request) {
    // FullyDecoded turns percent-escapes back into characters, so "a%2Bb" looks up "a+b".
    const Account* account =
        m_store.accountByEmail(request.query.queryItemValue("email", QUrl::FullyDecoded));
    if (!account || account->lastCodeIssued.isEmpty())
        return errorReply(404, "code_not_found", "No code was sent to that address.");
    // The last code is returned even when no longer pending. purpose, expiry and attempts are
    // added only while emailCode is set.
    QJsonObject answer{{"email", account->email}, {"code", account->lastCodeIssued}, {"pending", false}};
    if (account->emailCode) {
        answer.insert("pending", true);
        answer.insert("purpose", account->emailCode->purpose);
        answer.insert("expires_at", RecordWriter::date(account->emailCode->expiresAt));
        answer.insert("failed_attempts", account->emailCode->failedAttempts);
    }
    return jsonReply(200, answer);
}

// Devices are found by a scan of all store devices in store order. Revoked ones are included, with
// their revoked_at date. plan_id is empty with no subscription.
QJsonObject AdminHandler::accountSnapshot(const Account& account) const {
    QJsonArray devices;
    for (const Device& device : m_store.devices) {
        if (device.accountId != account.id) continue;
        devices.append(QJsonObject{
            {"id", device.id},
            {"name", device.name},
            {"platform", device.platform},
            {"revoked_at", RecordWriter::date(device.revokedAt)},
        });
    }
    return {
        {"id", account.id},
        {"email", account.email},
        {"status", account.status},
        {"email_verified", account.emailVerified},
        {"sign_in_needs_verification", account.signInNeedsVerification},
        {"subscription_status", m_store.subscriptionStatus(account)},
        {"plan_id", account.subscription ? account.subscription->planId : QString()},
        {"device_limit", m_store.deviceLimit(account)},
        {"active_devices", m_store.activeDeviceCount(account.id)},
        {"share_redemptions", m_store.redemptionCount(account.id)},
        {"bytes_up", account.bytesUp},
        {"bytes_down", account.bytesDown},
        {"password_reset_requests", account.passwordResetRequests},
        {"devices", devices},
    };
}

ApiReply AdminHandler::account(const ApiRequest& request) {
    const Account* account =
        m_store.accountByEmail(request.query.queryItemValue("email", QUrl::FullyDecoded));
    if (!account) return errorReply(404, "account_not_found", "No account with that email.");
    return jsonReply(200, accountSnapshot(*account));
}

// Creates the account (201) or updates it by email (200). Checks run in order and the first
// failure is returned.
ApiReply AdminHandler::upsertAccount(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"email", "password", "email_verified",
                                            "sign_in_needs_verification", "status", "subscription",
                                            "device_limit", "bytes_up", "bytes_down", "devices"})) {
        return *unknown;
    }
    ApiReply error;
    const auto email = requiredText(body, "email", &error);
    if (!email) return error;
    const auto password = optionalText(body, "password", &error);
    if (!password) return error;
    const auto status = optionalText(body, "status", &error);
    if (!status) return error;
    if (!status->isEmpty() && *status != QLatin1String("active") && *status != QLatin1String("blocked"))
        return validationError("status", "status must be active or blocked.");
    for (const char* key : {"email_verified", "sign_in_needs_verification"}) {
        if (body.contains(key) && !body.value(key).isBool())
            return validationError(key, QString::fromLatin1(key) + " must be a boolean.");
    }
    for (const char* key : {"bytes_up", "bytes_down"}) {
        if (body.contains(key) && (!isInteger(body.value(key)) || body.value(key).toInteger() < 0))
            return validationError(key, QString::fromLatin1(key) + " must be a non-negative integer.");
    }
    const QJsonValue limit = body.value("device_limit");
    // null is allowed here and later clears the override; an absent key leaves it alone.
    if (!limit.isUndefined() && !limit.isNull() && (!isInteger(limit) || limit.toInteger() < 0))
        return validationError("device_limit", "device_limit must be a non-negative integer or null.");

    std::optional<Subscription> subscription;
    const QJsonValue subValue = body.value("subscription");
    if (subValue.isObject()) {
        const QJsonObject sub = subValue.toObject();
        if (auto unknown = unknownMember(sub, {"plan_id", "status", "period_end_in_days", "grace_days"}))
            return *unknown;
        // Defaults are plan_plus_month and active, and the plan must exist in the store.
        const auto planId = optionalText(sub, "plan_id", &error, "plan_plus_month");
        if (!planId) return error;
        if (!m_store.planById(*planId)) return validationError("subscription.plan_id", "No such plan.");
        const auto subStatus = optionalText(sub, "status", &error, "active");
        if (!subStatus) return error;
        static const QStringList statuses{"active", "trialing", "past_due", "expired", "canceled"};
        if (!statuses.contains(*subStatus))
            return validationError("subscription.status", "Unknown subscription status.");
        for (const char* key : {"period_end_in_days", "grace_days"}) {
            if (sub.contains(key) && !isInteger(sub.value(key)))
                return validationError(key, QString::fromLatin1(key) + " must be an integer.");
        }
        const QDateTime now = CoreStore::now();
        Subscription created{m_store.newId("sub_"),
                             *planId,
                             *subStatus,
                             now.addDays(sub.value("period_end_in_days").toInteger(30)),
                             {}};
        if (sub.contains("grace_days"))
            created.graceEndsAt = now.addDays(sub.value("grace_days").toInteger());
        subscription = created;
    } else if (!subValue.isUndefined() && !subValue.isNull()) {
        return validationError("subscription", "subscription must be an object or null.");
    }

    // Checked whole before anything changes, so a refused body adds no device.
    std::vector<std::pair<QString, QString>> newDevices;
    const QJsonValue devicesValue = body.value("devices");
    if (!devicesValue.isUndefined()) {
        if (!devicesValue.isArray()) return validationError("devices", "devices must be an array.");
        for (const QJsonValue& item : devicesValue.toArray()) {
            if (!item.isObject()) return validationError("devices", "each device must be an object.");
            const QJsonObject device = item.toObject();
            if (auto unknown = unknownMember(device, {"name", "platform"})) return *unknown;
            const auto name = requiredText(device, "name", &error);
            if (!name) return error;
            // Names are trimmed: "  " is refused and " Laptop " is stored as "Laptop". platform
            // defaults to windows.
            if (name->trimmed().isEmpty()) return validationError("name", "name must not be empty.");
            const auto platform = optionalText(device, "platform", &error, "windows");
            if (!platform) return error;
            newDevices.emplace_back(name->trimmed(), *platform);
        }
    }

    Account* account = m_store.accountByEmail(*email);
    int answerStatus = 200;
    if (!account) {
        // A password is needed only to create an account. A new account starts with email
        // verified, unless the body's email_verified, applied below, says false.
        if (password->isEmpty())
            return validationError("password", "password is required for a new account.");
        account = &m_store.createAccount(*email);
        account->password = *password;
        account->emailVerified = true;
        answerStatus = 201;
    } else if (!password->isEmpty()) {
        account->password = *password;
    }
    if (!status->isEmpty()) account->status = *status;
    if (body.contains("email_verified")) account->emailVerified = body.value("email_verified").toBool();
    if (body.contains("sign_in_needs_verification"))
        account->signInNeedsVerification = body.value("sign_in_needs_verification").toBool();
    // An object replaces the subscription, null removes it, and absence keeps it.
    if (subscription)
        account->subscription = subscription;
    else if (subValue.isNull())
        account->subscription.reset();
    if (limit.isNull())
        account->deviceLimitOverride.reset();
    else if (!limit.isUndefined())
        account->deviceLimitOverride = limit.toInt();
    if (body.contains("bytes_up")) account->bytesUp = body.value("bytes_up").toInteger();
    if (body.contains("bytes_down")) account->bytesDown = body.value("bytes_down").toInteger();
    // Past the device limit too: a test may want an account that is already over it.
    const QDateTime now = CoreStore::now();
    // Devices are appended, never replaced, so posting the same names twice gives duplicates. Each
    // gets a new "dev_" id and a "pub_" token.
    for (const auto& [name, platform] : newDevices) {
        m_store.devices.push_back(Device{m_store.newId("dev_"),
                                         "pub_" + CoreStore::randomToken(9),
                                         account->id,
                                         name,
                                         platform,
                                         now,
                                         now,
                                         {}});
    }
    return jsonReply(answerStatus, accountSnapshot(*account));
}

} // namespace standin
