#include "scenario_admin.h"

#include "json_fields.h"

#include <algorithm>

namespace standin {

namespace {
// Members whose value is null are kept: they tell the writer to leave the member out.
void mergeInto(QJsonObject& target, const QJsonObject& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it)
        target.insert(it.key(), it.value());
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue intOrNull(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<ApiReply> checkBool(const QJsonObject& body, const char* key) {
    if (body.contains(key) && !body.value(key).isBool())
        return validationError(key, QString::fromLatin1(key) + " must be a boolean.");
    return std::nullopt;
}

// An array member sets *out, null clears it, absent leaves it.
std::optional<ApiReply> readLinks(const QJsonObject& body, const char* key, std::optional<QJsonArray>* out) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined()) return std::nullopt;
    if (value.isNull()) {
        out->reset();
    } else if (value.isArray()) {
        *out = value.toArray();
    } else {
        return validationError(key, QString::fromLatin1(key) + " must be an array or null.");
    }
    return std::nullopt;
}

// One owner per state, so codes in different states can be used side by side.
QString defaultShareOwner(const QString& state) {
    if (state == QLatin1String("own")) return CoreStore::kDemoEmail;
    if (state == QLatin1String("expired")) return "sharer-expired@halcyrene.test";
    if (state == QLatin1String("inactive")) return "sharer-inactive@halcyrene.test";
    if (state == QLatin1String("device_limit")) return "sharer-full@halcyrene.test";
    return "sharer@halcyrene.test";
}
} // namespace

ScenarioAdmin::ScenarioAdmin(CoreStore& store, const PublicAddresses& addresses)
    : m_store(store)
    , m_writer(store, addresses) {}

std::optional<ApiReply> ScenarioAdmin::handle(const ApiRequest& request, const QJsonObject& body) {
    const QStringList& s = request.segments;
    const QByteArray& method = request.method;
    if (s.isEmpty()) return std::nullopt;
    const QString& area = s.at(0);

    if (area == QLatin1String("locations")) {
        if (s.size() == 1 && method == "GET") return listLocations();
        if (s.size() == 1 && method == "POST") return upsertLocation(body);
        if (s.size() == 1 && method == "DELETE") {
            m_store.locations.clear();
            return listLocations();
        }
        if (s.size() == 2 && method == "DELETE") return removeLocation(s.at(1));
    } else if (area == QLatin1String("personal-access") && s.size() == 1 && method == "POST") {
        return changePersonalAccess(body);
    } else if (area == QLatin1String("grants")) {
        if (s.size() == 1 && method == "GET") return listGrants(request);
        if (s.size() == 2 && s.at(1) == QLatin1String("next") && method == "POST")
            return changeNextGrants(body);
        if (s.size() == 2 && s.at(1) == QLatin1String("next") && method == "DELETE") {
            m_store.nextGrantBehaviour = {};
            m_store.nextGrantCount = 0;
            return jsonReply(200, nextGrantsView());
        }
        if (s.size() == 2 && method == "POST") return changeGrant(s.at(1), body);
    } else if (area == QLatin1String("share-codes") && s.size() == 1) {
        if (method == "GET") return listShareCodes();
        if (method == "POST") return createShareCode(body);
    }
    return std::nullopt;
}

std::optional<GrantBehaviour> ScenarioAdmin::readBehaviour(const QJsonObject& body, GrantBehaviour current,
                                                           ApiReply* error) {
    const QJsonValue polls = body.value("pending_polls");
    if (polls.isNull()) {
        current.pendingPolls.reset();
    } else if (!polls.isUndefined()) {
        if (!isInteger(polls) || polls.toInteger() < 0) {
            *error =
                validationError("pending_polls", "pending_polls must be a non-negative integer or null.");
            return std::nullopt;
        }
        current.pendingPolls = polls.toInt();
    }
    const QJsonValue shape = body.value("ready_shape");
    if (shape.isNull()) {
        current.readyShape.clear();
    } else if (!shape.isUndefined()) {
        if (!CoreStore::readyShapes().contains(shape.toString())) {
            *error = validationError("ready_shape", "ready_shape must be one of " +
                                                        CoreStore::readyShapes().join(", ") + ", or null.");
            return std::nullopt;
        }
        current.readyShape = shape.toString();
    }
    return current;
}

// ---- Locations ----

QJsonObject ScenarioAdmin::locationView(const Location& location) const {
    return {
        {"location", m_writer.location(location)},
        {"link_port", location.linkPort},
        {"pending_polls", intOrNull(location.grants.pendingPolls)},
        {"ready_shape", textOrNull(location.grants.readyShape)},
    };
}

