/*
 * Registers every service of the app in the ServiceGraph as a factory, and factories only run when
 * something first gets the entry. Dependencies therefore build in the order they are asked for:
 * getting the Router builds the SessionController, and getting AccountData builds all of its data
 * values. Most factories capture the graph or the entries they read by reference, so the graph
 * must outlive every service and callback it hands out. registerServices wires the whole app.
 * startAppLock and releaseConnection run around it at start and at exit, and both check what is
 * already built rather than building more.
 */
#include "app/service_registry.h"

#include "app/router.h"
#include "app/router_navigator.h"

#include "core/api/api_auth_bindings.h"
#include "core/api/api_client.h"
#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/async/wait_for.h"
#include "core/async/with_timeout.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"
#include "core/network/connectivity_type.h"
#include "core/network/offline_flag.h"
#include "core/storage/token_store.h"
#include "core/theme/hc_theme.h"
#include "features/account/account_feature.h"
#include "features/auth/auth_feature.h"
#include "features/home/home_feature.h"
#include "features/lock/lock_feature.h"
#include "features/lock/pin_screens.h"
#include "features/shared/shared_feature.h"
#include "features/speedtest/speed_test_feature.h"
#include "platform/connectivity_source.h"
#include "platform/resume_source.h"
#include "platform/session_lock_source.h"
#include "platform/user_verification.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"
#include "services/core_api/core_api.h"
#include "services/core_api/core_gateway.h"
#include "services/data/account_data.h"
#include "services/data/cached_data_flag.h"
#include "services/data/can_connect_value.h"
#include "services/data/connected_flag.h"
#include "services/data/core_query_gate.h"
#include "services/data/essentials_prefetch.h"
#include "services/data/locations_value.h"
#include "services/data/personal_locations.h"
#include "services/data/saved_list_value.h"
#include "services/data/sharing_value.h"
#include "services/data/subscription_value.h"
#include "services/data/usage_value.h"
#include "services/data/user_profile_value.h"
#include "services/lock/app_lock.h"
#include "services/lock/biometric_service.h"
#include "services/lock/pin_service.h"
#include "services/notification/status_notification_service.h"
#include "services/probing/connection_test_service.h"
#include "services/probing/location_prober.h"
#include "services/probing/tcp_probe_connector.h"
#include "services/servers/custom_server_controller.h"
#include "services/session/device_service.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"
#include "services/speedtest/speed_test_controller.h"
#include "services/speedtest/speed_test_history.h"
#include "services/speedtest/speed_test_service.h"
#include "services/tunnel/tunnel_up_flag.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

// Both callbacks hold references, so `tokens` and `bindings` must outlive the client; in the graph
// both are entries of their own. The token is read on every request, and `refreshTokens` is looked
// up on every call. A refresh bound after the client exists is therefore still used, and until one
// is bound a refresh answers false.
std::unique_ptr<ApiClient> makeCoreClient(const TokenStore& tokens, ApiAuthBindings& bindings,
                                          ApiClient::Settings settings) {
    return std::make_unique<ApiClient>([&tokens] { return tokens.accessToken(); },
                                       [&bindings]() -> QCoro::Task<bool> {
                                           if (!bindings.refreshTokens) co_return false;
                                           co_return co_await bindings.refreshTokens();
                                       },
                                       std::move(settings));
}

