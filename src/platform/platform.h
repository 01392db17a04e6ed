#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The few operating-system facts the client asks for. One implementation per
// platform; tests install a fake through setInstance().
class Platform {
public:
    struct AppVersion {
        QString version;
        QString buildNumber;
    };

    // How this computer is described to the Core API when it registers as a device.
    struct DeviceInfo {
        QString platform;
        QString name;
    };

    virtual ~Platform() = default;

    // Version and build number of the running client; none when they can't be read.
    virtual std::optional<AppVersion> appVersion() const = 0;
    // The per-user temporary folder (no trailing separator).
    virtual QString temporaryDirectory() const = 0;
    // The folder that holds the running executable.
    virtual QString executableDirectory() const = 0;
    // The computer's name as the user knows it.
    virtual QString computerName() const = 0;
    // The platform text of this build ("linux", "windows").
    virtual QString platformText() const = 0;
    // Asks the operating system for the device description; may be slow or fail.
    virtual QCoro::Task<DeviceInfo> deviceInfo() const = 0;
    // The system UI language as a BCP 47 style code such as "de-DE" or "en_US".
    virtual QString systemLanguageCode() const = 0;

    static Platform& instance();
    // Replaces the process-wide instance; returns the previous one so tests can restore it.
    static std::unique_ptr<Platform> setInstance(std::unique_ptr<Platform> platform);
};
