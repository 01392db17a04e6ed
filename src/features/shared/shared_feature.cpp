/*
 * Registers three services in the service graph: a frame ticker and wave parameters that QML can
 * reach, and a personalization controller made by its own build function.
 */
#include "features/shared/shared_feature.h"

#include "core/container/service_graph.h"
#include "core/theme/personalization_controller.h"
#include "features/shared/app_wave_params.h"
#include "features/shared/frame_ticker.h"
#include "services/connection/connection_controller.h"

void registerSharedFeature(ServiceGraph& graph) {
    graph.defineForQml<FrameTicker>([](ServiceGraph&) { return std::make_unique<FrameTicker>(); });
    graph.define<PersonalizationController>([](ServiceGraph&) {
        return std::make_unique<PersonalizationController>(PersonalizationController::build());
    });
    graph.defineForQml<AppWaveParams>([](ServiceGraph& g) {
        // Both dependencies are resolved from the graph when AppWaveParams is first built, so
        // ConnectionController must be defined in the same graph.
        return std::make_unique<AppWaveParams>(g.get<ConnectionController>(),
                                               g.get<PersonalizationController>());
    });
}