namespace {

// OfflineFlag and ConnectivityType both read the same ConnectivitySource entry, so one platform
// source feeds both.
void registerCoreServices(ServiceGraph& graph) {
    graph.define<ApiAuthBindings>([](ServiceGraph&) { return std::make_unique<ApiAuthBindings>(); });
    graph.define<TokenStore>([](ServiceGraph&) { return std::make_unique<TokenStore>(); });
    graph.define<ConnectivitySource>([](ServiceGraph&) { return ConnectivitySource::create(); });
    graph.define<OfflineFlag>(
        [](ServiceGraph& g) { return std::make_unique<OfflineFlag>(g.get<ConnectivitySource>()); });
    graph.define<ConnectivityType>(
        [](ServiceGraph& g) { return std::make_unique<ConnectivityType>(g.get<ConnectivitySource>()); });
    // The current catalogue is derived: LanguageController::strings() and the QML AppStrings.
    graph.defineForQml<LanguageController>(
        [](ServiceGraph&) { return std::make_unique<LanguageController>(LanguageController::build()); });
}

void registerCoreApiServices(ServiceGraph& graph) {
    // Built once per run (their inputs never change), so the session and the screens
    // may keep references to them.
    graph.define<ApiClient>([](ServiceGraph& g) {
        // The default settings are extended, not replaced: only the offline check is added here.
        ApiClient::Settings settings = ApiClient::defaultSettings();
        // Transport failures read as "no internet" while the computer is offline.
        settings.isOffline = [&flag = g.get<OfflineFlag>()] { return flag.offline(); };
        // The client keeps references to the TokenStore and ApiAuthBindings entries, which the
        // graph owns for the whole run.
        return makeCoreClient(g.get<TokenStore>(), g.get<ApiAuthBindings>(), std::move(settings));
    });
    graph.define<CoreApi>([](ServiceGraph& g) { return std::make_unique<CoreApi>(g.get<ApiClient>()); });
    // No mock backend: every operation goes to the Core API (the stand-in plays it in tests).
    graph.define<CoreGateway>(
        [](ServiceGraph& g) { return std::make_unique<CoreGateway>(g.get<CoreApi>()); });
}

// Signing out while connected: the tunnel stops and its grant is revoked with this
// account's token, before the session is cleared. Nothing is built for it when no
// connection ever was.
QCoro::Task<> disconnectBeforeSignOut(ServiceGraph& g) {
    // Calling get here would build a ConnectionManager just to shut it down, so an unbuilt one
    // means there is nothing to stop.
    if (!g.entry<ConnectionManager>().isBuilt()) co_return;
    // The shutdown is cut off after 6 s. Its bool result is awaited and dropped, so the sign-out
    // goes ahead whether or not the tunnel stopped in time.
    QCoro::Task<bool> released =
        hc::withTimeout(g.get<ConnectionManager>().shutdown(), std::chrono::milliseconds(6000));
    co_await std::move(released);
}

void registerSessionServices(ServiceGraph& graph) {
    graph.define<BiometricService>(
        [](ServiceGraph&) { return std::make_unique<BiometricService>(UserVerification::create()); });
    graph.define<PinService>([](ServiceGraph&) { return std::make_unique<PinService>(); });
    graph.define<SessionLockSource>([](ServiceGraph&) { return std::make_unique<SessionLockSource>(); });
    // The raw pointer is the context of every connection below, so they drop when the graph
    // destroys the lock; the unique_ptr is what the graph keeps.
    graph.defineForQml<AppLock>([](ServiceGraph& g) {
        auto lock = std::make_unique<AppLock>(g.get<PinService>());
        AppLock* raw = lock.get();
        // The window minimised, hidden or without focus is in the background.
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // Without a QGuiApplication (a plain QCoreApplication) this cast fails and foreground
            // tracking is skipped, while the resume and session-lock connections are still made.
            QObject::connect(application, &QGuiApplication::applicationStateChanged, raw,
                             [raw](Qt::ApplicationState state) {
                                 // Only ApplicationActive counts as foreground: inactive, hidden
                                 // and suspended all call enteredBackground.
                                 if (state == Qt::ApplicationActive)
                                     raw->returnedToForeground();
                                 else
                                     raw->enteredBackground();
                             });
        }
        // Whoever finds the computer after a sleep, or after its desktop session locked,
        // finds the window locked too.
        QObject::connect(&g.get<ResumeSource>(), &ResumeSource::resumed, raw, [raw] { raw->lockNow(); });
        QObject::connect(&g.get<SessionLockSource>(), &SessionLockSource::locked, raw,
                         [raw] { raw->lockNow(); });
        return lock;
    });
    graph.define<ForcedLogoutReason>([](ServiceGraph&) { return std::make_unique<ForcedLogoutReason>(); });
    graph.defineForQml<SessionController>([](ServiceGraph& g) {
        // The session keeps references to the gateway, token store and logout-reason entries.
        auto session = std::make_unique<SessionController>(g.get<CoreGateway>(), g.get<TokenStore>(),
                                                           g.get<ForcedLogoutReason>());
        // start receives the auth bindings before the prefetch and sign-out hooks are set.
        session->start(g.get<ApiAuthBindings>());
        // The values are built on the first sign-in that warms them, not with the session.
        session->setPrefetch(
            [&g] { return prefetchEssentials(g.get<SubscriptionValue>(), g.get<LocationsValue>()); });
        // The hook runs disconnectBeforeSignOut, which leaves an unbuilt ConnectionManager
        // unbuilt.
        session->setBeforeSignOut([&g] { return disconnectBeforeSignOut(g); });
        return session;
    });
    graph.define<StatusNotificationService>(
        [](ServiceGraph&) { return std::make_unique<StatusNotificationService>(); });
}

