#pragma once

#include "platform/user_verification.h"

#include <QDBusConnection>

#include <chrono>

struct FprintSettings {
    // The longest a finger is waited for; past it the prompt is a refusal, so the lock
    // screen's other ways out come back.
    std::chrono::milliseconds verifyLimit{30000};
    // Each D-Bus call to the fingerprint service.
    std::chrono::milliseconds callLimit{4000};
};

// Biometrics on Linux through fprintd (`net.reactivated.Fprint`) on the system bus. Can
// check: the default reader has a finger enrolled for this user. Supported: there is a
// reader. No fprintd, no reader or no enrolled finger: not available.
//
// authenticate claims the reader, asks it to verify any enrolled finger, waits for the
// final VerifyStatus, then stops and releases the reader on every way out. The reason is
// not shown by fprintd (it has no prompt of its own); the lock screen shows its own.
class FprintUserVerification final : public UserVerification {
public:
    using Settings = FprintSettings;

    explicit FprintUserVerification(QDBusConnection bus = QDBusConnection::systemBus(),
                                    Settings settings = {});

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    // The default reader's object path; empty when there is none (or no fprintd).
    QCoro::Task<QString> defaultDevice();

    QDBusConnection m_bus;
    Settings m_settings;
};
