#pragma once

#include "core/async/single_flight.h"
#include "core/models/location_item.h"
#include "services/connection/connection_status.h"

#include <QDateTime>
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

// The connection as screens and commands see it: the manager's state as properties,
// the one-line status text ("Connecting…", "Connected · 42 ms", …) with the latency
// refreshed every 20 seconds while connected, and whether the tunnel engine is the
// demo stand-in, which carries no traffic and must never pass for a real tunnel.
//
// The status text follows every change of the status: it is published through the
// status notification service too, and cleared for idle and error. The latency ticker
// runs only while connected; an answer that arrives after the status left connected
// is dropped.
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
        // The tunnel's latency in milliseconds, or none.
        std::function<QCoro::Task<std::optional<int>>()> latency;
        // Whether the subscription allows connecting (the can-connect value).
        std::function<bool()> subscriptionActive;
        // The location with this id among those the user can pick ("auto" included).
        std::function<std::optional<LocationItem>(const QString& id)> findLocation;
        // Where the status text is published besides the property; may be null.
        StatusNotificationService* notifications = nullptr;
    };

    ConnectionController(ConnectionManager& manager, VpnAdapter& adapter, LanguageController& language,
                         Settings settings, QObject* parent = nullptr);
    ~ConnectionController() override;

    static ConnectionController* create(QQmlEngine* engine, QJSEngine*);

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

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void cancel();
    // False when no location has the id.
    Q_INVOKABLE bool selectLocation(const QString& id);

    // Asks the engine for its version once (later calls share the answer) and marks a
    // demo run; true for the stand-in.
    QCoro::Task<bool> checkEngine();
    std::optional<LocationItem> findLocation(const QString& id) const { return m_settings.findLocation(id); }
    bool subscriptionActive() const { return m_settings.subscriptionActive(); }
    ConnectionManager& manager() { return m_manager; }

    // Whether an engine's version text names the stand-in.
    static bool isStandinVersion(const QString& version);

signals:
    void changed();

private:
    void onStateChanged();
    void updateStatusText();
    void refreshPing();
    QCoro::Task<> measureLatency();
    QCoro::Task<bool> detectEngine();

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
};
