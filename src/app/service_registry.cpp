#include "app/service_registry.h"

#include "core/api/api_auth_bindings.h"
#include "core/api/api_client.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/network/connectivity_type.h"
#include "core/network/offline_flag.h"
#include "core/storage/token_store.h"
#include "features/auth/auth_feature.h"
#include "platform/connectivity_source.h"
#include "services/core_api/core_api.h"
#include "services/core_api/core_gateway.h"
#include "services/notification/status_notification_service.h"
#include "services/servers/custom_server_controller.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

std::unique_ptr<ApiClient> makeCoreClient(const TokenStore& tokens, ApiAuthBindings& bindings,
                                          ApiClient::Settings settings) {
    return std::make_unique<ApiClient>([&tokens] { return tokens.accessToken(); },
                                       [&bindings]() -> QCoro::Task<bool> {
                                           if (!bindings.refreshTokens) co_return false;
                                           co_return co_await bindings.refreshTokens();
                                       },
                                       std::move(settings));
}

namespace {

void registerCoreServices(ServiceGraph& graph) {
    graph.define<ApiAuthBindings>([](ServiceGraph&) { return std::make_unique<ApiAuthBindings>(); });
    graph.define<TokenStore>([](ServiceGraph&) { return std::make_unique<TokenStore>(); });
    graph.define<ConnectivitySource>([](ServiceGraph&) { return ConnectivitySource::create(); });
    graph.define<OfflineFlag>(
        [](ServiceGraph& g) { return std::make_unique<OfflineFlag>(g.get<ConnectivitySource>()); });
    graph.define<ConnectivityType>(
        [](ServiceGraph& g) { return std::make_unique<ConnectivityType>(g.get<ConnectivitySource>()); });
    // The current catalogue is derived: LanguageController::strings() and the QML AppStrings.
    graph.defineForQml<LanguageController>(
        [](ServiceGraph&) { return std::make_unique<LanguageController>(LanguageController::build()); });
}

void registerCoreApiServices(ServiceGraph& graph) {
    // Built once per run (their inputs never change), so the session and the screens
    // may keep references to them.
    graph.define<ApiClient>([](ServiceGraph& g) {
        ApiClient::Settings settings = ApiClient::defaultSettings();
        // Transport failures read as "no internet" while the computer is offline.
        settings.isOffline = [&flag = g.get<OfflineFlag>()] { return flag.offline(); };
        return makeCoreClient(g.get<TokenStore>(), g.get<ApiAuthBindings>(), std::move(settings));
    });
    graph.define<CoreApi>([](ServiceGraph& g) { return std::make_unique<CoreApi>(g.get<ApiClient>()); });
    // No mock backend: every operation goes to the Core API (the stand-in plays it in tests).
    graph.define<CoreGateway>(
        [](ServiceGraph& g) { return std::make_unique<CoreGateway>(g.get<CoreApi>()); });
}

void registerSessionServices(ServiceGraph& graph) {
    graph.define<ForcedLogoutReason>([](ServiceGraph&) { return std::make_unique<ForcedLogoutReason>(); });
    graph.defineForQml<SessionController>([](ServiceGraph& g) {
        auto session = std::make_unique<SessionController>(g.get<CoreGateway>(), g.get<TokenStore>(),
                                                           g.get<ForcedLogoutReason>());
        session->start(g.get<ApiAuthBindings>());
        return session;
    });
    graph.define<StatusNotificationService>(
        [](ServiceGraph&) { return std::make_unique<StatusNotificationService>(); });
}

void registerServerServices(ServiceGraph& graph) {
    graph.define<CustomServerController>([](ServiceGraph& g) {
        CustomServerController::Settings settings;
        settings.sharedGroupName = [&language = g.get<LanguageController>()] {
            return language.strings().sharedGroupName.toString();
        };
        return std::make_unique<CustomServerController>(g.get<CoreGateway>(), std::move(settings));
    });
}

} // namespace

void registerServices(ServiceGraph& graph) {
    registerCoreServices(graph);
    registerCoreApiServices(graph);
    registerSessionServices(graph);
    registerServerServices(graph);
    // Screens: each feature folder registers its own entries (see features/README.md).
    registerAuthFeature(graph);
}
