/*
 * Registers the home screen's controller in the service graph for QML, building it from the
 * graph's connection, subscription, locations, custom server, session, language and navigation
 * entries.
 */
#include "features/home/home_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/home/home_controller.h"
#include "services/connection/connection_controller.h"
#include "services/data/locations_value.h"
#include "services/data/subscription_value.h"
#include "services/servers/custom_server_controller.h"
#include "services/session/session_controller.h"

void registerHomeFeature(ServiceGraph& graph) {
    graph.defineForQml<HomeController>([](ServiceGraph& g) {
        const HomeController::Inputs inputs{g.get<ConnectionController>(),
                                            g.get<SubscriptionValue>(),
                                            g.get<LocationsValue>(),
                                            g.get<CustomServerController>(),
                                            g.get<SessionController>(),
                                            g.get<LanguageController>(),
                                            g.get<Navigator>()};
        // The single-argument constructor is used here, so no Settings are passed in from the
        // graph.
        return std::make_unique<HomeController>(inputs);
    });
}
