#pragma once

#include "platform/platform.h"

#include <QString>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

// A platform whose answers a test sets; install with Platform::setInstance.
class FakePlatform : public Platform {
public:
    std::optional<AppVersion> version = AppVersion{QStringLiteral("1.4.2"), QStringLiteral("57")};
    QString tempDir;
    QString exeDir = QStringLiteral("/opt/halcyrene");
    QString hostName = QStringLiteral("test-host");
    QString languageCode = QStringLiteral("en-US");
    // The device query answers after this long, or fails when deviceInfoFails.
    std::chrono::milliseconds deviceInfoDelay{0};
    bool deviceInfoFails = false;

    static FakePlatform withLanguage(QString code) {
        FakePlatform platform;
        platform.languageCode = std::move(code);
        return platform;
    }

    std::optional<AppVersion> appVersion() const override { return version; }
    QString temporaryDirectory() const override { return tempDir; }
    QString executableDirectory() const override { return exeDir; }
    QString computerName() const override { return hostName; }
    QString systemLanguageCode() const override { return languageCode; }
    QString platformText() const override { return QStringLiteral("linux"); }
    QCoro::Task<DeviceInfo> deviceInfo() const override {
        const auto delay = deviceInfoDelay;
        const bool fails = deviceInfoFails;
        const DeviceInfo info{platformText(), hostName};
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        if (fails) throw std::runtime_error("device information unavailable");
        co_return info;
    }
};
