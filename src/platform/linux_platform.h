#pragma once

#include "platform/platform.h"

class LinuxPlatform : public Platform {
public:
    // PRETTY_HOSTNAME from a machine-info file's text; empty when it names none.
    static QString prettyHostName(const QByteArray& machineInfo);

    std::optional<AppVersion> appVersion() const override;
    QString temporaryDirectory() const override;
    QString executableDirectory() const override;
    QString computerName() const override;
    QString platformText() const override;
    QCoro::Task<DeviceInfo> deviceInfo() const override;
    QString systemLanguageCode() const override;
};
