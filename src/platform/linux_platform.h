#pragma once

#include "platform/platform.h"

class LinuxPlatform : public Platform {
public:
    std::optional<AppVersion> appVersion() const override;
    QString temporaryDirectory() const override;
    QString executableDirectory() const override;
    QString computerName() const override;
    QString systemLanguageCode() const override;
};
