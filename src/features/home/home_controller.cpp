/*
 * Feeds the home screen from the connection, subscription, locations, own servers, session and
 * language. Each change signal from these leads to recompute(), which rebuilds the status block
 * and the subscription card and emits changed(). Most getters read from the inputs on demand, and
 * rows() rebuilds the picker list on every call. A timer re-runs recompute() only while connected
 * with a known start, so the connected time moves on a monotonic ConnectedClock. User actions are
 * forwarded to the connection, subscription, servers, session or navigator, some as detached
 * coroutines.
 */
#include "features/home/home_controller.h"

#include "core/async/detach.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "core/qml/engine_instance.h"
#include "core/theme/flag_colors.h"
#include "core/theme/hc_colors.h"
#include "services/connection/connection_controller.h"
#include "services/connection/hc_connection_state.h"
#include "services/data/locations_value.h"
#include "services/data/subscription_value.h"
#include "services/servers/custom_server_controller.h"
#include "services/session/session_controller.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QVariantMap>

namespace {

// The name a location goes by: the city, or the country when the city is empty.
QString placeName(const LocationItem& location) {
    return location.city.isEmpty() ? location.country : location.city;
}

// Scans every group's servers and returns the first group holding the id, or null when none does.
const CustomSubscriptionGroup* groupHolding(const QList<CustomSubscriptionGroup>& groups, const QString& id) {
    for (const CustomSubscriptionGroup& group : groups) {
        for (const LocationItem& server : group.servers) {
            if (server.id == id) return &group;
        }
    }
    return nullptr;
}

// The id is taken by value, so it lives in the coroutine frame across the wait.
QCoro::Task<> refreshOne(CustomServerController& servers, QString id) {
    co_await servers.refreshGroup(std::move(id));
}

} // namespace

HomeController::HomeController(const Inputs& inputs)
    : HomeController(inputs, Settings{}) {}

HomeController::HomeController(const Inputs& inputs, Settings settings, QObject* parent)
    : QObject(parent)
    , m_in(inputs)
    , m_settings(std::move(settings)) {
    // Clocks can be injected through Settings. The default monotonic clock shares its
    // QElapsedTimer with the lambda, so the timer lives as long as the function does.
    if (!m_settings.monotonicNow) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        m_settings.monotonicNow = [started] { return started->elapsed(); };
    }
    if (!m_settings.wallNow) m_settings.wallNow = [] { return QDateTime::currentDateTimeUtc(); };
    // clockIntervalMs sets how often the connected time is redrawn.
    m_tick.setInterval(m_settings.clockIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &HomeController::recompute);

    connect(&m_in.connection, &ConnectionController::changed, this, &HomeController::recompute);
    connect(&m_in.subscription, &AsyncValueBase::changed, this, &HomeController::recompute);
    // Locations go through onLocations() so a user refresh can be reported before the recompute.
    connect(&m_in.locations, &AsyncValueBase::changed, this, &HomeController::onLocations);
    connect(&m_in.servers, &CustomServerController::groupsChanged, this, &HomeController::recompute);
    connect(&m_in.session, &SessionController::stateChanged, this, &HomeController::recompute);
    connect(&m_in.language, &LanguageController::languageChanged, this, &HomeController::recompute);
    // Both values are asked for up front and the own groups are built in the background.
    // recompute() runs once, so the screen has a state before any signal arrives.
    m_in.subscription.ensure();
    m_in.locations.ensure();
    hc::detach(m_in.servers.build(), QStringLiteral("Reading the own servers"));
    recompute();
}

HomeController::~HomeController() = default;

HomeController* HomeController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<HomeController>(engine);
}

qint64 HomeController::monotonicNow() const {
    return m_settings.monotonicNow();
}

QDateTime HomeController::wallNow() const {
    return m_settings.wallNow();
}

