#include "services/connection/connection_controller.h"

#include "core/async/detach.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "services/connection/connection_manager.h"
#include "services/notification/status_notification_service.h"
#include "services/speedtest/speed_test_service.h"
#include "services/tunnel/vpn_adapter.h"

#include <QPointer>

namespace {

QCoro::Task<> checkEngineOf(QPointer<ConnectionController> controller) {
    if (controller) co_await controller->checkEngine();
}

QCoro::Task<> startOf(QPointer<ConnectionController> controller) {
    if (controller) co_await controller->ready();
}

// The adapter's own figure, else the engine's delay test.
QCoro::Task<std::optional<int>> tunnelLatency(VpnAdapter& adapter) {
    const std::optional<int> ping = co_await adapter.pingMs();
    if (ping) co_return ping;
    co_return co_await adapter.measureTunnelLatency();
}

const CustomSubscriptionGroup* groupHolding(const QList<CustomSubscriptionGroup>& groups, const QString& id) {
    for (const CustomSubscriptionGroup& group : groups) {
        for (const LocationItem& server : group.servers) {
            if (server.id == id) return &group;
        }
    }
    return nullptr;
}

} // namespace

ConnectionController::ConnectionController(ConnectionManager& manager, VpnAdapter& adapter,
                                           LanguageController& language, Settings settings, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_adapter(adapter)
    , m_language(language)
    , m_settings(std::move(settings)) {
    if (!m_settings.latency) m_settings.latency = [&adapter] { return tunnelLatency(adapter); };
    if (!m_settings.subscriptionActive) m_settings.subscriptionActive = [] { return false; };
    if (!m_settings.coreLocations) m_settings.coreLocations = [] { return QList<LocationItem>{}; };
    if (!m_settings.ownGroups) m_settings.ownGroups = [] { return QList<CustomSubscriptionGroup>{}; };
    if (!m_settings.loadLists) m_settings.loadLists = []() -> QCoro::Task<> { co_return; };
    if (!m_settings.removeGroup)
        m_settings.removeGroup = [](QString) -> QCoro::Task<bool> { co_return false; };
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
    hc::detach(startOf(this), QStringLiteral("Loading the locations"));
}

ConnectionController::~ConnectionController() {
    m_ticker.stop();
}

ConnectionController* ConnectionController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<ConnectionController>(engine);
}

const HcConnectionState& ConnectionController::state() const {
    return m_manager.state();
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
    const ConnectionStatus now = status();
    if (now == ConnectionStatus::idle || now == ConnectionStatus::error) {
        connect();
        return;
    }
    hc::detach(m_manager.toggle(subscriptionActive()), QStringLiteral("Connect toggle"));
}

void ConnectionController::connect() {
    hc::detach(connectNow(), QStringLiteral("Connect"));
}

void ConnectionController::disconnect() {
    hc::detach(m_manager.disconnect(), QStringLiteral("Disconnect"));
}

void ConnectionController::cancel() {
    hc::detach(m_manager.cancelConnect(), QStringLiteral("Cancelling the connect"));
}

void ConnectionController::restart() {
    hc::detach(m_manager.restart(subscriptionActive()), QStringLiteral("Reconnecting"));
}

bool ConnectionController::selectLocation(const QString& id) {
    std::optional<LocationItem> location = findLocation(id);
    if (!location || !location->online) return false;
    hc::detach(select(std::move(*location)), QStringLiteral("Selecting a location"));
    return true;
}

bool ConnectionController::canConnect() const {
    return subscriptionActive() || state().location.isCustom;
}

std::optional<LocationItem> ConnectionController::findLocation(const QString& id) const {
    if (id == HcConnectionState::autoLocation().id) return HcConnectionState::autoLocation();
    for (const LocationItem& location : m_settings.coreLocations()) {
        if (location.id == id) return location;
    }
    for (const CustomSubscriptionGroup& group : m_settings.ownGroups()) {
        for (const LocationItem& server : group.servers) {
            if (server.id == id) return server;
        }
    }
    return std::nullopt;
}

