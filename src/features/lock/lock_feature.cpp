/*
 * Defines the lock feature's three entries in the service graph; PinScreens is a plain entry while
 * the lock and security controllers are also exposed to QML.
 */
#include "features/lock/lock_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "features/lock/lock_controller.h"
#include "features/lock/pin_screens.h"
#include "features/lock/security_controller.h"
#include "services/lock/app_lock.h"
#include "services/lock/biometric_service.h"
#include "services/lock/pin_service.h"
#include "services/session/session_controller.h"

void registerLockFeature(ServiceGraph& graph) {
    // PinScreens takes the PinPages entry from the graph, which must be defined elsewhere before
    // it is requested.
    graph.define<PinScreens>([](ServiceGraph& g) {
        return std::make_unique<PinScreens>(g.get<PinService>(), g.get<SessionController>(),
                                            g.get<LanguageController>(), g.get<PinPages>());
    });
    graph.defineForQml<LockController>([](ServiceGraph& g) {
        return std::make_unique<LockController>(g.get<AppLock>(), g.get<PinService>(),
                                                g.get<BiometricService>(), g.get<SessionController>(),
                                                g.get<LanguageController>());
    });
    // The security controller reads the PinScreens entry defined above, as well as the PIN,
    // biometric and language entries.
    graph.defineForQml<SecurityController>([](ServiceGraph& g) {
        return std::make_unique<SecurityController>(g.get<PinService>(), g.get<PinScreens>(),
                                                    g.get<BiometricService>(), g.get<LanguageController>());
    });
}
