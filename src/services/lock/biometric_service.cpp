/*
 * Answers whether biometric unlock can be used and shows the system prompt, both through a shared
 * UserVerification, so a question still running keeps it alive. isAvailable bounds the two
 * platform questions together by availabilityLimit. An empty answer and a failed attempt both read
 * as false.
 */
#include "services/lock/biometric_service.h"

#include "core/async/attempt.h"
#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"

namespace {

// Holds the platform for as long as the questions run, which may be past the limit.
QCoro::Task<bool> askBoth(std::shared_ptr<UserVerification> platform) {
    const bool canCheck = co_await platform->canCheckBiometrics();
    const bool supported = co_await platform->isDeviceSupported();
    // The questions are asked one after the other, so the limit covers the sum of both waits.
    co_return canCheck&& supported;
}

} // namespace

BiometricService::BiometricService(std::unique_ptr<UserVerification> platform, Settings settings)
    : m_platform(std::move(platform))
    , m_settings(settings) {}

BiometricService::~BiometricService() = default;

QCoro::Task<bool> BiometricService::isAvailable() {
    QCoro::Task<std::optional<bool>> bounded =
        hc::withTimeout(askBoth(m_platform), m_settings.availabilityLimit);
    const auto answer = co_await hc::attempt(std::move(bounded));
    if (answer.failed()) {
        AppLogger::debug(QStringLiteral("Biometric availability check failed: ") +
                         describeError(answer.error));
        co_return false;
    }
    co_return answer.value->value_or(false);
}

QCoro::Task<bool> BiometricService::authenticate(QString reason) {
    // This local copy lives in the coroutine frame and keeps the platform alive across the await,
    // even if the service is destroyed meanwhile.
    std::shared_ptr<UserVerification> platform = m_platform;
    try {
        co_return co_await platform->authenticate(std::move(reason));
    } catch (const UserVerificationError& error) {
        AppLogger::warn(QStringLiteral("Biometric prompt failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}
