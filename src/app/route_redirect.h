#pragma once

#include "services/session/session_state.h"

#include <QString>
#include <QStringView>

#include <optional>

// The one rule that keeps the user on the screens the session allows: the splash while
// the session starts, welcome or sign-in while signed out, the shell while signed in or
// a guest, and the update and maintenance gates while they are closed.
namespace RouteRedirect {

// Where a user at `location` (the matched location, no query) must go instead; nothing
// to stay. A signed-in or guest session on the update or maintenance page goes home:
// once the gate has opened again, that page has no way out.
std::optional<QString> target(SessionPhase phase, QStringView location, bool onboardingChoiceMade);

} // namespace RouteRedirect
