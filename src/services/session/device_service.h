#pragma once

#include "core/models/device_item.h"
#include "platform/platform.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class CoreGateway;

// Makes sure this installation is registered as a device of the account. Keeps no
// state: the ids live in the encrypted store until sign-out. Created on the spot.
class DeviceService {
public:
    using PlatformInfo = Platform::DeviceInfo;

    static constexpr std::chrono::milliseconds kPlatformInfoLimit{5000};
    static constexpr const char* kFallbackName = "HALCYRENE device";

    explicit DeviceService(CoreGateway& gateway,
                           std::chrono::milliseconds platformInfoLimit = kPlatformInfoLimit);

    // The stored device id, registering first when none is stored. A failed
    // registration (an answer without an id included) fails the call.
    QCoro::Task<QString> deviceId();
    // Registers when no device id is stored. Never fails.
    QCoro::Task<> ensureRegistered();
    // (platform text, device name) for the requests that name this device. Never fails:
    // a slow or failing query gives this build's platform text and kFallbackName.
    QCoro::Task<PlatformInfo> platformInfo() const;

private:
    QCoro::Task<DeviceItem> registerDevice();
    QCoro::Task<std::optional<QString>> storedDeviceId() const;

    CoreGateway& m_gateway;
    std::chrono::milliseconds m_platformInfoLimit;
};
