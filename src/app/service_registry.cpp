#include "app/service_registry.h"

#include "core/api/api_auth_bindings.h"
#include "core/container/service_graph.h"
#include "services/notification/status_notification_service.h"

void registerServices(ServiceGraph& graph)
{
    graph.define<ApiAuthBindings>([](ServiceGraph&) { return std::make_unique<ApiAuthBindings>(); });
    graph.define<StatusNotificationService>(
        [](ServiceGraph&) { return std::make_unique<StatusNotificationService>(); });
}
