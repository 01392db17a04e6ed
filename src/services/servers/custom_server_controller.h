#pragma once

#include "core/models/sharing_overview.h"
#include "services/servers/custom_server_store.h"
#include "services/servers/custom_subscription_group.h"
#include "services/servers/import_report.h"
#include "services/servers/subscription_fetcher.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CoreGateway;

// The user's own servers: groups made from a pasted link, a subscription URL or a share
// code, kept sealed between runs (CustomServerStore). The list is the state; every
// change replaces the whole list from the list as it is at that moment, publishes it
// (groupsChanged) and saves it. Saves are coalesced and always write the current list,
// so an older list never wins on disk; each operation completes once its change is saved.
//
// Every operation first waits for the stored list to be read, so a call made at start-up
// never loses to the load. Operations that end in an ordinary user outcome give a report
// with a result code instead of throwing.
class CustomServerController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomServerController)
    // The secret store failed: the list lives for this run only and is not written (the
    // notice for it is AppStrings.serversKeptForRun).
    Q_PROPERTY(bool keptForRunOnly READ keptForRunOnly NOTIFY keptForRunOnlyChanged)
public:
    // A shared group missing from the sharing overview survives this long after it was redeemed.
    static constexpr std::chrono::milliseconds kSharedGrace{120000};

    // What dropping a shared group needs from the connection. The defaults: idle, nothing to stop.
    struct Connection {
        std::function<bool()> isIdle;
        std::function<QString()> selectedLocationId;
        std::function<QCoro::Task<>()> disconnect;
    };

    struct Settings {
        SubscriptionFetcher::Settings fetcher;
        std::chrono::milliseconds sharedGrace = kSharedGrace;
        std::chrono::milliseconds secretStoreLimit = CustomServerStore::kSecretStoreLimit;
        // The name of a shared group without a plan name, in the current language.
        std::function<QString()> sharedGroupName;
        // Milliseconds on a monotonic clock, for the grace above.
        std::function<qint64()> now;
        Connection connection;
    };

    explicit CustomServerController(CoreGateway& gateway, QObject* parent = nullptr);
    CustomServerController(CoreGateway& gateway, Settings settings, QObject* parent = nullptr);
    ~CustomServerController() override;

    const QList<CustomSubscriptionGroup>& groups() const { return m_groups; }
    bool keptForRunOnly() const { return m_keptForRunOnly; }

    // Reads the stored list once; later calls wait for that first read. A list stored in
    // the clear by an earlier version is sealed on the way.
    QCoro::Task<> build();
    // A share link, a subscription URL or a share-code address, as the user pasted it.
    QCoro::Task<ImportReport> add(QString text);
    // add(), giving only the result code (none on success).
    QCoro::Task<std::optional<QString>> addFromLink(QString text);
    // Fetches a subscription group again, or reconciles shared groups with the sharing
    // overview. None when no group has the id; a single-link group is left as it is.
    // A failed fetch leaves the group unchanged, with the code in the report.
    QCoro::Task<std::optional<ImportReport>> refreshGroup(QString id);
    // refreshGroup for every subscription and shared group, in list order (the sharing
    // overview is fetched once).
    QCoro::Task<QList<ImportReport>> refreshAll();
    // False when no group has the id.
    QCoro::Task<bool> removeGroup(QString id);
    // Brings shared groups in line with the account's overview: refreshed when listed,
    // kept within the grace after redemption or when they have no address to match,
    // dropped otherwise (disconnecting when the connection runs through one of them).
    QCoro::Task<> syncShared(SharingOverview overview);

    // "HALCYRENE · shared" unless the plan names itself (trimmed); "HALCYRENE Pro" for "Pro".
    QString sharedName(const QString& planName) const;

signals:
    void groupsChanged();
    void keptForRunOnlyChanged();
    void loaded();
    void persisted();

private:
    QCoro::Task<> loadStored();
    QCoro::Task<> persist();
    QCoro::Task<> saveLoop();
    void setGroups(QList<CustomSubscriptionGroup> groups);
    void noteStoreState();

    QCoro::Task<ImportReport> addSingleLink(QString link);
    QCoro::Task<ImportReport> addSubscription(QString url);
    QCoro::Task<ImportReport> addShareCode(QString code);
    // Fetches and reads a subscription; the report carries the code when it gave no server.
    QCoro::Task<std::pair<ImportReport, QList<LocationItem>>> fetchServers(QString url);
    QCoro::Task<ImportReport> refreshSubscription(CustomSubscriptionGroup group);
    QCoro::Task<std::optional<QString>> syncFromCore();

    CoreGateway& m_gateway;
    Settings m_settings;
    SubscriptionFetcher m_fetcher;
    std::unique_ptr<CustomServerStore> m_store;
    QList<CustomSubscriptionGroup> m_groups;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_sharedAddedAt; // subscription URL -> when last redeemed (this run)
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_keptForRunOnly = false;
    bool m_saving = false;
    quint64 m_changes = 0;
    quint64 m_savedChanges = 0;
};
