#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

// The operating system's user-verification (biometric) prompt. Each platform answers
// from its own service; one with no such service says no to both questions.
class UserVerification {
public:
    virtual ~UserVerification() = default;

    // A biometric check can be made now (a reader with an enrolled finger).
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The device supports local authentication at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Shows the prompt; true when the user was verified, false when refused.
    // A failure of the platform's service throws UserVerificationError.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

    // The facility of the platform the client runs on.
    static std::unique_ptr<UserVerification> create();
};

class UserVerificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
