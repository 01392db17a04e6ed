#pragma once

#include "platform/platform.h"

#include <QString>

// A platform whose answers a test sets; install with Platform::setInstance.
class FakePlatform : public Platform {
public:
    std::optional<AppVersion> version = AppVersion{QStringLiteral("1.4.2"), QStringLiteral("57")};
    QString tempDir;
    QString exeDir = QStringLiteral("/opt/halcyrene");
    QString hostName = QStringLiteral("test-host");
    QString languageCode = QStringLiteral("en-US");

    std::optional<AppVersion> appVersion() const override { return version; }
    QString temporaryDirectory() const override { return tempDir; }
    QString executableDirectory() const override { return exeDir; }
    QString computerName() const override { return hostName; }
    QString systemLanguageCode() const override { return languageCode; }
};
