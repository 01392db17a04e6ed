#include "services/connection/connection_controller.h"

#include "core/async/detach.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "services/connection/connection_manager.h"
#include "services/notification/status_notification_service.h"
#include "services/tunnel/vpn_adapter.h"

#include <QPointer>

namespace {

QCoro::Task<> checkEngineOf(QPointer<ConnectionController> controller) {
    if (controller) co_await controller->checkEngine();
}

} // namespace

ConnectionController::ConnectionController(ConnectionManager& manager, VpnAdapter& adapter,
                                           LanguageController& language, Settings settings, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_adapter(adapter)
    , m_language(language)
    , m_settings(std::move(settings)) {
    if (!m_settings.latency)
        m_settings.latency = []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
    if (!m_settings.subscriptionActive) m_settings.subscriptionActive = [] { return false; };
    if (!m_settings.findLocation) m_settings.findLocation = [](const QString&) { return std::nullopt; };
    m_ticker.setInterval(m_settings.pingInterval);
    QObject::connect(&m_ticker, &QTimer::timeout, this, &ConnectionController::refreshPing);
    QObject::connect(&m_manager, &ConnectionManager::stateChanged, this,
                     &ConnectionController::onStateChanged);
    QObject::connect(&m_language, &LanguageController::languageChanged, this, [this] {
        updateStatusText();
        emit changed();
    });
    onStateChanged();
    hc::detach(checkEngineOf(this), QStringLiteral("Checking the tunnel engine"));
}

ConnectionController::~ConnectionController() {
    m_ticker.stop();
}

ConnectionController* ConnectionController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<ConnectionController>(engine);
}

ConnectionStatus ConnectionController::status() const {
    return m_manager.state().status;
}

QString ConnectionController::locationId() const {
    return m_manager.state().location.id;
}

QString ConnectionController::locationName() const {
    const LocationItem& location = m_manager.state().location;
    if (location.isAuto) return m_language.strings().fastestLocation.toString();
    if (!location.city.isEmpty()) return location.city;
    if (!location.country.isEmpty()) return location.country;
    return location.id;
}

QString ConnectionController::countryCode() const {
    return m_manager.state().location.region;
}

bool ConnectionController::locationIsAuto() const {
    return m_manager.state().location.isAuto;
}

QDateTime ConnectionController::connectedAt() const {
    return m_manager.state().connectedAt.value_or(QDateTime());
}

QString ConnectionController::errorMessage() const {
    const auto& error = m_manager.state().error;
    return error ? messageFor(*error, m_language.strings()) : QString();
}

bool ConnectionController::recovering() const {
    return m_manager.recovering();
}

void ConnectionController::toggle() {
    hc::detach(m_manager.toggle(subscriptionActive()), QStringLiteral("Connect toggle"));
}

void ConnectionController::connect() {
    hc::detach(m_manager.connect(subscriptionActive()), QStringLiteral("Connect"));
}

void ConnectionController::disconnect() {
    hc::detach(m_manager.disconnect(), QStringLiteral("Disconnect"));
}

void ConnectionController::cancel() {
    hc::detach(m_manager.cancelConnect(), QStringLiteral("Cancelling the connect"));
}

bool ConnectionController::selectLocation(const QString& id) {
    std::optional<LocationItem> location = findLocation(id);
    if (!location) return false;
    hc::detach(m_manager.selectLocation(std::move(*location), subscriptionActive()),
               QStringLiteral("Selecting a location"));
    return true;
}

bool ConnectionController::isStandinVersion(const QString& version) {
    return version.contains(QLatin1String(kStandinTag));
}

QCoro::Task<bool> ConnectionController::checkEngine() {
    if (m_engineChecked) co_return *m_engineChecked;
    // Named before the wait: GCC 12 destroys a capturing lambda written inside it twice.
    std::function<QCoro::Task<bool>()> detect = [this] { return detectEngine(); };
    co_return co_await m_engineCheck.run(std::move(detect));
}

QCoro::Task<bool> ConnectionController::detectEngine() {
    QPointer self(this);
    const QString version = co_await m_adapter.engineVersion();
    if (!self) co_return false;
    const bool standin = isStandinVersion(version);
    m_engineChecked = standin;
    if (standin) {
        AppLogger::warn(QStringLiteral("Demo engine: the tunnel engine is the stand-in (") +
                        version.section(QLatin1Char('\n'), 0, 0) +
                        QStringLiteral("); no traffic goes through a tunnel"));
        m_demo = true;
        emit changed();
    }
    co_return standin;
}

void ConnectionController::onStateChanged() {
    const ConnectionStatus current = status();
    if (current != m_lastStatus) {
        m_lastStatus = current;
        // A new connected status starts the ticker afresh: one ticker at most.
        m_ticker.stop();
        m_latency.reset();
        if (current == ConnectionStatus::connected) {
            m_ticker.start();
            refreshPing();
        }
    }
    updateStatusText();
    emit changed();
}

void ConnectionController::updateStatusText() {
    const AppStrings& strings = m_language.strings();
    QString text;
    switch (status()) {
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        text = strings.statusConnecting.toString();
        break;
    case ConnectionStatus::configPending:
        text = strings.configPreparing.toString();
        break;
    case ConnectionStatus::connected:
        if (m_manager.recovering())
            text = strings.statusReconnecting.toString();
        else if (m_latency)
            text = strings.statusConnected.toString() + QStringLiteral(" · ") + QString::number(*m_latency) +
                   QStringLiteral(" ms");
        else
            text = strings.statusConnected.toString();
        break;
    case ConnectionStatus::disconnecting:
        text = strings.statusDisconnecting.toString();
        break;
    case ConnectionStatus::idle:
    case ConnectionStatus::error:
        break;
    }
    if (text == m_statusText) return;
    m_statusText = text;
    if (!m_settings.notifications) return;
    if (text.isEmpty())
        hc::detach(m_settings.notifications->clear(), QStringLiteral("Clearing the status text"));
    else
        hc::detach(m_settings.notifications->show(text), QStringLiteral("Showing the status text"));
}

void ConnectionController::refreshPing() {
    if (status() != ConnectionStatus::connected) return;
    hc::detach(measureLatency(), QStringLiteral("Measuring the latency"));
}

QCoro::Task<> ConnectionController::measureLatency() {
    QPointer self(this);
    const std::optional<int> latency = co_await m_settings.latency();
    // The status may have left connected while the figure was measured.
    if (!self || status() != ConnectionStatus::connected) co_return;
    if (latency == m_latency) co_return;
    m_latency = latency;
    updateStatusText();
    emit changed();
}
