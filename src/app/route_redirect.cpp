/*
 * Decides from the session phase and the matched location whether the user must go elsewhere. It
 * gives one step at a time, a target path or nothing, so the router applies it repeatedly until it
 * returns nothing.
 */
#include "app/route_redirect.h"

#include <algorithm>
#include <array>

namespace {
constexpr std::array<QStringView, 4> kSignIn{u"/login", u"/register", u"/forgot", u"/verify-email"};
} // namespace

std::optional<QString> RouteRedirect::target(SessionPhase phase, QStringView location,
                                             bool onboardingChoiceMade) {
    const bool atSplash = location == u"/splash";
    const bool atWelcome = location == u"/welcome";
    const bool atUpdate = location == u"/update-required";
    const bool atMaintenance = location == u"/maintenance";
    const bool atSignIn = std::find(kSignIn.begin(), kSignIn.end(), location) != kSignIn.end();
    const auto goTo = [](QStringView path) -> std::optional<QString> { return path.toString(); };

    switch (phase) {
    case SessionPhase::booting:
        return atSplash ? std::nullopt : goTo(u"/splash");
    case SessionPhase::maintenance:
        return atMaintenance ? std::nullopt : goTo(u"/maintenance");
    case SessionPhase::updateRequired:
        return atUpdate ? std::nullopt : goTo(u"/update-required");
    case SessionPhase::unauthenticated:
        // Once the onboarding choice is made, any of the four sign-in pages may stay; otherwise
        // only welcome may.
        if (onboardingChoiceMade) return atSignIn ? std::nullopt : goTo(u"/login");
        return atWelcome ? std::nullopt : goTo(u"/welcome");
    case SessionPhase::authenticated:
    case SessionPhase::guest:
        // Every other location, including one that matches no route, stays as it is.
        if (atSplash || atWelcome || atSignIn || atUpdate || atMaintenance) return goTo(u"/home");
        return std::nullopt;
    }
    // Reached only for a phase value outside the listed cases.
    return std::nullopt;
}