ApiReply ScenarioAdmin::listLocations() const {
    QJsonArray list;
    for (const Location& location : m_store.locations)
        list.append(locationView(location));
    return jsonReply(200, QJsonObject{{"locations", list}});
}

ApiReply ScenarioAdmin::upsertLocation(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"id", "node_code", "region", "country", "city", "online",
                                            "link_port", "connection_test", "extra", "position", "replace",
                                            "pending_polls", "ready_shape"})) {
        return *unknown;
    }
    ApiReply error;
    const auto id = requiredText(body, "id", &error);
    if (!id) return error;
    if (id->isEmpty()) return validationError("id", "id must not be empty.");
    for (const char* key : {"online", "replace"}) {
        if (auto wrong = checkBool(body, key)) return *wrong;
    }
    const QJsonValue linkPort = body.value("link_port");
    if (!linkPort.isUndefined() &&
        (!isInteger(linkPort) || linkPort.toInteger() < 1 || linkPort.toInteger() > 65535))
        return validationError("link_port", "link_port must be a port number.");
    const QJsonValue position = body.value("position");
    if (!position.isUndefined() && (!isInteger(position) || position.toInteger() < 0))
        return validationError("position", "position must be a non-negative integer.");
    for (const char* key : {"connection_test", "extra"}) {
        const QJsonValue value = body.value(key);
        const bool nullAllowed = QLatin1String(key) == QLatin1String("connection_test");
        if (!value.isUndefined() && !value.isObject() && !(nullAllowed && value.isNull()))
            return validationError(key,
                                   QString::fromLatin1(key) +
                                       (nullAllowed ? " must be an object or null." : " must be an object."));
    }

    auto found = std::find_if(m_store.locations.begin(), m_store.locations.end(),
                              [&id](const Location& l) { return l.id == *id; });
    const bool created = found == m_store.locations.end();
    Location location;
    if (!created && !body.value("replace").toBool()) {
        location = *found;
    } else {
        location.id = *id;
        location.nodeCode = id->startsWith(QLatin1String("node-")) ? id->mid(5) : *id;
        location.linkPort = quint16(24440 + m_store.locations.size());
    }
    const auto behaviour = readBehaviour(body, location.grants, &error);
    if (!behaviour) return error;
    location.grants = *behaviour;

    for (const auto& [key, field] :
         {std::pair{"node_code", &location.nodeCode}, std::pair{"region", &location.region},
          std::pair{"country", &location.country}, std::pair{"city", &location.city}}) {
        const auto text = optionalText(body, key, &error, *field);
        if (!text) return error;
        *field = *text;
    }
    if (body.contains("online")) location.online = body.value("online").toBool();
    if (!linkPort.isUndefined()) location.linkPort = quint16(linkPort.toInt());
    const QJsonValue test = body.value("connection_test");
    if (test.isNull()) {
        location.hasConnectionTest = false;
    } else if (test.isObject()) {
        location.hasConnectionTest = true;
        mergeInto(location.test, test.toObject());
    }
    mergeInto(location.extra, body.value("extra").toObject());

    qsizetype index = created ? m_store.locations.size() : found - m_store.locations.begin();
    if (created)
        m_store.locations.push_back(location);
    else
        m_store.locations[index] = location;
    if (!position.isUndefined()) {
        const qsizetype wanted = std::min<qsizetype>(position.toInteger(), m_store.locations.size() - 1);
        const Location moved = m_store.locations[index];
        m_store.locations.erase(m_store.locations.begin() + index);
        m_store.locations.insert(m_store.locations.begin() + wanted, moved);
        index = wanted;
    }
    return jsonReply(created ? 201 : 200, locationView(m_store.locations[index]));
}

ApiReply ScenarioAdmin::removeLocation(const QString& id) {
    const auto found = std::find_if(m_store.locations.begin(), m_store.locations.end(),
                                    [&id](const Location& l) { return l.id == id; });
    if (found == m_store.locations.end())
        return errorReply(404, "location_not_found", "No location with that id.");
    m_store.locations.erase(found);
    return listLocations();
}

// ---- Personal access ----

