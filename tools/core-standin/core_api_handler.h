#pragma once

#include "api_types.h"
#include "core_store.h"
#include "record_writer.h"

#include <vector>

namespace standin {

// Answers every Core API operation from the in-memory store. Paths are relative to
// either base path; the transport and fault injection live elsewhere.
class CoreApiHandler {
public:
    CoreApiHandler(CoreStore& store, const PublicAddresses& addresses);

    ApiReply handle(const ApiRequest& request);

private:
    enum class Auth { Public, Required, Optional };
    enum class Body { None, Object, OptionalObject };

    struct Call {
        const ApiRequest& request;
        QJsonObject body;
        QStringList args; // the {id} parts of the path
        Account* account = nullptr;
    };

    using Operation = ApiReply (CoreApiHandler::*)(Call&);

    struct Route {
        QByteArray method;
        QStringList pattern; // "{}" matches one segment
        Auth auth;
        Body body;
        Operation operation;
    };

    static bool matches(const QStringList& pattern, const QStringList& segments, QStringList* args);
    ApiReply rejectBearer(const BearerCheck& check) const;

    ApiReply login(Call& call);
    ApiReply registerAccount(Call& call);
    ApiReply verifyEmail(Call& call);
    ApiReply resendEmailCode(Call& call);
    ApiReply requestPasswordReset(Call& call);
    ApiReply refresh(Call& call);
    ApiReply logout(Call& call);
    ApiReply me(Call& call);
    ApiReply sendMyEmailCode(Call& call);
    ApiReply verifyMyEmail(Call& call);
    ApiReply listDevices(Call& call);
    ApiReply registerDevice(Call& call);
    ApiReply revokeDevice(Call& call);
    ApiReply usage(Call& call);
    ApiReply myAccess(Call& call);
    ApiReply myShare(Call& call);
    ApiReply mySharing(Call& call);
    ApiReply plans(Call& call);
    ApiReply currentSubscription(Call& call);
    ApiReply createSubscription(Call& call);
    ApiReply locations(Call& call);
    ApiReply createGrant(Call& call);
    ApiReply grantConfig(Call& call);
    ApiReply revokeGrant(Call& call);
    ApiReply redeemShare(Call& call);

    // Sends a fresh code unless the cooldown or a delivery failure stops it.
    std::optional<ApiReply> sendCode(Account& account, const QString& purpose);
    // Checks a code; nullopt on success (the code is then used up).
    std::optional<ApiReply> checkCode(Account* account, const QString& code);

    CoreStore& m_store;
    RecordWriter m_writer;
    std::vector<Route> m_routes;
};

} // namespace standin
