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

    // What copyWith changes, by name: copyWith({.phase = ..., .clearUser = true}).
    struct Change {
        std::optional<SessionPhase> phase;
        std::optional<UserProfile> user;
        std::optional<ClientConfig> config;
        // Drops the user whatever `user` says.
        bool clearUser = false;
    };

    // Fields the change leaves out keep their value.
    SessionState copyWith(Change change) const {
        SessionState next = *this;
        if (change.phase) next.phase = *change.phase;
        if (change.user) next.user = std::move(change.user);
        if (change.clearUser) next.user.reset();
        if (change.config) next.config = std::move(*change.config);
        return next;
    }

    bool operator==(const SessionState&) const = default;
};
