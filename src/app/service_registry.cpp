#include "app/service_registry.h"

#include "core/api/api_auth_bindings.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/network/connectivity_type.h"
#include "core/network/offline_flag.h"
#include "platform/connectivity_source.h"
#include "services/notification/status_notification_service.h"

void registerServices(ServiceGraph& graph)
{
    graph.define<ApiAuthBindings>([](ServiceGraph&) { return std::make_unique<ApiAuthBindings>(); });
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