void registerServerServices(ServiceGraph& graph) {
    // Each setting is a callback read at use time. The shared group name follows the current
    // language catalogue, and every connection check gets the manager afresh.
    graph.define<CustomServerController>([](ServiceGraph& g) {
        CustomServerController::Settings settings;
        settings.sharedGroupName = [&language = g.get<LanguageController>()] {
            return language.strings().sharedGroupName.toString();
        };
        // Taken when first needed: dropping a shared group is what builds the manager.
        settings.connection.isIdle = [&g] {
            // Only `idle` counts as idle; connecting or connected states do not.
            return g.get<ConnectionManager>().state().status == ConnectionStatus::idle;
        };
        settings.connection.selectedLocationId = [&g] {
            return g.get<ConnectionManager>().state().location.id;
        };
        settings.connection.disconnect = [&g] { return g.get<ConnectionManager>().disconnect(); };
        return std::make_unique<CustomServerController>(g.get<CoreGateway>(), std::move(settings));
    });
}

void registerAppServices(ServiceGraph& graph) {
    graph.defineForQml<HcTheme>([](ServiceGraph&) { return std::make_unique<HcTheme>(); });
    // Building the router builds the session, which schedules its start-up decision.
    graph.defineForQml<Router>([](ServiceGraph& g) {
        SessionController& session = g.get<SessionController>();
        // The phase source reads the session at call time. The Router constructor runs the
        // redirect at once with it, before the signal below is connected.
        auto router = std::make_unique<Router>([&session] { return session.phase(); });
        // The router is the receiver, so the connection ends when the router is destroyed.
        QObject::connect(&session, &SessionController::stateChanged, router.get(), &Router::sessionChanged);
        return router;
    });
    // Controllers get a Navigator that forwards to this same Router entry, so both share one
    // navigation state.
    graph.define<Navigator>(
        [](ServiceGraph& g) { return std::make_unique<RouterNavigator>(g.get<Router>()); });
    graph.define<PinPages>([](ServiceGraph& g) {
        Router& router = g.get<Router>();
        PinPages pages;
        // Only a shown window can answer: a headless instance says no at once.
        pages.open = [&router](const QUrl& source, const QVariantMap& properties) {
            // Any visible top-level window counts, not only the main window; with none, open
            // answers -1 and no page is added.
            const QWindowList windows = QGuiApplication::topLevelWindows();
            const bool shown = std::any_of(windows.begin(), windows.end(),
                                           [](QWindow* window) { return window->isVisible(); });
            return shown ? router.openRootPage(source, properties) : -1;
        };
        pages.close = [&router](int key) { router.closeRootPage(key); };
        return std::make_unique<PinPages>(std::move(pages));
    });
}

