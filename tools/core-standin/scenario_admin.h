#pragma once

#include "api_types.h"
#include "core_store.h"
#include "record_writer.h"

#include <optional>

namespace standin {

// The admin operations that shape what the Core API answers while it runs: locations,
// personal access, grant behaviour and the grant log, and share codes in every state.
// Documented in README.md.
class ScenarioAdmin {
public:
    ScenarioAdmin(CoreStore& store, const PublicAddresses& addresses);

    // Nullopt when the request is none of these operations.
    std::optional<ApiReply> handle(const ApiRequest& request, const QJsonObject& body);

private:
    ApiReply listLocations() const;
    ApiReply upsertLocation(const QJsonObject& body);
    ApiReply removeLocation(const QString& id);
    QJsonObject locationView(const Location& location) const;

    ApiReply changePersonalAccess(const QJsonObject& body);

    ApiReply listGrants(const ApiRequest& request) const;
    ApiReply changeNextGrants(const QJsonObject& body);
    ApiReply changeGrant(const QString& id, const QJsonObject& body);
    QJsonObject grantView(const Grant& grant) const;
    QJsonObject nextGrantsView() const;

    ApiReply listShareCodes() const;
    ApiReply createShareCode(const QJsonObject& body);
    Account& shareOwner(const QString& email, const QString& state);
    QString shareState(const Account& owner) const;

    // Reads "pending_polls" and "ready_shape" over current; null clears a member.
    static std::optional<GrantBehaviour> readBehaviour(const QJsonObject& body, GrantBehaviour current,
                                                       ApiReply* error);

    CoreStore& m_store;
    RecordWriter m_writer;
};

} // namespace standin