void HomeController::onLocations() {
    const LocationsValue& locations = m_in.locations;
    // A notice appears only for a refresh the user asked for, once loading is over. The flag is
    // cleared first, so a later change signal does not repeat it.
    if (m_refreshPending && !locations.isLoading()) {
        m_refreshPending = false;
        const AppStrings& strings = m_in.language.strings();
        // The error wins; with neither an error nor a value, no notice is shown.
        if (locations.hasError())
            emit notice(messageFor(locations.error(), strings));
        else if (locations.hasValue())
            emit notice(strings.serverListUpdated.toString());
    }
    recompute();
}

ConnectionStatus HomeController::status() const {
    return m_in.connection.state().status;
}

bool HomeController::demo() const {
    return m_in.connection.demo();
}

bool HomeController::guest() const {
    return m_in.session.phase() == SessionPhase::guest;
}

bool HomeController::subscriptionAllows() const {
    const SubscriptionValue& subscription = m_in.subscription;
    // A subscription still loading or failed counts as not allowing a connection.
    return !subscription.hasError() && subscription.value() &&
           subscription.allowsConnecting(*subscription.value());
}

void HomeController::recompute() {
    const HcConnectionState& state = m_in.connection.state();
    const AppStrings& strings = m_in.language.strings();
    const SubscriptionValue& subscription = m_in.subscription;

    // Only the connected status passes a start; any other status clears it, and an unchanged start
    // keeps its origin.
    m_clock.setStart(state.status == ConnectionStatus::connected ? state.connectedAt : std::nullopt,
                     wallNow(), monotonicNow());
    const bool ticking = state.status == ConnectionStatus::connected && m_clock.hasStart();
    // The timer is started only if it is idle, so recomputes from other signals don't reset its
    // interval.
    if (ticking && !m_tick.isActive()) m_tick.start();
    if (!ticking) m_tick.stop();

    HomeStatusInput input;
    input.status = state.status;
    input.subscriptionAllows = subscriptionAllows();
    input.customLocation = state.location.isCustom;
    input.guest = guest();
    // Loading means neither a value nor an error has arrived yet.
    input.subscriptionLoading = !subscription.hasValue() && !subscription.hasError();
    if (subscription.hasError()) input.subscriptionError = messageFor(subscription.error(), strings);
    if (state.error) input.connectionError = messageFor(*state.error, strings);
    if (m_clock.hasStart())
        input.connectedTime = HomeStatusBlock::formatConnectedTime(m_clock.elapsedSeconds(monotonicNow()));
    m_block = HomeStatusBlock::compute(input, strings);
    // The card is rebuilt with the block, so changed() covers both.
    recomputeCard();
    emit changed();
}

void HomeController::recomputeCard() {
    const AppStrings& strings = m_in.language.strings();
    const SubscriptionValue& subscription = m_in.subscription;
    // The defaults are reset on each call, so a tone or subtitle from an earlier state never
    // lingers.
    m_cardTone = 0;
    m_cardTappable = true;
    m_cardSubtitle.clear();
    // Cards are chosen by priority: guest, a shared group holding the current location,
    // subscription error, no subscription yet, then past due, active or expired.
    if (guest()) {
        m_cardTitle = strings.signInToUnlockServers.toString();
        return;
    }
    const CustomSubscriptionGroup* group =
        groupHolding(m_in.servers.groups(), m_in.connection.state().location.id);
    if (group && group->shared) {
        // The shared card; who shared it and for how long come with the sharing overview.
        m_cardTappable = false;
        m_cardTitle = group->name;
        m_cardSubtitle = strings.sharedGroupName.toString();
        return;
    }
    if (subscription.hasError()) {
        m_cardTitle = messageFor(subscription.error(), strings);
        return;
    }
    if (!subscription.value()) {
        m_cardTitle = strings.subscriptionTitle.toString();
        return;
    }
    const SubscriptionInfo& info = *subscription.value();
    if (info.isPastDue()) {
        m_cardTitle = strings.subscriptionEnded.toString();
        m_cardSubtitle = strings.gracePeriodHint.toString();
        // Tone 1 marks the past-due card; every other card keeps 0.
        m_cardTone = 1;
    } else if (subscription.allowsConnecting(info)) {
        m_cardTitle = strings.subscriptionActiveLabel.toString();
        const std::optional<qint64> days = info.daysRemaining(wallNow());
        // For example, 12 days gives "12 " followed by daysRemainingWord. With no count, only the
        // active status is shown.
        m_cardSubtitle = days ? QString::number(*days) + u' ' + strings.daysRemainingWord.toString()
                              : strings.statusActive.toString();
    } else {
        m_cardTitle = strings.subscriptionExpiredLabel.toString();
        m_cardSubtitle = strings.choosePlanToConnect.toString();
    }
}