// The cached data values, personal locations and location probing. The connected
// and tunnel-up flags stay false until the connection manager sets them.
void registerDataServices(ServiceGraph& graph) {
    graph.define<ConnectedFlag>([](ServiceGraph&) { return std::make_unique<ConnectedFlag>(); });
    graph.define<TunnelUpFlag>([](ServiceGraph&) { return std::make_unique<TunnelUpFlag>(); });
    graph.define<CachedDataFlag>([](ServiceGraph&) { return std::make_unique<CachedDataFlag>(); });
    // Building the gate builds the SessionController and OfflineFlag, so any data value built
    // through DataContext pulls in the session too.
    graph.define<CoreQueryGate>([](ServiceGraph& g) {
        return std::make_unique<CoreQueryGate>(g.get<OfflineFlag>(), g.get<SessionController>());
    });
    graph.define<DataContext>([](ServiceGraph& g) {
        return std::make_unique<DataContext>(
            DataContext{g.get<CoreGateway>(), g.get<CoreQueryGate>(), g.get<CachedDataFlag>()});
    });
    graph.define<PersonalLocations>([](ServiceGraph&) { return std::make_unique<PersonalLocations>(); });
    graph.define<SubscriptionValue>(
        [](ServiceGraph& g) { return std::make_unique<SubscriptionValue>(g.get<DataContext>()); });
    // Devices and plans share one value type, which takes a cache key and the gateway member that
    // fetches them.
    graph.define<DevicesValue>([](ServiceGraph& g) {
        return std::make_unique<DevicesValue>(g.get<DataContext>(), PrefKeys::cacheDevices,
                                              &CoreGateway::devices);
    });
    graph.define<PlansValue>([](ServiceGraph& g) {
        return std::make_unique<PlansValue>(g.get<DataContext>(), PrefKeys::cachePlans, &CoreGateway::plans);
    });
    // Locations combine the Core list with the subscription and the personal locations, so
    // building it builds those two as well.
    graph.define<LocationsValue>([](ServiceGraph& g) {
        return std::make_unique<LocationsValue>(g.get<DataContext>(), g.get<SubscriptionValue>(),
                                                g.get<PersonalLocations>());
    });
    graph.define<UsageValue>([](ServiceGraph& g) {
        return std::make_unique<UsageValue>(g.get<DataContext>(), g.get<ConnectedFlag>());
    });
    graph.define<UserProfileValue>(
        [](ServiceGraph& g) { return std::make_unique<UserProfileValue>(g.get<DataContext>()); });
    graph.define<SharingValue>([](ServiceGraph& g) {
        // Building SharingValue builds the CustomServerController for its sync callback. Each sync
        // is detached, so a slow or failing sync never blocks the overview that started it.
        auto sharing = std::make_unique<SharingValue>(g.get<DataContext>(), g.get<ConnectedFlag>());
        // Every fresh overview brings the shared custom-server groups in line.
        sharing->setSync([&servers = g.get<CustomServerController>()](const SharingOverview& overview) {
            hc::detach(servers.syncShared(overview), QStringLiteral("Syncing shared servers"));
        });
        return sharing;
    });
    graph.define<CanConnectValue>(
        [](ServiceGraph& g) { return std::make_unique<CanConnectValue>(g.get<SubscriptionValue>()); });
    graph.defineForQml<AccountData>([](ServiceGraph& g) {
        // The nine values are built in this order the first time AccountData is asked for.
        const AccountData::Values values{
            g.get<SubscriptionValue>(), g.get<DevicesValue>(),    g.get<LocationsValue>(),
            g.get<PlansValue>(),        g.get<UsageValue>(),      g.get<UserProfileValue>(),
            g.get<SharingValue>(),      g.get<CanConnectValue>(), g.get<CachedDataFlag>()};
        return std::make_unique<AccountData>(values, g.get<LanguageController>());
    });

    graph.define<TcpProbeConnector>([](ServiceGraph&) { return std::make_unique<TcpProbeConnector>(); });
    // Probes go through the TCP connector and read the tunnel-up flag that the connection manager
    // sets.
    graph.define<ConnectionTestService>([](ServiceGraph& g) {
        return std::make_unique<ConnectionTestService>(g.get<TcpProbeConnector>(), g.get<TunnelUpFlag>());
    });
    graph.define<LocationProber>(
        [](ServiceGraph& g) { return std::make_unique<LocationProber>(g.get<ConnectionTestService>()); });
}

void registerMeasurementServices(ServiceGraph& graph) {
    // Its own HTTP client: no base address of the Core, no time-outs but the wall clock.
    graph.define<SpeedTestService>([](ServiceGraph&) { return std::make_unique<SpeedTestService>(); });
    graph.define<SpeedTestHistory>(
        [](ServiceGraph&) { return std::make_unique<SpeedTestHistory>(SpeedTestHistory::defaultPath()); });
    // One for the run, shared by the screen and the command line.
    graph.define<SpeedTestController>([](ServiceGraph& g) {
        // Building the speed-test controller builds the ConnectionManager. The callbacks below
        // read its state on each call, not a copy taken now.
        ConnectionManager& manager = g.get<ConnectionManager>();
        SpeedTestService& service = g.get<SpeedTestService>();
        SpeedTestController::Services services;
        services.location = [&manager] { return manager.state().location; };
        // Only `connected` counts as the tunnel being up here; any other status measures without
        // it.
        services.tunnelUp = [&manager] { return manager.state().status == ConnectionStatus::connected; };
        services.locationLatency = [&probes = g.get<ConnectionTestService>()](LocationItem location,
                                                                              bool up) {
            return probes.measure(std::move(location), up);
        };
        services.hostLatency = [&service](CancelToken cancel) {
            return service.measureLatency(std::move(cancel));
        };
        services.transfers = [&service](SpeedTestController::OnPhaseResult onPhaseResult,
                                        SpeedTestController::OnPhaseStart onPhaseStart,
                                        SpeedTestController::OnSample onSample, CancelToken cancel) {
            return service.run(std::move(onPhaseResult), std::move(onPhaseStart), std::move(onSample),
                               std::move(cancel));
        };
        services.history = &g.get<SpeedTestHistory>();
        // The controller starts with the manager's current location id.
        auto controller =
            std::make_unique<SpeedTestController>(std::move(services), manager.state().location.id);
        // The location id follows every state change; the controller is the context, so the
        // connection ends with it.
        QObject::connect(
            &manager, &ConnectionManager::stateChanged, controller.get(),
            [&manager, speed = controller.get()] { speed->setLocation(manager.state().location.id); });
        return controller;
    });
}

