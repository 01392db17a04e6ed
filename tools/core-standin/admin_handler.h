#pragma once

#include "api_types.h"
#include "core_store.h"
#include "fault_rule.h"
#include "request_journal.h"
#include "scenario_admin.h"

#include <optional>

namespace standin {

class StandinServer;

// The admin interface under /__admin on the admin port: fault injection, counters,
// the request journal, settings, accounts and e-mail codes; the scenario data goes to
// ScenarioAdmin. Documented in README.md.
class AdminHandler {
public:
    AdminHandler(CoreStore& store, RequestJournal& journal, StandinServer& server,
                 const PublicAddresses& addresses);

    ApiReply handle(const ApiRequest& request);

private:
    ApiReply state() const;
    ApiReply settings() const;
    QJsonObject settingsObject() const;
    ApiReply changeSettings(const QJsonObject& body);
    ApiReply portAction(const ApiRequest& request, const QJsonObject& body);
    ApiReply expireTokens(const QJsonObject& body);
    ApiReply verificationCode(const ApiRequest& request);
    ApiReply account(const ApiRequest& request);
    ApiReply upsertAccount(const QJsonObject& body);
    QJsonObject accountSnapshot(const Account& account) const;

    static std::optional<FaultRule> readFault(const QJsonObject& body, ApiReply* error);

    CoreStore& m_store;
    RequestJournal& m_journal;
    StandinServer& m_server;
    ScenarioAdmin m_scenario;
};

} // namespace standin
