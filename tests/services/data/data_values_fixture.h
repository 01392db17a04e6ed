#pragma once

// One client run of the cached data values against the Core stand-in: the session
// (for the query gate), the offline flag over a fake interface feed, the values and
// their flags, with short durations and a clock the test moves. Destroying a run
// and building another over the same stores is a restart.

#include "../../core/network/fake_connectivity_source.h"
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/logging/app_logger.h"
#include "core/network/offline_flag.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "services/data/cached_data_flag.h"
#include "services/data/can_connect_value.h"
#include "services/data/connected_flag.h"
#include "services/data/core_query_gate.h"
#include "services/data/locations_value.h"
#include "services/data/personal_locations.h"
#include "services/data/saved_list_value.h"
#include "services/data/sharing_value.h"
#include "services/data/subscription_value.h"
#include "services/data/usage_value.h"
#include "services/data/user_profile_value.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

struct DataRun {
    struct Settings {
        DataDurations durations{std::chrono::milliseconds(3000), std::chrono::milliseconds(30000),
                                std::chrono::milliseconds(60000)};
        std::chrono::milliseconds personalFetch{3000};
        std::chrono::milliseconds keyring{300};
    };

    ForcedLogoutReason reason;
    CoreClientStack core;
    SessionController session;
    FakeConnectivitySource connectivity;
    OfflineFlag offline{connectivity, std::chrono::milliseconds(10)};
    CoreQueryGate gate{offline, session};
    CachedDataFlag cachedData;
    ConnectedFlag connected;
    QDateTime now = QDateTime::currentDateTimeUtc();
    DataContext context;
    PersonalLocations personal;
    SubscriptionValue subscription{context};
    DevicesValue devices{context, PrefKeys::cacheDevices, &CoreGateway::devices};
    PlansValue plans{context, PrefKeys::cachePlans, &CoreGateway::plans};
    UsageValue usage{context, connected};
    UserProfileValue profile{context};
    SharingValue sharing{context, connected};
    LocationsValue locations{context, subscription, personal};

    DataRun(const standin_test::CoreStandin& standin, const Settings& settings)
        : core({standin.primary, standin.mirror}, standin.trustedConfiguration().caCertificates())
        , session(*core.gateway, core.tokens, reason,
                  SessionDurations{.bootstrap = std::chrono::milliseconds(2000),
                                   .network = std::chrono::milliseconds(3000),
                                   .tokenPersist = std::chrono::milliseconds(500),
                                   .prefetch = std::chrono::milliseconds(2000)})
        , context{*core.gateway, gate, cachedData, settings.durations, [this] { return now; }}
        , personal(settings.personalFetch, settings.keyring) {
        core.bindings.refreshTokens = [this] { return session.refreshTokens(); };
        connectivity.answerQuery({ConnectionKind::ethernet});
    }

    // Built on first use: building it observes the subscription value.
    CanConnectValue& canConnect() {
        if (!m_canConnect) m_canConnect = std::make_unique<CanConnectValue>(subscription);
        return *m_canConnect;
    }

    // Reports the computer's network gone (or back); the flag commits after its debounce.
    void setOffline(bool gone) {
        emit connectivity.kindsChanged(gone ? QList<ConnectionKind>{}
                                            : QList<ConnectionKind>{ConnectionKind::wifi});
    }

private:
    std::unique_ptr<CanConnectValue> m_canConnect;
};

// What the data value tests share: the stand-in, the stores on disk and in memory,
// and the current run. Call start() once, prepare() before every case and finish()
// after it.
struct DataTestBench {
    standin_test::CoreStandin standin;
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<Platform> realPlatform;
    DataRun::Settings settings;
    std::unique_ptr<DataRun> run;

    bool start() {
        if (!standin.start()) return false;
        realPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
        return true;
    }
    void stop() {
        run.reset();
        PrefsStore::bind(nullptr);
        Platform::setInstance(std::move(realPlatform));
    }
    // Demo data, no saved answers, default durations.
    void prepare() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        QFile::remove(dir.filePath("preferences.json"));
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        settings = DataRun::Settings();
        restart();
    }
    void finish() {
        secrets->stall = false;
        secrets->release();
        run.reset();
    }

    // A new client run over the same stores.
    void restart() {
        run.reset();
        PrefsStore::bind(nullptr);
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        run = std::make_unique<DataRun>(standin, settings);
        QTRY_VERIFY(!run->offline.isLoading());
    }

    // Signs in with stored tokens, as a restart of a signed-in client does.
    void signIn(const QString& email = {}, const QString& password = {}) {
        const auto [access, refresh] = standin.login(email.isEmpty() ? standin.demoEmail : email,
                                                     password.isEmpty() ? standin.demoPassword : password);
        QVERIFY(!access.isEmpty());
        secrets->values.insert(QString(SecureKeys::accessToken), access);
        secrets->values.insert(QString(SecureKeys::refreshToken), refresh);
        restart();
        hc::waitFor(run->session.bootstrapSession());
        QCOMPARE(run->session.phase(), SessionPhase::authenticated);
        QVERIFY(run->gate.canQueryCore());
    }

    int requestsTo(const QString& route) {
        const QJsonObject counters = standin.counters();
        return counters["primary"].toObject()["paths"].toObject()[route].toInt() +
               counters["mirror"].toObject()["paths"].toObject()[route].toInt();
    }
    int totalRequests() {
        const QJsonObject counters = standin.counters();
        return counters["primary"].toObject()["total"].toInt() +
               counters["mirror"].toObject()["total"].toInt();
    }

    void refuseCore() { QCOMPARE(standin.adminCall("POST", "/ports/both/refuse").status, 200); }
    void resumeCore() { QCOMPARE(standin.adminCall("POST", "/ports/both/resume").status, 200); }

    // Observes the value and waits until its computation has ended.
    static void settle(AsyncValueBase& observed) {
        observed.ensure();
        QTRY_VERIFY(!observed.isLoading());
        // The subscription answers its saved copy first; the fetch ends later.
        QTest::qWait(50);
        QTRY_VERIFY(!observed.isLoading());
    }
};