// Created on the spot, as the device service is meant to be; the frame keeps it alive.
QCoro::Task<QString> deviceIdOf(CoreGateway& gateway) {
    // The local service lives in the coroutine frame until the id is answered, however long the
    // await takes.
    DeviceService devices(gateway);
    co_return co_await devices.deviceId();
}

QCoro::Task<> revokeGrant(CoreGateway& gateway, QString grantId) {
    co_await gateway.revokeAccessGrant(std::move(grantId));
}

// How long a connect waits for the lists its location comes from.
constexpr std::chrono::milliseconds kListWait{20000};

// The own servers read, the Core list and the subscription answered or failed.
QCoro::Task<> loadLists(ServiceGraph& g) {
    // The own servers are built first; only then are the Core locations and the subscription
    // awaited.
    co_await g.get<CustomServerController>().build();
    co_await hc::attempt(hc::within(g.get<LocationsValue>().result(), kListWait));
    co_await hc::attempt(hc::within(g.get<SubscriptionValue>().result(), kListWait));
}

void registerConnectionServices(ServiceGraph& graph) {
    graph.define<ConnectionManager>([](ServiceGraph& g) {
        CoreGateway& gateway = g.get<CoreGateway>();
        ConnectionManager::Services services;
        // Each call makes a new DeviceService through deviceIdOf.
        services.deviceId = [&gateway] { return deviceIdOf(gateway); };
        services.createGrant = [&gateway](QString deviceId, QString nodeId) {
            return gateway.createAccessGrant(std::move(deviceId), std::move(nodeId));
        };
        services.grantConfig = [&gateway](QString grantId) {
            return gateway.grantConfig(std::move(grantId));
        };
        services.revokeGrant = [&gateway](QString grantId) {
            return revokeGrant(gateway, std::move(grantId));
        };
        // Before the locations have a value, the manager sees an empty list rather than nothing.
        services.locations = [&locations = g.get<LocationsValue>()] {
            return locations.value().value_or(QList<LocationItem>{});
        };
        // Ranking goes to the prober with the list and how many of the fastest to keep.
        services.rank = [&prober = g.get<LocationProber>()](QList<LocationItem> list, qsizetype keep) {
            return prober.rankFastest(std::move(list), keep);
        };
        services.measure = [] { return ConnectionController::measureThroughTunnel(); };
        // The manager gets the two flags as pointers and is what sets them; everywhere else only
        // reads them.
        services.connectedFlag = &g.get<ConnectedFlag>();
        services.tunnelUpFlag = &g.get<TunnelUpFlag>();
        return std::make_unique<ConnectionManager>(g.get<VpnAdapter>(), std::move(services));
    });
    graph.defineForQml<ConnectionController>([](ServiceGraph& g) {
        LocationsValue& locations = g.get<LocationsValue>();
        CustomServerController& servers = g.get<CustomServerController>();
        SessionController& session = g.get<SessionController>();
        ConnectionManager& manager = g.get<ConnectionManager>();
        ConnectionController::Settings settings;
        // Every setting reads its source at call time. Building this controller builds the
        // manager, the session, the locations and the custom servers.
        settings.subscriptionActive = [&canConnect = g.get<CanConnectValue>()] { return canConnect.value(); };
        settings.coreLocations = [&locations] { return locations.value().value_or(QList<LocationItem>{}); };
        settings.ownGroups = [&servers] { return servers.groups(); };
        settings.loadLists = [&g] { return loadLists(g); };
        settings.removeGroup = [&servers](QString id) { return servers.removeGroup(std::move(id)); };
        settings.notifications = &g.get<StatusNotificationService>();
        auto controller = std::make_unique<ConnectionController>(
            manager, g.get<VpnAdapter>(), g.get<LanguageController>(), std::move(settings));
        // A change in either the Core locations or the own server groups raises the controller's
        // single listsChanged.
        QObject::connect(&locations, &AsyncValueBase::changed, controller.get(),
                         &ConnectionController::listsChanged);
        QObject::connect(&servers, &CustomServerController::groupsChanged, controller.get(),
                         &ConnectionController::listsChanged);
        // A grant an earlier run left behind goes once Core can be asked, with this account's tokens.
        const auto releaseLeftover = [&session, &manager, done = std::make_shared<bool>(false)] {
            // Until the session is authenticated, no release happens and `done` stays false, so a
            // later state change can still trigger it.
            if (*done || session.phase() != SessionPhase::authenticated) return;
            *done = true;
            hc::detach(manager.releaseLeftoverGrant(), QStringLiteral("Revoking a leftover access grant"));
        };
        QObject::connect(&session, &SessionController::stateChanged, controller.get(), releaseLeftover);
        // This call covers a session that is already authenticated when the controller is built,
        // since no stateChanged may follow.
        releaseLeftover();
        return controller;
    });
}

} // namespace

