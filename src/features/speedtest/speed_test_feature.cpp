/*
 * Registers the speed test screen's history model and its QML-facing screen controller in the
 * service graph. The controller does not build a history model of its own; it receives the graph's
 * instance by address. Both read the same LanguageController from the graph.
 */
#include "features/speedtest/speed_test_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "features/speedtest/speed_test_history_model.h"
#include "features/speedtest/speed_test_screen_controller.h"
#include "services/speedtest/speed_test_controller.h"
#include "services/speedtest/speed_test_history.h"

void registerSpeedTestFeature(ServiceGraph& graph) {
    graph.define<SpeedTestHistoryModel>([](ServiceGraph& g) {
        return std::make_unique<SpeedTestHistoryModel>(g.get<SpeedTestHistory>(),
                                                       g.get<LanguageController>());
    });
    graph.defineForQml<SpeedTestScreenController>([](ServiceGraph& g) {
        return std::make_unique<SpeedTestScreenController>(
            g.get<SpeedTestController>(), g.get<LanguageController>(), &g.get<SpeedTestHistoryModel>());
    });
}
