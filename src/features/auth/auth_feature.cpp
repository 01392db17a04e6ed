/*
 * Registers the sign-in flow's QML singletons: the biometric offer and the sign-in, registration,
 * code, password reset and welcome controllers. Each factory asks the graph for its dependencies
 * by type. The login controller gets the biometric offer from the graph and starts it after a
 * successful sign-in, and the PIN set-up callback is moved into the offer's factory.
 */
#include "features/auth/auth_feature.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/auth/biometric_offer.h"
#include "features/auth/forgot_password_controller.h"
#include "features/auth/login_controller.h"
#include "features/auth/register_controller.h"
#include "features/auth/verify_email_controller.h"
#include "features/auth/welcome_controller.h"
#include "services/lock/biometric_service.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

void registerAuthFeature(ServiceGraph& graph, BiometricOffer::SetUpPin setUpPin) {
    // The lambda is not mutable, so the captured setUpPin is copied into each offer it makes. With
    // the default empty callback, accepting the offer without a PIN settles as no, because
    // accept() can set no PIN.
    graph.defineForQml<BiometricOffer>([setUpPin = std::move(setUpPin)](ServiceGraph& g) {
        return std::make_unique<BiometricOffer>(g.get<BiometricService>(), g.get<LanguageController>(),
                                                setUpPin);
    });
    // The forced logout reason lets the sign-in screen tell why the previous session ended.
    graph.defineForQml<LoginController>([](ServiceGraph& g) {
        return std::make_unique<LoginController>(g.get<SessionController>(), g.get<ForcedLogoutReason>(),
                                                 g.get<LanguageController>(), g.get<Navigator>(),
                                                 g.get<BiometricOffer>());
    });
    graph.defineForQml<RegisterController>([](ServiceGraph& g) {
        return std::make_unique<RegisterController>(g.get<SessionController>(), g.get<LanguageController>(),
                                                    g.get<Navigator>());
    });
    // The code screen after sign-in needs only the session and the language, and no navigator.
    graph.defineForQml<VerifyEmailController>([](ServiceGraph& g) {
        return std::make_unique<VerifyEmailController>(g.get<SessionController>(),
                                                       g.get<LanguageController>());
    });
    graph.defineForQml<ForgotPasswordController>([](ServiceGraph& g) {
        return std::make_unique<ForgotPasswordController>(g.get<SessionController>(),
                                                          g.get<LanguageController>());
    });
    // The welcome controller needs no language controller, only navigation and the session.
    graph.defineForQml<WelcomeController>([](ServiceGraph& g) {
        return std::make_unique<WelcomeController>(g.get<Navigator>(), g.get<SessionController>());
    });
}