SingBoxVpnAdapter::Settings tunnelSettingsFromEnvironment() {
    SingBoxVpnAdapter::Settings settings;
    // A development machine has no engine: scripts/run.sh names the stand-in here.
    const QString engine = qEnvironmentVariable("HALCYRENE_ENGINE");
    // An unset or empty variable keeps the default engine path from Settings.
    if (!engine.isEmpty()) settings.enginePath = engine;
    return settings;
}

void registerTunnelServices(ServiceGraph& graph, SingBoxVpnAdapter::Settings settings) {
    graph.define<ResumeSource>([](ServiceGraph&) { return ResumeSource::create(); });
    // The captured settings are const inside this non-mutable lambda, so they are copied into
    // `wired` and not moved.
    graph.define<VpnAdapter>([settings = std::move(settings)](ServiceGraph& g) {
        // Built first, so they are torn down after the adapter.
        SingBoxVpnAdapter::Settings wired = settings;
        // The adapter gets raw pointers to these entries, so they must stay alive as long as it
        // does.
        wired.connectivity = &g.get<ConnectivitySource>();
        wired.resume = &g.get<ResumeSource>();
        return std::make_unique<SingBoxVpnAdapter>(std::move(wired));
    });
}

// Each call only defines entries and builds nothing itself. Features register after the services
// whose entries they read.
void registerServices(ServiceGraph& graph) {
    registerCoreServices(graph);
    registerCoreApiServices(graph);
    registerSessionServices(graph);
    registerAppServices(graph);
    registerDataServices(graph);
    registerTunnelServices(graph, tunnelSettingsFromEnvironment());
    registerMeasurementServices(graph);
    registerServerServices(graph);
    registerConnectionServices(graph);
    // Screens: each feature folder registers its own entries (see features/README.md).
    registerSharedFeature(graph);
    // Taking the biometric offer without a PIN opens the PIN set-up first.
    registerAuthFeature(graph, [&graph](QString subtitle) {
        return graph.get<PinScreens>().showPinSetup(true, std::move(subtitle));
    });
    registerAccountFeature(graph);
    registerHomeFeature(graph);
    registerSpeedTestFeature(graph);
    registerLockFeature(graph);
}

void startAppLock(ServiceGraph& graph) {
    // The warm-up is detached: start-up does not wait for it, and its failure is only logged under
    // this label.
    hc::detach(graph.get<PinService>().warmUp(), QStringLiteral("PIN warm-up"));
    // Getting the entry builds the lock now, so its foreground, resume and desktop-lock
    // connections exist from start and not from the first screen that asks.
    graph.get<AppLock>();
}

void releaseConnection(ServiceGraph& graph, std::chrono::milliseconds limit) {
    // An unbuilt manager never connected, and getting it here would build one at exit.
    if (!graph.entry<ConnectionManager>().isBuilt()) return;
    ConnectionManager& manager = graph.get<ConnectionManager>();
    // A connection counts as running when either the manager or the adapter is not idle, so a
    // tunnel still up in the adapter after the manager went idle is stopped too.
    const bool running = manager.state().status != ConnectionStatus::idle ||
                         graph.get<VpnAdapter>().state() != VpnNativeState::idle;
    // With nothing running and no grant being released, exit goes ahead without waiting.
    if (!running && manager.releasing() == 0) return;
    AppLogger::info(QStringLiteral("Disconnecting before exit"));
    // waitFor blocks until the shutdown ends or `limit` passes. A false result means the timeout
    // won, and the warning is logged.
    if (!hc::waitFor(hc::withTimeout(manager.shutdown(), limit)))
        AppLogger::warn(QStringLiteral("Exit went ahead before the access grant was revoked"));
}