ApiReply ScenarioAdmin::changePersonalAccess(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"email", "answer", "links", "config_status"})) return *unknown;
    ApiReply error;
    const auto email = optionalText(body, "email", &error, CoreStore::kDemoEmail);
    if (!email) return error;
    Account* account = m_store.accountByEmail(*email);
    if (!account) return errorReply(404, "account_not_found", "No account with that email.");
    const auto answer = optionalText(body, "answer", &error, account->personalAnswer);
    if (!answer) return error;
    static const QStringList answers{"", "normal", "absent", "unavailable"};
    if (!answers.contains(*answer))
        return validationError("answer", "answer must be normal, absent or unavailable.");
    const auto configStatus = optionalText(body, "config_status", &error);
    if (!configStatus) return error;
    std::optional<QJsonArray> links = account->personalLinks;
    if (auto wrong = readLinks(body, "links", &links)) return *wrong;

    account->personalAnswer = *answer == QLatin1String("normal") ? QString() : *answer;
    account->personalLinks = links;
    if (body.contains("config_status")) account->personalConfigStatus = *configStatus;
    return jsonReply(200,
                     QJsonObject{
                         {"email", account->email},
                         {"answer", account->personalAnswer.isEmpty() ? "normal" : account->personalAnswer},
                         {"links", links ? QJsonValue(*links) : QJsonValue(QJsonValue::Null)},
                         {"config_status", textOrNull(account->personalConfigStatus)},
                     });
}

// ---- Grants ----

QJsonObject ScenarioAdmin::grantView(const Grant& grant) const {
    const Account* account = m_store.accountById(grant.accountId);
    return {
        {"id", grant.id},
        {"email", account ? account->email : QString()},
        {"device_id", grant.deviceId},
        {"node_id", grant.nodeId},
        {"protocol", grant.protocol},
        {"status", grant.status},
        {"created_at", RecordWriter::date(grant.createdAt)},
        {"revoked_at", RecordWriter::date(grant.revokedAt)},
        {"revoked_reason", textOrNull(grant.revokedReason)},
        {"config_fetches", grant.configFetches},
        {"revoke_requests", grant.revokeRequests},
        {"pending_polls", m_store.pendingPollsFor(grant)},
        {"ready_shape", m_store.readyShapeFor(grant)},
    };
}

QJsonObject ScenarioAdmin::nextGrantsView() const {
    return {
        {"count", m_store.nextGrantCount},
        {"pending_polls", intOrNull(m_store.nextGrantBehaviour.pendingPolls)},
        {"ready_shape", textOrNull(m_store.nextGrantBehaviour.readyShape)},
    };
}

ApiReply ScenarioAdmin::listGrants(const ApiRequest& request) const {
    const QString email =
        CoreStore::normalizeEmail(request.query.queryItemValue("email", QUrl::FullyDecoded));
    const bool activeOnly = request.query.queryItemValue("active") == QLatin1String("true");
    const auto wanted = [this, &email](const QString& accountId) {
        if (email.isEmpty()) return true;
        const Account* account = m_store.accountById(accountId);
        return account && account->email == email;
    };
    QJsonArray grants;
    QJsonArray active;
    for (const Grant& grant : m_store.grants) {
        if (!wanted(grant.accountId)) continue;
        const bool running = !grant.revokedAt.isValid();
        if (running) active.append(grant.id);
        if (running || !activeOnly) grants.append(grantView(grant));
    }
    QJsonArray events;
    for (const GrantEvent& event : m_store.grantEvents) {
        if (!wanted(event.accountId)) continue;
        QJsonObject line{{"at", event.at.toString(Qt::ISODateWithMs)},
                         {"event", event.event},
                         {"grant_id", event.grantId},
                         {"node_id", event.nodeId}};
        if (!event.reason.isEmpty()) line.insert("reason", event.reason);
        events.append(line);
    }
    return jsonReply(
        200,
        QJsonObject{{"grants", grants}, {"active", active}, {"events", events}, {"next", nextGrantsView()}});
}

ApiReply ScenarioAdmin::changeNextGrants(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"pending_polls", "ready_shape", "count"})) return *unknown;
    const QJsonValue count = body.value("count");
    if (!count.isUndefined() && (!isInteger(count) || count.toInteger() < 0))
        return validationError("count", "count must be a non-negative integer.");
    ApiReply error;
    const auto behaviour = readBehaviour(body, {}, &error);
    if (!behaviour) return error;
    m_store.nextGrantCount = count.isUndefined() ? 1 : count.toInt();
    m_store.nextGrantBehaviour = m_store.nextGrantCount > 0 ? *behaviour : GrantBehaviour{};
    return jsonReply(200, nextGrantsView());
}

