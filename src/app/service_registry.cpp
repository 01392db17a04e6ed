#include "app/service_registry.h"

#include "core/api/api_auth_bindings.h"
#include "core/api/api_client.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/network/connectivity_type.h"
#include "core/network/offline_flag.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "platform/connectivity_source.h"
#include "services/core_api/core_api.h"
#include "services/core_api/core_gateway.h"
#include "services/notification/status_notification_service.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

std::unique_ptr<ApiClient> makeCoreClient(ApiAuthBindings& bindings, ApiClient::Settings settings) {
    return std::make_unique<ApiClient>(
        [] { return SecureStore::read(QString::fromLatin1(SecureKeys::accessToken)); },
        [&bindings]() -> QCoro::Task<bool> {
            if (!bindings.refreshTokens) co_return false;
            co_return co_await bindings.refreshTokens();
        },
        std::move(settings));
}

void registerServices(ServiceGraph& graph) {
    graph.define<ApiAuthBindings>([](ServiceGraph&) { return std::make_unique<ApiAuthBindings>(); });
    // Built once per run (their inputs never change), so the session and the screens
    // may keep references to them.
    graph.define<ApiClient>([](ServiceGraph& g) { return makeCoreClient(g.get<ApiAuthBindings>()); });
    graph.define<CoreApi>([](ServiceGraph& g) { return std::make_unique<CoreApi>(g.get<ApiClient>()); });
    // No mock backend: every operation goes to the Core API (the stand-in plays it in tests).
    graph.define<CoreGateway>(
        [](ServiceGraph& g) { return std::make_unique<CoreGateway>(g.get<CoreApi>()); });
    graph.define<ForcedLogoutReason>([](ServiceGraph&) { return std::make_unique<ForcedLogoutReason>(); });
    graph.define<SessionController>([](ServiceGraph& g) {
        auto session = std::make_unique<SessionController>(g.get<CoreGateway>(), g.get<ForcedLogoutReason>());
        session->start(g.get<ApiAuthBindings>());
        return session;
    });
    graph.define<StatusNotificationService>(
        [](ServiceGraph&) { return std::make_unique<StatusNotificationService>(); });
    graph.define<ConnectivitySource>([](ServiceGraph&) { return ConnectivitySource::create(); });
    graph.define<OfflineFlag>(
        [](ServiceGraph& g) { return std::make_unique<OfflineFlag>(g.get<ConnectivitySource>()); });
    graph.define<ConnectivityType>(
        [](ServiceGraph& g) { return std::make_unique<ConnectivityType>(g.get<ConnectivitySource>()); });
    // The current catalogue is derived: LanguageController::strings() and the QML AppStrings.
    graph.define<LanguageController>(
        [](ServiceGraph&) { return std::make_unique<LanguageController>(LanguageController::build()); });
}