std::optional<LocationItem> ConnectionController::firstOwnServer() const {
    for (const CustomSubscriptionGroup& group : m_settings.ownGroups()) {
        if (!group.servers.isEmpty()) return group.servers.first();
    }
    return std::nullopt;
}

QCoro::Task<> ConnectionController::ready() {
    // Named before the wait: GCC 12 destroys a capturing lambda written inside it twice.
    std::function<QCoro::Task<bool>()> load = [this] { return loadOnce(); };
    co_await m_lists.run(std::move(load));
}

QCoro::Task<bool> ConnectionController::loadOnce() {
    QPointer self(this);
    co_await m_settings.loadLists();
    // Later changes of the lists come through listsChanged.
    if (!self || m_started) co_return true;
    m_started = true;
    // Auto chosen meanwhile stands: hydrating would trade it for the first location.
    if (m_chosen && state().location.isAuto) co_return true;
    hydrate();
    // Own servers need no subscription: with nothing chosen yet, the first one beats auto.
    if (!m_chosen && state().location.isAuto && status() == ConnectionStatus::idle) {
        if (std::optional<LocationItem> first = firstOwnServer()) {
            AppLogger::debug(QStringLiteral("[connection] start-up selects the first own server"));
            // Made before the wait: GCC 12 destroys temporaries inside a co_await twice.
            QCoro::Task<> selecting = m_manager.selectLocation(std::move(*first), false);
            co_await std::move(selecting);
        }
    }
    co_return true;
}

void ConnectionController::listsChanged() {
    hydrate();
}

void ConnectionController::hydrate() {
    const QList<LocationItem> core = m_settings.coreLocations();
    if (!core.isEmpty()) m_manager.hydrateLocations(core);
    QList<LocationItem> own;
    for (const CustomSubscriptionGroup& group : m_settings.ownGroups())
        own += group.servers;
    if (!own.isEmpty()) m_manager.hydrateLocations(own);
}

QCoro::Task<> ConnectionController::select(LocationItem location) {
    m_chosen = true;
    QCoro::Task<> selecting = m_manager.selectLocation(std::move(location), subscriptionActive());
    co_await std::move(selecting);
}

QCoro::Task<> ConnectionController::connectNow() {
    QPointer self(this);
    // A selection restored from the last run is only an id until the lists are in.
    co_await ready();
    if (!self) co_return;
    co_await m_manager.connect(subscriptionActive());
}

QCoro::Task<> ConnectionController::disconnectNow() {
    co_await m_manager.disconnect();
}

QCoro::Task<bool> ConnectionController::removeOwnGroup(QString groupId) {
    QPointer self(this);
    const QString current = state().location.id;
    const CustomSubscriptionGroup* holding = groupHolding(m_settings.ownGroups(), current);
    const bool holdsSelection = holding && holding->id == groupId;
    const bool inUse = holdsSelection && status() != ConnectionStatus::idle;
    QCoro::Task<bool> removing = m_settings.removeGroup(groupId);
    const bool removed = co_await std::move(removing);
    if (!self || !removed) co_return removed;
    if (inUse) {
        co_await m_manager.disconnect();
        if (!self) co_return removed;
    }
    // The selection never stays on a server that is gone.
    if (holdsSelection && state().location.id == current) {
        QCoro::Task<> selecting =
            m_manager.selectLocation(firstOwnServer().value_or(HcConnectionState::autoLocation()), false);
        co_await std::move(selecting);
    }
    co_return removed;
}

QCoro::Task<std::optional<double>> ConnectionController::measureThroughTunnel() {
    SpeedTestService service(SpeedTestService::defaultSettings());
    const std::optional<SpeedTestFigure> figure =
        co_await service.measureDownload(std::chrono::milliseconds(3000), 1'500'000, {});
    co_return figure ? std::optional(figure->mbps) : std::nullopt;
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