QString HomeController::buttonName() const {
    const AppStrings& strings = m_in.language.strings();
    QString action;
    switch (status()) {
    case ConnectionStatus::idle:
    case ConnectionStatus::error:
        action = strings.connectAction.toString();
        break;
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        action = strings.cancelAction.toString();
        break;
    case ConnectionStatus::connected:
    case ConnectionStatus::configPending:
        action = strings.disconnectAction.toString();
        break;
    case ConnectionStatus::disconnecting:
        break;
    }
    // The state text is added only when no wall covers the screen. For example, idle gives
    // "Connect. " followed by the title. While disconnecting there is no action, so only the state
    // is shown.
    const QString state = m_block.wall == HomeStatusBlocks::Wall::none ? m_block.title : QString();
    if (action.isEmpty()) return state;
    return state.isEmpty() ? action : action + QStringLiteral(". ") + state;
}

QColor HomeController::primaryColor() const {
    const LocationItem& location = m_in.connection.state().location;
    // The auto location uses the app's own pair; any other location takes the pair for its region.
    return QColor::fromRgba(location.isAuto ? HcColors::accent : accentPairFor(location.region)[0]);
}

QColor HomeController::secondaryColor() const {
    const LocationItem& location = m_in.connection.state().location;
    return QColor::fromRgba(location.isAuto ? HcColors::secondary : accentPairFor(location.region)[1]);
}

QString HomeController::locationKicker() const {
    const LocationItem& location = m_in.connection.state().location;
    return location.isAuto ? m_in.language.strings().autoBadge.toString() : location.country.toUpper();
}

QString HomeController::locationTitle() const {
    const LocationItem& location = m_in.connection.state().location;
    return location.isAuto ? m_in.language.strings().fastestLocation.toString() : placeName(location);
}

QString HomeController::countryCode() const {
    return m_in.connection.state().location.region;
}

bool HomeController::locationIsAuto() const {
    return m_in.connection.state().location.isAuto;
}

bool HomeController::listLoading() const {
    return !m_in.locations.hasValue() && !m_in.locations.hasError();
}

QString HomeController::listError() const {
    if (!m_in.locations.hasError()) return {};
    return messageFor(m_in.locations.error(), m_in.language.strings());
}

QVariantList HomeController::rows() const {
    const AppStrings& strings = m_in.language.strings();
    const QString current = m_in.connection.state().location.id;
    QVariantList rows;
    const auto add = [&](const LocationItem& location, const QString& groupId) {
        QVariantMap row;
        row[QStringLiteral("id")] = location.id;
        row[QStringLiteral("name")] =
            location.isAuto ? strings.autoFastestName.toString() : placeName(location);
        row[QStringLiteral("code")] = location.isAuto ? QString() : location.region;
        // Latency is null when the location has no ping.
        row[QStringLiteral("latency")] = location.pingMs ? QVariant(*location.pingMs) : QVariant();
        row[QStringLiteral("online")] = location.online;
        row[QStringLiteral("current")] = location.id == current;
        row[QStringLiteral("isAuto")] = location.isAuto;
        row[QStringLiteral("custom")] = location.isCustom;
        row[QStringLiteral("groupId")] = groupId;
        row[QStringLiteral("header")] = false;
        rows << row;
    };
    // The auto row and the provider list appear only once locations have loaded; own groups are
    // listed either way.
    if (m_in.locations.hasValue()) {
        add(HcConnectionState::autoLocation(), {});
        for (const LocationItem& location : *m_in.locations.value())
            add(location, {});
    }
    for (const CustomSubscriptionGroup& group : m_in.servers.groups()) {
        QVariantMap header;
        header[QStringLiteral("id")] = group.id;
        header[QStringLiteral("name")] = group.name;
        header[QStringLiteral("header")] = true;
        header[QStringLiteral("groupId")] = group.id;
        // Only shared groups and groups read from a subscription URL offer a refresh.
        header[QStringLiteral("refreshable")] = group.shared || group.isSubscriptionUrl();
        rows << header;
        for (const LocationItem& server : group.servers)
            add(server, group.id);
    }
    return rows;
}

