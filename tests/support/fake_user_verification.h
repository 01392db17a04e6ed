#pragma once

#include "platform/user_verification.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <memory>

// A biometric prompt under the test's control. The state is shared, so a test keeps a
// handle after the graph has taken the fake.
class FakeUserVerification final : public UserVerification {
public:
    struct State {
        bool canCheck = false;
        bool supported = false;
        // The prompt's answer; `fail` makes it a platform error instead.
        bool verified = true;
        bool fail = false;
        // Availability questions that never answer.
        bool hang = false;
        QStringList reasons;
    };
    using Shared = std::shared_ptr<State>;

    explicit FakeUserVerification(Shared state)
        : m_state(std::move(state)) {}

    QCoro::Task<bool> canCheckBiometrics() override {
        if (m_state->hang) co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return m_state->canCheck;
    }
    QCoro::Task<bool> isDeviceSupported() override { co_return m_state->supported; }
    QCoro::Task<bool> authenticate(QString reason) override {
        m_state->reasons.append(reason);
        if (m_state->fail) throw UserVerificationError("the fingerprint service went away");
        co_return m_state->verified;
    }

private:
    Shared m_state;
};
