/*
 * Shows the devices list value to the devices screen and removes devices through Core. Every read
 * property is derived from the value's state, and the value's changed signal is forwarded as this
 * controller's changed, so QML re-reads all of them. remove() detaches a revoke coroutine; the set
 * of device ids under removal blocks duplicates and drives each row's spinner, and a successful
 * revoke asks the value to refresh.
 */
#include "features/account/devices_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/errors/describe_error.h"
#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "services/core_api/core_gateway.h"
#include "services/data/data_variants.h"
#include "services/data/saved_list_value.h"

#include <QPointer>

DevicesController::DevicesController(CoreGateway& gateway, DevicesValue& devices,
                                     LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_devices(devices)
    , m_language(language) {
    // One forwarded signal covers loading, loaded, devices and errorText, since all four read the
    // value.
    connect(&devices, &AsyncValueBase::changed, this, &DevicesController::changed);
}

void DevicesController::open() {
    m_devices.ensure();
}

bool DevicesController::loading() const {
    // Loading counts only before the first list arrives: a refresh over a list already shown keeps
    // the list rather than a spinner.
    return m_devices.isLoading() && !m_devices.hasValue();
}

bool DevicesController::loaded() const {
    return m_devices.hasValue();
}

QVariantList DevicesController::devices() const {
    // Until a list exists QML gets an empty list, never a conversion of a missing value.
    return m_devices.hasValue() ? DataVariants::of(*m_devices.value()).toList() : QVariantList();
}

QString DevicesController::errorText() const {
    // The error shows only when there is no list to show; a failed refresh behind an existing list
    // stays hidden.
    if (m_devices.hasValue() || !m_devices.hasError()) return {};
    return messageFor(m_devices.error(), m_language.strings());
}

DevicesController* DevicesController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<DevicesController>(engine);
}

void DevicesController::remove(const QString& deviceId) {
    // An empty id, or one already being removed, is dropped before any coroutine starts.
    if (deviceId.isEmpty() || m_removing.contains(deviceId)) return;
    hc::detach(revoke(deviceId), QStringLiteral("Device removal"));
}

QCoro::Task<> DevicesController::revoke(QString deviceId) {
    // Checked again because revoke is public and can be called without remove().
    if (m_removing.contains(deviceId)) co_return;
    // The QPointer tells whether the controller was destroyed during the wait; if so, no member is
    // touched afterwards.
    QPointer self(this);
    m_removing.insert(deviceId);
    // Emitted before the request goes out, so the row's spinner shows at once.
    emit changed();
    QCoro::Task<> request = m_gateway.revokeDevice(deviceId);
    const auto outcome = co_await hc::attempt(std::move(request));
    if (!self) co_return;
    if (outcome.failed()) {
        AppLogger::warn(QStringLiteral("Device revoke failed: ") + describeError(outcome.error));
        emit notice(messageFor(outcome.error, m_language.strings()));
    } else {
        // A fetch already under way may predate the removal: ask anew.
        m_devices.refresh();
    }
    // The id leaves the set on success and on failure alike, so a failed device can be tried
    // again.
    m_removing.remove(deviceId);
    emit changed();
}
