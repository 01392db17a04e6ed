#pragma once

#include "core/models/client_config.h"
#include "core/models/user_profile.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace SessionPhases {
Q_NAMESPACE
QML_NAMED_ELEMENT(SessionPhase)

enum class SessionPhase {
    booting,
    unauthenticated,
    authenticated,
    guest,
    // Reacted to by the router; the session controller never enters them.
    updateRequired,
    maintenance,
};
Q_ENUM_NS(SessionPhase)

} // namespace SessionPhases

using SessionPhase = SessionPhases::SessionPhase;

// Whether the user is signed in, a guest or signed out, who they are, and the
// client configuration. Replaced as a whole on every change.
struct SessionState {
    SessionPhase phase = SessionPhase::booting;
    std::optional<UserProfile> user;
    ClientConfig config = ClientConfig::builtIn();

    // Missing arguments keep their value; clearUser drops the user whatever `user` says.
    SessionState copyWith(std::optional<SessionPhase> newPhase = std::nullopt,
                          std::optional<UserProfile> newUser = std::nullopt,
                          std::optional<ClientConfig> newConfig = std::nullopt,
                          bool clearUser = false) const {
        SessionState next = *this;
        if (newPhase) next.phase = *newPhase;
        if (newUser) next.user = std::move(newUser);
        if (clearUser) next.user.reset();
        if (newConfig) next.config = std::move(*newConfig);
        return next;
    }

    bool operator==(const SessionState&) const = default;
};
