/*
 * Clears the PIN, only logging a failure so the forced sign-out still runs after it; the caller
 * gets no error from the PIN step.
 */
#include "features/lock/lock_escape.h"

#include "core/async/attempt.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "services/lock/pin_service.h"
#include "services/session/session_controller.h"

QCoro::Task<> logOutToEscape(PinService& pins, SessionController& session) {
    const auto cleared = co_await hc::attempt(pins.clear());
    if (cleared.failed())
        AppLogger::warn(QStringLiteral("Lock escape: the PIN could not be removed: ") +
                        describeError(cleared.error));
    co_await session.forceLogout();
}