ApiReply ScenarioAdmin::changeGrant(const QString& id, const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"pending_polls", "ready_shape"})) return *unknown;
    const auto found = std::find_if(m_store.grants.begin(), m_store.grants.end(),
                                    [&id](const Grant& g) { return g.id == id; });
    if (found == m_store.grants.end()) return errorReply(404, "grant_not_found", "No grant with that id.");
    ApiReply error;
    const auto behaviour = readBehaviour(body, found->behaviour, &error);
    if (!behaviour) return error;
    found->behaviour = *behaviour;
    return jsonReply(200, grantView(*found));
}

// ---- Share codes ----

QString ScenarioAdmin::shareState(const Account& owner) const {
    if (owner.shareExpiresAt <= CoreStore::now()) return "expired";
    if (!m_store.subscriptionUsable(owner)) return "inactive";
    if (m_store.activeDeviceCount(owner.id) + m_store.redemptionCount(owner.id) >= m_store.deviceLimit(owner))
        return "device_limit";
    return "valid";
}

Account& ScenarioAdmin::shareOwner(const QString& email, const QString& state) {
    const QString address = email.isEmpty() ? defaultShareOwner(state) : email;
    if (Account* existing = m_store.accountByEmail(address)) return *existing;
    Account& created = m_store.createAccount(address);
    created.password = CoreStore::randomToken(18); // set one through POST /accounts to sign in
    created.emailVerified = true;
    return created;
}

ApiReply ScenarioAdmin::listShareCodes() const {
    QJsonArray codes;
    for (const Account& account : m_store.accounts) {
        if (account.shareToken.isEmpty()) continue;
        codes.append(QJsonObject{{"owner", account.email},
                                 {"code", account.shareToken},
                                 {"share_url", m_writer.shareUrl(account)},
                                 {"expires_at", RecordWriter::date(account.shareExpiresAt)},
                                 {"state", shareState(account)}});
    }
    return jsonReply(200, QJsonObject{{"codes", codes}});
}

ApiReply ScenarioAdmin::createShareCode(const QJsonObject& body) {
    if (auto unknown = unknownMember(body, {"state", "email", "links"})) return *unknown;
    ApiReply error;
    const auto state = requiredText(body, "state", &error);
    if (!state) return error;
    static const QStringList states{"valid", "expired", "inactive", "device_limit", "own", "invalid"};
    if (!states.contains(*state))
        return validationError("state", "state must be one of " + states.join(", ") + ".");
    const auto email = optionalText(body, "email", &error);
    if (!email) return error;

    if (*state == QLatin1String("invalid")) {
        // Well formed, owned by nobody.
        QString code;
        do {
            code = CoreStore::randomToken(36);
        } while (m_store.accountByShareToken(code));
        Account nobody;
        nobody.shareToken = code;
        return jsonReply(200, QJsonObject{{"state", *state},
                                          {"code", code},
                                          {"share_url", m_writer.shareUrl(nobody)},
                                          {"owner", QJsonValue(QJsonValue::Null)},
                                          {"expires_at", QJsonValue(QJsonValue::Null)}});
    }

    Account& owner = shareOwner(*email, *state);
    std::optional<QJsonArray> links = owner.shareLinks;
    if (auto wrong = readLinks(body, "links", &links)) return *wrong;
    owner.shareLinks = links;

    const QDateTime now = CoreStore::now();
    if (!m_store.subscriptionUsable(owner))
        owner.subscription =
            Subscription{m_store.newId("sub_"), "plan_plus_month", "active", now.addDays(30), {}};
    const int slotsUsed = m_store.activeDeviceCount(owner.id) + m_store.redemptionCount(owner.id);
    if (*state == QLatin1String("inactive")) owner.subscription->status = "canceled";
    if (*state == QLatin1String("device_limit")) owner.deviceLimitOverride = slotsUsed;
    // A valid code must be redeemable: at least one free device slot.
    const bool redeemable = *state == QLatin1String("valid") || *state == QLatin1String("own");
    if (redeemable && slotsUsed >= m_store.deviceLimit(owner)) owner.deviceLimitOverride = slotsUsed + 1;
    owner.shareToken = CoreStore::randomToken(36); // 48 characters from A-Z a-z 0-9 _ -
    if (owner.shareSubscriptionToken.isEmpty()) owner.shareSubscriptionToken = CoreStore::randomToken(24);
    owner.shareExpiresAt =
        *state == QLatin1String("expired") ? now.addDays(-1) : now.addDays(CoreStore::kShareLifetimeDays);

    return jsonReply(200, QJsonObject{{"state", *state},
                                      {"code", owner.shareToken},
                                      {"share_url", m_writer.shareUrl(owner)},
                                      {"owner", owner.email},
                                      {"expires_at", RecordWriter::date(owner.shareExpiresAt)}});
}

} // namespace standin
