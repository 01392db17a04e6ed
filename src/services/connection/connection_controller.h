#pragma once

#include "core/async/single_flight.h"
#include "core/models/location_item.h"
#include "services/connection/connection_status.h"
#include "services/connection/hc_connection_state.h"
#include "services/servers/custom_subscription_group.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ConnectionManager;
class LanguageController;
class QJSEngine;
class QQmlEngine;
class StatusNotificationService;
class VpnAdapter;

// The connection as every face sees it: the window's screens, the command line and the
// tray call this and only display what it publishes, so the window and a headless run
// behave the same. It owns the rules around the connection manager:
// - the locations: every location the user can pick (auto, the Core list with the
//   personal ones, the own servers), looked up by id; fresh lists fill in the
//   selection (hydrate), so a selection restored from the last run is a full item;
// - the selection at start: with auto selected and own servers present, the first own
//   server; a removed own group takes the selection off its servers;
// - the subscription rule: a Core location needs an active subscription, an own
//   server does not (the manager checks it with the value given here);
// - the status text ("Connecting…", "Connected · 42 ms", …) with the tunnel's
//   latency refreshed every 20 seconds while connected, published through the status
//   notification service too and cleared for idle and error; an answer that arrives
//   after the status left connected is dropped;
// - whether the tunnel engine is the demo stand-in, which carries no traffic and must
//   never pass for a real tunnel.
//
// Life cycle: built with the service graph in every kind of run. At construction it
// asks for both lists (start()); once they are in it hydrates the selection and applies
// the start-up rule, unless the user chose a location first.
class ConnectionController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Connection)
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(ConnectionController)
    Q_PROPERTY(ConnectionStatuses::ConnectionStatus status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString locationId READ locationId NOTIFY changed)
    Q_PROPERTY(QString locationName READ locationName NOTIFY changed)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    Q_PROPERTY(bool locationIsAuto READ locationIsAuto NOTIFY changed)
    // Invalid while not connected.
    Q_PROPERTY(QDateTime connectedAt READ connectedAt NOTIFY changed)
    // Empty without an error.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // Milliseconds; -1 without a figure.
    Q_PROPERTY(int latencyMs READ latencyMs NOTIFY changed)
    // The tunnel is being recovered (the status stays connected).
    Q_PROPERTY(bool recovering READ recovering NOTIFY changed)
    // The engine is the demo stand-in: no traffic is protected.
    Q_PROPERTY(bool demo READ demo NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kPingInterval{20000};
    // What the stand-in names itself in its version text.
    static constexpr char kStandinTag[] = "halcyrene_standin";

    struct Settings {
        std::chrono::milliseconds pingInterval = kPingInterval;
        // The tunnel's latency in milliseconds, or none (default: the adapter's figure,
        // else the engine's delay test).
        std::function<QCoro::Task<std::optional<int>>()> latency;
        // Whether the subscription allows connecting (the can-connect value).
        std::function<bool()> subscriptionActive;
        // The Core list (personal locations included; empty before it loaded) and the
        // own server groups.
        std::function<QList<LocationItem>()> coreLocations;
        std::function<QList<CustomSubscriptionGroup>()> ownGroups;
        // Asks for both lists and completes once each is in or failed (bounded).
        std::function<QCoro::Task<>()> loadLists;
        // Removes an own server group; false when there is none with the id.
        std::function<QCoro::Task<bool>(QString groupId)> removeGroup;
        // Where the status text is published besides the property; may be null.
        StatusNotificationService* notifications = nullptr;
    };

    ConnectionController(ConnectionManager& manager, VpnAdapter& adapter, LanguageController& language,
                         Settings settings, QObject* parent = nullptr);
    ~ConnectionController() override;

    static ConnectionController* create(QQmlEngine* engine, QJSEngine*);

    const HcConnectionState& state() const;
    ConnectionStatus status() const;
    QString statusText() const { return m_statusText; }
    QString locationId() const;
    QString locationName() const;
    QString countryCode() const;
    bool locationIsAuto() const;
    QDateTime connectedAt() const;
    QString errorMessage() const;
    int latencyMs() const { return m_latency.value_or(-1); }
    bool recovering() const;
    bool demo() const { return m_demo; }

    // Connects, disconnects or cancels, as the connect button does.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void cancel();
    // Disconnects when connected or waiting for a configuration, then connects.
    Q_INVOKABLE void restart();
    // False when no online location has the id.
    Q_INVOKABLE bool selectLocation(const QString& id);

    // Connecting allowed by the subscription, or needing none (an own server selected).
    bool canConnect() const;
    bool subscriptionActive() const { return m_settings.subscriptionActive(); }
    // The location with this id among those the user can pick ("auto" included).
    std::optional<LocationItem> findLocation(const QString& id) const;
    // The first server of the first own group that has any.
    std::optional<LocationItem> firstOwnServer() const;
    // Waits for both lists; the first time, hydrates the selection and applies the
    // start-up rule. Every face that connects by id or by the current selection awaits it.
    QCoro::Task<> ready();
    // Selects `location` (connecting to it at once while a connect runs or a tunnel is
    // up) and completes after that connect.
    QCoro::Task<> select(LocationItem location);
    // Connects to the current selection; completes when the connect ended (connected,
    // error, or a configuration still pending in the background).
    QCoro::Task<> connectNow();
    QCoro::Task<> disconnectNow();
    // Removes an own server group. When the selection is on one of its servers it moves
    // to the first own server left, else auto, and a connection through it is stopped
    // first. False when there is no such group.
    QCoro::Task<bool> removeOwnGroup(QString groupId);

    // Asks the engine for its version once (later calls share the answer) and marks a
    // demo run; true for the stand-in.
    QCoro::Task<bool> checkEngine();
    ConnectionManager& manager() { return m_manager; }

    // Whether an engine's version text names the stand-in.
    static bool isStandinVersion(const QString& version);
    // Three seconds of download through the tunnel just brought up, in Mbps.
    static QCoro::Task<std::optional<double>> measureThroughTunnel();

public slots:
    // A list changed: fresh items fill in the selection.
    void listsChanged();

signals:
    void changed();

private:
    void onStateChanged();
    void updateStatusText();
    void refreshPing();
    QCoro::Task<> measureLatency();
    QCoro::Task<bool> detectEngine();
    QCoro::Task<> start();
    // True once done (the single-flight wants a value).
    QCoro::Task<bool> loadOnce();
    void hydrate();

    ConnectionManager& m_manager;
    VpnAdapter& m_adapter;
    LanguageController& m_language;
    Settings m_settings;
    QTimer m_ticker;
    std::optional<ConnectionStatus> m_lastStatus;
    std::optional<int> m_latency;
    QString m_statusText;
    bool m_demo = false;
    std::optional<bool> m_engineChecked;
    hc::SingleFlight<bool> m_engineCheck;
    hc::SingleFlight<bool> m_lists;
    bool m_started = false;
    // Set by any selection: the start-up rule never overrides the user.
    bool m_chosen = false;
};
