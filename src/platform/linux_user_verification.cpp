#include "platform/user_verification.h"

namespace {

// Until a fingerprint service is asked, biometrics are not available: the lock is
// PIN-only and the offers to turn biometrics on never show.
class NoUserVerification final : public UserVerification {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

} // namespace

std::unique_ptr<UserVerification> UserVerification::create() {
    return std::make_unique<NoUserVerification>();
}
