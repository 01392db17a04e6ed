#pragma once

#include "platform/user_verification.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

struct BiometricSettings {
    // Both availability questions together; past it the answer is no.
    std::chrono::milliseconds availabilityLimit{5000};
};

// Biometric unlock as the lock, the security screen and the sign-in offer ask for it.
class BiometricService {
    Q_DISABLE_COPY_MOVE(BiometricService)
public:
    using Settings = BiometricSettings;

    explicit BiometricService(std::unique_ptr<UserVerification> platform, Settings settings = {});
    ~BiometricService();

    // True when biometrics can be checked and the device supports local authentication;
    // a time-out or any error gives false.
    QCoro::Task<bool> isAvailable();
    // The system prompt with `reason`; a platform error gives false, others propagate.
    QCoro::Task<bool> authenticate(QString reason);

private:
    // Shared with questions still running after the time limit let go of them.
    std::shared_ptr<UserVerification> m_platform;
    Settings m_settings;
};
