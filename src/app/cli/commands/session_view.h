#pragma once

#include "app/cli/command_result.h"
#include "services/session/session_state.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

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

    // Why a sign-in or registration can't start now (the session is not signed out, or
    // another sign-in runs); none when it can. Waits for the start-up decision first.
    static QCoro::Task<std::optional<CommandResult>> refuseSignIn(std::shared_ptr<CommandContext> context);
    // After a sign-in: waits (bounded) for the account's profile, then answers
    // "Signed in as", with `fallbackEmail` when the profile did not come.
    static QCoro::Task<CommandResult> signedIn(std::shared_ptr<CommandContext> context,
                                               QString fallbackEmail);
    // An address waiting for its code: whether the code went out, and how to go on.
    // {"pending_email": "a@b.c", "code_sent": true}
    static CommandResult codePending(const SessionController& session, const AppStrings& strings);
};
