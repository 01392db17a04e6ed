/*
 * Starts a task without awaiting it, inside a wrapper coroutine that catches whatever it throws
 * and logs it as a warning under the caller's label.
 */
#include "core/async/detach.h"

#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"

namespace {

QCoro::Task<> logFailure(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        AppLogger::warn(what + QStringLiteral(" failed: ") + describeError(std::current_exception()));
    }
}

} // namespace

void hc::detach(QCoro::Task<> task, QString what) {
    logFailure(std::move(task), std::move(what));
}
