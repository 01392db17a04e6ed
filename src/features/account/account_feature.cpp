/*
 * Registers the three account QML singletons in the service graph, each built by a factory lambda
 * that asks the graph for its dependencies by type. The account screen and the confirmation sheet
 * share the user profile value, and the sheet and the devices screen share the Core gateway and
 * the language controller.
 */
#include "features/account/account_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/account/account_controller.h"
#include "features/account/devices_controller.h"
#include "features/account/email_verify_sheet_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/data/saved_list_value.h"
#include "services/data/subscription_value.h"
#include "services/data/user_profile_value.h"
#include "services/session/session_controller.h"

void registerAccountFeature(ServiceGraph& graph) {
    // Each factory leaves the parent at its default nullptr, so the object is owned only through
    // the returned unique_ptr.
    graph.defineForQml<AccountController>([](ServiceGraph& g) {
        return std::make_unique<AccountController>(g.get<SessionController>(), g.get<UserProfileValue>(),
                                                   g.get<SubscriptionValue>(), g.get<Navigator>());
    });
    // The sheet's countdown tick is left at its default of one second.
    graph.defineForQml<EmailVerifySheetController>([](ServiceGraph& g) {
        return std::make_unique<EmailVerifySheetController>(g.get<CoreGateway>(), g.get<UserProfileValue>(),
                                                            g.get<LanguageController>());
    });
    // DevicesValue is the alias for SavedListValue<DeviceItem>, which is why saved_list_value.h is
    // included here.
    graph.defineForQml<DevicesController>([](ServiceGraph& g) {
        return std::make_unique<DevicesController>(g.get<CoreGateway>(), g.get<DevicesValue>(),
                                                   g.get<LanguageController>());
    });
}
