/*
 * Registers this installation with the gateway only when no device id is stored, and keeps the ids
 * the gateway returns in SecureStore. deviceId() and ensureRegistered() both go through
 * storedDeviceId() and registerDevice(). They differ only in that deviceId() lets a registration
 * failure propagate, while ensureRegistered() logs it and goes on.
 */
#include "services/session/device_service.h"

#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"

DeviceService::DeviceService(CoreGateway& gateway, std::chrono::milliseconds platformInfoLimit)
    : m_gateway(gateway)
    , m_platformInfoLimit(platformInfoLimit) {}

QCoro::Task<std::optional<QString>> DeviceService::storedDeviceId() const {
    const std::optional<QString> stored = co_await SecureStore::read(QString(SecureKeys::deviceId));
    // A stored empty id counts as none, so it leads to registering again.
    if (stored && !stored->isEmpty()) co_return stored;
    co_return std::nullopt;
}

QCoro::Task<QString> DeviceService::deviceId() {
    if (const std::optional<QString> stored = co_await storedDeviceId()) co_return *stored;
    const DeviceItem registered = co_await registerDevice();
    co_return registered.id;
}

QCoro::Task<> DeviceService::ensureRegistered() {
    try {
        const std::optional<QString> stored = co_await storedDeviceId();
        if (stored) co_return;
        co_await registerDevice();
    } catch (...) {
        // Sign-in and start-up go on without it; the next connect registers and reports.
        AppLogger::debug(QStringLiteral("Device registration skipped"));
    }
}

QCoro::Task<DeviceItem> DeviceService::registerDevice() {
    const PlatformInfo info = co_await platformInfo();
    const DeviceItem device = co_await m_gateway.registerDevice(info.name, info.platform);
    // An answer without an id registers nothing a grant could name.
    if (device.id.isEmpty()) throw AppException(AppErrorKind::unavailable);
    // The device id is written first, and it alone decides later whether registration is needed.
    co_await SecureStore::write(QString(SecureKeys::deviceId), device.id);
    co_await SecureStore::write(QString(SecureKeys::devicePublicId), device.devicePublicId);
    co_return device;
}

QCoro::Task<DeviceService::PlatformInfo> DeviceService::platformInfo() const {
    Platform& platform = Platform::instance();
    // Read up front, so the fallback has it whether the query times out or throws.
    const QString ownPlatform = platform.platformText();
    std::optional<PlatformInfo> info;
    try {
        // A timeout and a thrown error both leave info empty and fall through to the fallback.
        info = co_await hc::withTimeout(platform.deviceInfo(), m_platformInfoLimit);
    } catch (...) {
        // The fallback below names the device well enough.
    }
    if (info) co_return *info;
    co_return PlatformInfo{ownPlatform, QString::fromLatin1(kFallbackName)};
}
