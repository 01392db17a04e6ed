#include "features/auth/auth_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/auth/login_controller.h"
#include "features/auth/welcome_controller.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

void registerAuthFeature(ServiceGraph& graph) {
    graph.defineForQml<LoginController>([](ServiceGraph& g) {
        return std::make_unique<LoginController>(g.get<SessionController>(), g.get<ForcedLogoutReason>(),
                                                 g.get<LanguageController>());
    });
    graph.defineForQml<WelcomeController>([](ServiceGraph& g) {
        return std::make_unique<WelcomeController>(g.get<Navigator>(), g.get<SessionController>());
    });
}
