#include "features/shared/shared_feature.h"

#include "core/container/service_graph.h"
#include "core/theme/personalization_controller.h"
#include "features/shared/app_wave_params.h"
#include "features/shared/detached_connection.h"
#include "features/shared/frame_ticker.h"

void registerSharedFeature(ServiceGraph& graph) {
    graph.defineForQml<FrameTicker>([](ServiceGraph&) { return std::make_unique<FrameTicker>(); });
    graph.define<PersonalizationController>([](ServiceGraph&) {
        return std::make_unique<PersonalizationController>(PersonalizationController::build());
    });
    // Until the connection manager stands behind the screens.
    graph.define<ConnectionPort>([](ServiceGraph&) -> std::unique_ptr<ConnectionPort> {
        return std::make_unique<DetachedConnection>();
    });
    graph.defineForQml<AppWaveParams>([](ServiceGraph& g) {
        return std::make_unique<AppWaveParams>(g.get<ConnectionPort>(), g.get<PersonalizationController>());
    });
}