void HomeController::press() {
    // Presses are ignored while the block disables the button.
    if (!m_block.buttonEnabled) return;
    m_in.connection.toggle();
}

void HomeController::runAction() {
    using HomeStatusBlocks::Action;
    // The action comes from the status block. For example, tryAgain connects again, and add asks
    // QML for the addServer sheet.
    switch (m_block.action) {
    case Action::none:
        break;
    case Action::cancel:
        m_in.connection.disconnect();
        break;
    case Action::tryAgain:
        m_in.connection.connect();
        break;
    case Action::choosePlan:
        openSubscription();
        break;
    case Action::add:
        emit sheetRequested(QStringLiteral("addServer"));
        break;
    case Action::reloadSubscription:
        m_in.subscription.refresh();
        break;
    }
}

void HomeController::restart() {
    if (!m_block.restartEnabled) return;
    // The notice goes out before the restart begins.
    emit notice(m_in.language.strings().statusReconnecting.toString());
    m_in.connection.restart();
}

void HomeController::refresh() {
    // Pending from here: answers already on their way belong to the earlier computation.
    m_in.locations.refresh();
    m_in.subscription.refresh();
    m_refreshPending = true;
    // If locations are not loading after the call, the notice is settled at once instead of
    // waiting for a change signal.
    if (!m_in.locations.isLoading()) onLocations();
}

void HomeController::choose(const QString& locationId) {
    m_in.connection.selectLocation(locationId);
}

void HomeController::refreshGroup(const QString& groupId) {
    hc::detach(refreshOne(m_in.servers, groupId), QStringLiteral("Refreshing an own server group"));
}

void HomeController::askRemoveGroup(const QString& groupId) {
    // Only one removal question can be open; asking again while one is open is ignored.
    if (!m_removingGroup.isEmpty()) return;
    m_removingGroup = groupId;
    emit changed();
}

void HomeController::answerRemoveGroup(bool remove) {
    if (m_removingGroup.isEmpty()) return;
    // The question is cleared and announced before removal starts, so the dialog closes at once.
    const QString groupId = std::exchange(m_removingGroup, QString());
    emit changed();
    // A group is removed only on a yes.
    if (remove) hc::detach(removeCustomGroup(groupId), QStringLiteral("Removing an own server group"));
}

QCoro::Task<> HomeController::removeCustomGroup(QString groupId) {
    QPointer<HomeController> self(this);
    co_await m_in.connection.removeOwnGroup(std::move(groupId));
    // The connection and the servers go with the graph, after this controller.
    if (self) recompute();
}

void HomeController::openSubscription() {
    m_in.navigator.push(QStringLiteral("/subscription"));
}

void HomeController::signInFromGuest() {
    m_in.session.leaveGuestMode();
}

bool HomeController::openPicker() {
    // The picker opens only once locations have loaded and when it is not already open; the result
    // says whether it opened.
    if (m_pickerOpen || !m_in.locations.hasValue()) return false;
    m_pickerOpen = true;
    emit changed();
    return true;
}

void HomeController::closePicker() {
    // Closing an already closed picker emits nothing.
    if (!m_pickerOpen) return;
    m_pickerOpen = false;
    emit changed();
}
