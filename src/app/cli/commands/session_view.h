#pragma once

#include "app/cli/command_result.h"
#include "services/session/session_state.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class CommandContext;
class SessionController;
struct AppStrings;

// The session as the session commands see and report it.
class SessionView {
public:
    // Waits until the session has made its start-up decision (it bounds that
    // itself); false when the instance is stopping meanwhile.
    static QCoro::Task<bool> decided(const std::shared_ptr<CommandContext>& context);

    // {"phase": "authenticated", "email": "a@b.c" or null}
    static QJsonObject data(const SessionController& session);
    // Success, with the session under "session".
    static CommandResult answer(const SessionController& session, QString text);
    // "Session: Signed in", then "Account: a@b.c" when the account is known.
    static QString text(const SessionController& session, const AppStrings& strings);
    static QString phaseText(SessionPhase phase, const AppStrings& strings);
};
