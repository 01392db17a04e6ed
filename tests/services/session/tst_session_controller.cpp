// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "app/service_registry.h"
#include "core/api/api_auth_bindings.h"
#include "core/async/attempt.h"
#include "core/async/next_timeout.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

namespace {

// Key names as plain strings, for direct access to the fake backend's map and to PrefsStore.
const QString kAccess = QString(SecureKeys::accessToken);
const QString kRefresh = QString(SecureKeys::refreshToken);
const QString kCachedUser = PrefKeys::cacheUser.key();
const QString kGuest = PrefKeys::guestMode.key();

// "AppErrorKind.<name>" of a failed outcome, "none" for a success.
QString failureOf(const hc::Outcome<void>& outcome) {
    // A success gives "none", matching the rows' "none" column.
    if (!outcome.failed()) return QStringLiteral("none");
    try {
        // The stored exception is rethrown so its kind can be read; rows build their expected text
        // with the same toString.
        std::rethrow_exception(outcome.error);
    } catch (const AppException& e) {
        return toString(e.kind());
    } catch (...) {
        // Any other exception gives a string no row expects, so the comparison fails and shows it.
        return QStringLiteral("not an AppException");
    }
}

// What the before-sign-out hook found while it ran.
struct HookView {
    // Lets a test check that the hook ran exactly once.
    int calls = 0;
    QString access;
    // Starts at booting, so a hook that never ran does not look like it saw authenticated.
    SessionPhase phase = SessionPhase::booting;
    // The account as Core saw the stored token during the hook; empty when refused.
    QString email;
    // Read again after the Core call, to show that call neither rotated nor cleared the token.
    QString accessAfterCore;
};

// The client side of one run: the session and what it talks to. Destroying it and
// building another (after a fresh SecureStore::init, which empties the token cache)
// is a restart.
struct Run {
    // Declared before core and session: members are built in declaration order and destroyed in
    // reverse, so the reason and the client stack outlive the session that refers to them.
    ForcedLogoutReason reason;
    CoreClientStack core;
    std::unique_ptr<SessionController> session;

    Run(const CoreStandin& standin, const SessionDurations& durations)
        : core({standin.primary, standin.mirror}, standin.trustedConfiguration().caCertificates())
        , session(std::make_unique<SessionController>(*core.gateway, core.tokens, reason, durations)) {
        // The client's refresh slot calls this run's session. The lambda captures this, so it is
        // valid only while this Run exists.
        core.bindings.refreshTokens = [this] { return session->refreshTokens(); };
    }
};

} // namespace

// Start-up from the stores, sign-in, guest mode, sign-out and forced sign-out,
// against the Core stand-in over HTTPS.
class TestSessionController : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // Keeps the preferences file across restarts within one test; init deletes the file between
    // tests.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<Platform> realPlatform;
    // Copied into each Run when it is built, so a test changes durations first and then calls
    // restart.
    SessionDurations durations;
    std::unique_ptr<Run> run;

    SessionController& session() { return *run->session; }

    // The old run goes first so that no session uses the store while it is rebound. The store is
    // unbound before the file is reopened, and SecureStore is initialised again with an empty
    // cache. secrets survives, so the new run reads what the old one stored.
    void restart() {
        run.reset();
        PrefsStore::bind(nullptr);
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        run = std::make_unique<Run>(standin, durations);
    }

    // A signed-in installation: real tokens stored, the profile cached.
    void storeSignedIn() {
        const auto [access, refresh] = standin.login(standin.demoEmail, standin.demoPassword);
        QVERIFY(!access.isEmpty());
        secrets->values.insert(kAccess, access);
        secrets->values.insert(kRefresh, refresh);
        hc::waitFor(
            PrefsStore::setString(kCachedUser, "{\"id\":\"u_cached\",\"email\":\"cached@halcyrene.test\"}"));
    }

    // Adds up the counts from the primary and the mirror, since the client may have used either.
    int requestsTo(const QString& route) {
        const QJsonObject counters = standin.counters();
        return counters["primary"].toObject()["paths"].toObject()[route].toInt() +
               counters["mirror"].toObject()["paths"].toObject()[route].toInt();
    }

    bool logged(const QString& text) const { return AppLogger::lines().join('\n').contains(text); }

    // Makes both Core ports refuse connections.
    void refuseCore() { QCOMPARE(standin.adminCall("POST", "/ports/both/refuse").status, 200); }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        realPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
    }
    // The run is dropped before the platform it may use is replaced.
    void cleanupTestCase() {
        run.reset();
        Platform::setInstance(std::move(realPlatform));
    }

    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        QFile::remove(dir.filePath("preferences.json"));
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        // Short limits keep the timeouts in these tests under a few seconds.
        durations = SessionDurations{.bootstrap = 2000ms,
                                     .network = 3000ms,
                                     .tokenPersist = 500ms,
                                     .prefetch = 200ms,
                                     .signIn = 3000ms,
                                     .beforeSignOut = 3000ms};
        restart();
    }
    void cleanup() {
        // Let stalled store calls finish before the fake goes.
        secrets->stall = false;
        secrets->release();
        // Gives the released calls a moment to finish before the run is destroyed.
        QTest::qWait(20);
        run.reset();
    }

    // The phase is decided from the stores alone; the network is never waited for.
    void startupDecision_data() {
        // Empty access or refresh means that token is not stored.
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("cachedUser");
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<QString>("email");

        const QString cached = "{\"id\":\"u1\",\"email\":\"cached@halcyrene.test\"}";
        QTest::newRow("no tokens") << false << ""
                                   << "" << cached << SessionPhase::unauthenticated << "";
        // An access token alone is not enough; the refresh token is required to count as signed
        // in.
        QTest::newRow("only an access token") << false << "a"
                                              << "" << cached << SessionPhase::unauthenticated << "";
        QTest::newRow("both tokens") << false << "a"
                                     << "r" << cached << SessionPhase::authenticated
                                     << "cached@halcyrene.test";
        // A cached profile that cannot be parsed still leaves the session authenticated, only
        // without an email.
        QTest::newRow("cached user not JSON") << false << "a"
                                              << "r"
                                              << "{broken" << SessionPhase::authenticated << "";
        QTest::newRow("guest, tokens not read") << true << "a"
                                                << "r" << cached << SessionPhase::guest << "";
    }
    void startupDecision() {
        QFETCH(bool, guest);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(QString, cachedUser);
        // With Core refusing connections, any result here can only come from the stores.
        refuseCore();
        if (!access.isEmpty()) secrets->values.insert(kAccess, access);
        if (!refresh.isEmpty()) secrets->values.insert(kRefresh, refresh);
        hc::waitFor(PrefsStore::setString(kCachedUser, cachedUser));
        hc::waitFor(PrefsStore::setBool(kGuest, guest));

        hc::waitFor(session().bootstrapSession());
        QTEST(session().phase(), "phase");
        QTEST(session().userEmail(), "email");
        // Guest mode is decided from the preferences alone; the secret store is not read at all.
        if (guest) QCOMPARE(secrets->calls.filter("read:").size(), 0);
    }

    // Signed in with Core unreachable or hanging: signed in at once from the cache,
    // and still after validation gives up.
    void staysSignedInWhileCoreIsAway_data() {
        QTest::addColumn<bool>("stall");
        QTest::newRow("connection refused") << false;
        QTest::newRow("no answer") << true;
    }
    void staysSignedInWhileCoreIsAway() {
        QFETCH(bool, stall);
        storeSignedIn();
        // A 300 ms network limit, so background validation gives up well within the 600 ms wait
        // below.
        durations.network = 300ms;
        restart();
        if (stall)
            standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", -1}, {"count", -1}});
        else
            refuseCore();

        // The guarded bootstrap signs in at once from the cache without waiting for Core.
        hc::waitFor(session().bootstrapSessionGuarded());
        QCOMPARE(session().phase(), SessionPhase::authenticated);
        QCOMPARE(session().userEmail(), QStringLiteral("cached@halcyrene.test"));
        // Twice the network limit, so validation has given up by now.
        QTest::qWait(600);
        QCOMPARE(session().phase(), SessionPhase::authenticated);
        QCOMPARE(session().userEmail(), QStringLiteral("cached@halcyrene.test"));
        QVERIFY(secrets->values.contains(kRefresh));
        // Only a stalled Core yields a timeout; a refused connection fails for another reason.
        if (stall) QTRY_VERIFY(logged("Background session validation failed: timed out"));
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void validationRefreshesTheProfileAndRegisters() {
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSessionGuarded());
        // Validation runs after bootstrap and replaces the cached email with Core's demo email. It
        // also registers the device and writes the profile back to the cache.
        QTRY_COMPARE(session().userEmail(), standin.demoEmail);
        QTRY_VERIFY(secrets->values.contains(QString(SecureKeys::deviceId)));
        QVERIFY(PrefsStore::getString(kCachedUser)->contains(standin.demoEmail));
    }

    void signInCompletes() {
        // The cast holds because initTestCase installed a FakePlatform.
        static_cast<FakePlatform&>(Platform::instance()).hostName = "WORKSTATION-7";
        hc::waitFor(session().signIn(standin.demoEmail, standin.demoPassword));
        QCOMPARE(session().phase(), SessionPhase::authenticated);
        const QString access = secrets->values.value(kAccess);
        QVERIFY(!access.isEmpty());
        QVERIFY(!secrets->values.value(kRefresh).isEmpty());

        QTRY_COMPARE(session().userEmail(), standin.demoEmail);
        QTRY_VERIFY(secrets->values.contains(QString(SecureKeys::devicePublicId)));
        const QJsonArray devices =
            standin.call(standin.primary, "GET", "/me/devices", {}, access).json()["devices"].toArray();
        const auto registered = std::find_if(devices.begin(), devices.end(), [this](const QJsonValue& d) {
            return d["id"].toString() == secrets->values.value(QString(SecureKeys::deviceId));
        });
        QVERIFY(registered != devices.end());
        QCOMPARE(registered->toObject()["name"].toString(), QStringLiteral("WORKSTATION-7"));
        QCOMPARE(registered->toObject()["platform"].toString(), QStringLiteral("linux"));

        // Signing out clears the ids, so the next sign-in registers again.
        hc::waitFor(session().logout());
        QVERIFY(!secrets->values.contains(QString(SecureKeys::deviceId)));
        hc::waitFor(session().signIn(standin.demoEmail, standin.demoPassword));
        QTRY_VERIFY(secrets->values.contains(QString(SecureKeys::deviceId)));
        // One registration for each sign-in, counted across both Core ports.
        QCOMPARE(requestsTo("POST /me/devices"), 2);
    }

    void slowTokenStorageStillSignsIn() {
        // With the store stalled, writes do not finish. Sign-in goes ahead after the 500 ms
        // tokenPersist limit and logs that it was slow.
        secrets->stall = true;
        hc::waitFor(session().signIn(standin.demoEmail, standin.demoPassword));
        QCOMPARE(session().phase(), SessionPhase::authenticated);
        QVERIFY(logged("Token persistence was slow after login: "));
        QVERIFY(!secrets->values.contains(kAccess));
        // The backend holds no token, yet SecureStore returns one, so the store answers from what
        // it keeps in memory.
        QVERIFY(!hc::waitFor(SecureStore::read(kAccess)).value_or(QString()).isEmpty());
    }

    // Signing in is the session's: Core's answer decides, within the sign-in limit; only
    // a success stores tokens, logs the product event and answers the last forced
    // sign-out's notice.
    void signIn_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("failure");
        // An empty password stands for the demo password, filled in by the test. The email is sent
        // with spaces around it, so a success means the session trims it.
        QTest::newRow("right password, e-mail padded") << ""
                                                       << "answering"
                                                       << "none";
        QTest::newRow("wrong password") << "not the password"
                                        << "answering" << toString(AppErrorKind::invalidCredentials);
        QTest::newRow("Core refusing connections") << ""
                                                   << "refusing" << toString(AppErrorKind::unavailable);
        // The login route is stalled for 2000 ms against a 300 ms sign-in limit, so this row fails
        // as noInternet. A refused connection fails as unavailable instead.
        QTest::newRow("Core not answering in time") << ""
                                                    << "silent" << toString(AppErrorKind::noInternet);
    }
    void signIn() {
        QFETCH(QString, password);
        QFETCH(QString, core);
        QFETCH(QString, failure);
        if (core == "silent") {
            durations.signIn = 300ms;
            restart();
            standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 2000}, {"path", "/auth/login"}});
        }
        if (core == "refusing") refuseCore();
        // A forced sign-out reason is set in advance: only a success clears it.
        run->reason.set(AppErrorKind::sessionExpired);
        if (password.isEmpty()) password = standin.demoPassword;

        const auto outcome =
            hc::waitFor(hc::attempt(session().signIn("  " + standin.demoEmail + " ", password)));
        const bool signedIn = failure == "none";
        QCOMPARE(failureOf(outcome), failure);
        QVERIFY(!session().signingIn());
        // A failure leaves the phase at booting, because this test never bootstraps.
        QCOMPARE(session().phase(), signedIn ? SessionPhase::authenticated : SessionPhase::booting);
        QCOMPARE(secrets->values.contains(kAccess), signedIn);
        QCOMPARE(secrets->values.contains(kRefresh), signedIn);
        QCOMPARE(logged("event:login_success"), signedIn);
        QCOMPARE(run->reason.value().has_value(), !signedIn);
        // The password must never appear in the log.
        QVERIFY(!logged(standin.demoPassword));
        if (signedIn) QTRY_COMPARE(session().userEmail(), standin.demoEmail);
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // A sign-in still waiting for Core is the only one: a second is refused, and a
    // guest switch meanwhile wins over its late answer.
    void signInOvertaken_data() {
        // "first" is the failure expected from the sign-in that was already waiting.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<QString>("first");
        QTest::newRow("another sign-in refused") << "sign-in" << SessionPhase::authenticated << "none";
        QTest::newRow("guest mode chosen")
            << "guest" << SessionPhase::guest << toString(AppErrorKind::unknown);
    }
    void signInOvertaken() {
        QFETCH(QString, meanwhile);
        // The 300 ms stall on login keeps the first sign-in waiting while the second action
        // happens.
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 300}, {"path", "/auth/login"}});
        hc::Outcome<void> first;
        bool done = false;
        // A QCoro task runs at once up to its first suspension, so signingIn() is already true on
        // the next line. The lambda takes copies of the email and password; the references point
        // to locals that outlive it because of QTRY_VERIFY(done).
        [](SessionController& s, QString email, QString password, hc::Outcome<void>& out,
           bool& d) -> QCoro::Task<> {
            out = co_await hc::attempt(s.signIn(email, password));
            d = true;
        }(session(), standin.demoEmail, standin.demoPassword, first, done);
        QVERIFY(session().signingIn());

        if (meanwhile == "sign-in") {
            const auto second =
                hc::waitFor(hc::attempt(session().signIn(standin.demoEmail, standin.demoPassword)));
            // The second sign-in is refused with kind unknown, while the first completes normally.
            QCOMPARE(failureOf(second), toString(AppErrorKind::unknown));
        } else {
            hc::waitFor(session().continueAsGuest());
        }
        QTRY_VERIFY(done);
        QTEST(failureOf(first), "first");
        QTEST(session().phase(), "phase");
        // Only when the first sign-in won does a refresh token end up stored.
        QCOMPARE(secrets->values.contains(kRefresh), meanwhile == "sign-in");
        QVERIFY(!session().signingIn());
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // Guest mode is kept in the preferences, so it survives a restart. Leaving it is kept the same
    // way.
    void guestModeSurvivesRestart() {
        hc::waitFor(session().continueAsGuest());
        QCOMPARE(session().phase(), SessionPhase::guest);
        restart();
        hc::waitFor(session().bootstrapSession());
        QCOMPARE(session().phase(), SessionPhase::guest);

        hc::waitFor(session().exitGuestMode());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        restart();
        hc::waitFor(session().bootstrapSession());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
    }

    // Only an explicit refusal ends the session, and then everything of it goes.
    void refusalEndsTheSession_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<AppErrorKind>("reason");
        QTest::newRow("refresh refused") << "expired" << AppErrorKind::sessionExpired;
        QTest::newRow("access denied") << "blocked" << AppErrorKind::accessDenied;
    }
    void refusalEndsTheSession() {
        QFETCH(QString, cause);
        // Plants a full signed-in installation plus PIN settings and a chosen location, so the
        // test can check which of them the refusal clears.
        storeSignedIn();
        secrets->values.insert(QString(SecureKeys::deviceId), "dev_1");
        secrets->values.insert(QString(SecureKeys::connectionProfile), "{}");
        secrets->values.insert(QString(SecureKeys::personalAccess), "{}");
        secrets->values.insert(QString(SecureKeys::pinHash), "hash");
        hc::waitFor(PrefsStore::set(PrefKeys::biometricEnabled, true));
        hc::waitFor(PrefsStore::set(PrefKeys::pinEnabled, true));
        hc::waitFor(PrefsStore::set(PrefKeys::cacheDevices, QStringLiteral("[]")));
        hc::waitFor(PrefsStore::set(PrefKeys::lastLocationId, QStringLiteral("de-fra")));
        if (cause == "expired") {
            // Expiring both tokens makes the refresh be refused; blocking the account makes Core
            // deny access.
            standin.adminCall("POST", "/tokens/expire", {{"access", true}, {"refresh", true}});
        } else {
            standin.adminCall("POST", "/accounts", {{"email", standin.demoEmail}, {"status", "blocked"}});
        }
        restart();
        hc::waitFor(session().bootstrapSessionGuarded());
        // The session still starts authenticated from the cache; background validation then meets
        // the refusal.
        QCOMPARE(session().phase(), SessionPhase::authenticated);

        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        // unknown is the fallback, so a missing reason fails against both rows.
        QTEST(run->reason.value().value_or(AppErrorKind::unknown), "reason");
        for (const SecureKey& gone : {SecureKeys::accessToken, SecureKeys::refreshToken, SecureKeys::deviceId,
                                      SecureKeys::connectionProfile, SecureKeys::personalAccess})
            QVERIFY2(!secrets->values.contains(QString(gone)), gone.name);
        QVERIFY(!PrefsStore::getString(kCachedUser));
        QVERIFY(!PrefsStore::get(PrefKeys::biometricEnabled));
        QVERIFY(!PrefsStore::get(PrefKeys::guestMode));
        // The PIN is not part of the session.
        QVERIFY(secrets->values.contains(QString(SecureKeys::pinHash)));
        QVERIFY(PrefsStore::get(PrefKeys::pinEnabled));
        // The account's saved Core answers go; the choice of location stays.
        QVERIFY(!PrefsStore::get(PrefKeys::cacheDevices));
        QCOMPARE(PrefsStore::get(PrefKeys::lastLocationId), QStringLiteral("de-fra"));
        if (cause == "expired") QVERIFY(logged("Refresh token rejected by Core (AppErrorKind."));
        QCOMPARE(session().userEmail(), QString());
    }

    void transientRefreshFailureKeepsTheSession() {
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        refuseCore();
        // A refused connection is transient: the refresh reports false, but the session, the
        // refresh token and the empty reason all stay.
        QVERIFY(!hc::waitFor(session().refreshTokens()));
        QCOMPARE(session().phase(), SessionPhase::authenticated);
        QVERIFY(secrets->values.contains(kRefresh));
        QVERIFY(!run->reason.value());
        QVERIFY(logged("Token refresh failed transiently (AppErrorKind."));
    }

    void concurrentRefreshesShareOneCall() {
        storeSignedIn();
        restart();
        const QString oldRefresh = secrets->values.value(kRefresh);
        standin.adminCall("POST", "/counters/reset");
        QList<bool> results;
        auto refreshInto = [](SessionController& s, QList<bool>& out) -> QCoro::Task<> {
            out << co_await s.refreshTokens();
        };
        // The three tasks start at once; the later two join the call of the first.
        for (int i = 0; i < 3; ++i)
            refreshInto(session(), results);
        QTRY_COMPARE(results.size(), 3);
        QCOMPARE(results, (QList<bool>{true, true, true}));
        // Only one refresh reached Core, and the stored refresh token was rotated by it.
        QCOMPARE(standin.counters()["refresh"].toObject()["calls"].toInt(), 1);
        QVERIFY(secrets->values.value(kRefresh) != oldRefresh);
    }

    // A refresh answered after its session ended stores nothing: neither the ended
    // session comes back nor does the new one lose its tokens.
    void lateRefreshIsDropped_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("forced sign-out") << "forced sign-out";
        QTest::newRow("sign-out, Core refusing it") << "sign-out";
        QTest::newRow("another account signs in") << "sign-in";
    }
    void lateRefreshIsDropped() {
        QFETCH(QString, meanwhile);
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        // The refresh answer is held until the release below.
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", -1}, {"path", "/auth/refresh"}});
        std::optional<bool> refreshed;
        [](SessionController& s, std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await s.refreshTokens();
        }(session(), refreshed);
        // Core has answered (and rotated the tokens); the answer is held on the way back.
        QTRY_COMPARE(standin.counters()["refresh"].toObject()["calls"].toInt(), 1);

        // Stays empty unless another account signs in; empty means nothing should be stored
        // afterwards.
        QPair<QString, QString> other;
        if (meanwhile == "forced sign-out") {
            hc::waitFor(session().forceLogout());
        } else if (meanwhile == "sign-out") {
            // Core answers the sign-out with 500 every time, yet the local sign-out must still
            // finish.
            standin.adminCall("POST", "/ports/both/faults",
                              {{"status", 500}, {"path", "/auth/logout"}, {"count", -1}});
            hc::waitFor(session().logout());
        } else {
            standin.adminCall("POST", "/accounts",
                              {{"email", "second@halcyrene.test"}, {"password", "second-password"}});
            hc::waitFor(session().signIn("second@halcyrene.test", "second-password"));
            // The second account's tokens, which the late refresh must not overwrite.
            other = {secrets->values.value(kAccess), secrets->values.value(kRefresh)};
            QVERIFY(!other.second.isEmpty());
        }
        // Releases the held refresh answer, which then arrives after its session has ended.
        standin.adminCall("POST", "/ports/both/release");
        QTRY_VERIFY(refreshed.has_value());

        QCOMPARE(*refreshed, false);
        QVERIFY(!logged("Session refreshed"));
        const std::optional<QString> access =
            other.first.isEmpty() ? std::nullopt : std::optional(other.first);
        const std::optional<QString> refresh =
            other.second.isEmpty() ? std::nullopt : std::optional(other.second);
        // Checked both through SecureStore, which may answer from memory, and in the backend
        // itself.
        QCOMPARE(hc::waitFor(SecureStore::read(kAccess)), access);
        QCOMPARE(hc::waitFor(SecureStore::read(kRefresh)), refresh);
        QCOMPARE(secrets->values.contains(kRefresh) ? std::optional(secrets->values.value(kRefresh))
                                                    : std::nullopt,
                 refresh);
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    void signOutWithCoreDown() {
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        refuseCore();
        hc::waitFor(session().logout());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        // Tokens are cleared locally even though Core was never told.
        QVERIFY(!secrets->values.contains(kAccess));
        QVERIFY(!secrets->values.contains(kRefresh));
    }

    // The preferences are written as part of signing out; a disk that refuses them must
    // not keep the user signed in.
    void signOutWithPreferencesUnsaved() {
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        refuseCore();
        // A plain file put where a folder is expected, so every write under it fails.
        QFile plain(dir.filePath("not-a-folder"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        auto unsaved = PreferencesFile::open(plain.fileName() + "/preferences.json");
        PrefsStore::bind(unsaved.get());
        hc::waitFor(session().logout());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(!secrets->values.contains(kRefresh));
        QVERIFY(logged("Preferences write failed: "));
        // The working preferences are bound again for the rest of the run.
        PrefsStore::bind(prefs.get());
    }

    // Sign-out completes locally whatever the way to Core threw (here a clock that fails
    // once the client has moved to the mirror), and the next sign-out is not ignored.
    void signOutSurvivesAnyFailure() {
        storeSignedIn();
        // The default run is dropped; this test builds its own stack with a clock that can be made
        // to throw.
        run.reset();
        int clockFailures = 0;
        // While clockFailures is above zero, each clock read throws once and counts down; at zero
        // the real time is returned.
        auto brokenClock = [&clockFailures](ApiClient::Settings& settings) {
            settings.clock = [&clockFailures] {
                if (clockFailures > 0) {
                    --clockFailures;
                    throw std::runtime_error("clock broke");
                }
                return QDateTime::currentDateTime();
            };
        };
        ForcedLogoutReason reason;
        CoreClientStack core({standin.primary, standin.mirror},
                             standin.trustedConfiguration().caCertificates(), brokenClock);
        SessionController controller(*core.gateway, core.tokens, reason, durations);
        // With the primary refusing connections, the client has moved to the mirror when bootstrap
        // finishes.
        QCOMPARE(standin.adminCall("POST", "/ports/primary/refuse").status, 200);
        hc::waitFor(controller.bootstrapSession());
        QTRY_COMPARE(controller.userEmail(), standin.demoEmail);
        QTRY_VERIFY(secrets->values.contains(QString(SecureKeys::deviceId)));

        // Exactly one clock failure, spent on the sign-out request.
        clockFailures = 1;
        hc::waitFor(controller.logout());
        QCOMPARE(controller.phase(), SessionPhase::unauthenticated);
        QVERIFY(!secrets->values.contains(kRefresh));
        QVERIFY(logged("Sign-out request failed: clock broke"));

        // The clock works again here, and this second sign-out must also clear the tokens.
        hc::waitFor(controller.signIn(standin.demoEmail, standin.demoPassword));
        hc::waitFor(controller.logout());
        QCOMPARE(controller.phase(), SessionPhase::unauthenticated);
        QVERIFY(!secrets->values.contains(kRefresh));
    }

    // The session may be destroyed while its sign-in work waits; that work then touches
    // nothing of it (here: no device registration from a controller that is gone).
    void destroyedDuringSignInWork() {
        SessionController* controller = run->session.get();
        // Gone the moment the profile arrives, while the profile is being cached.
        connect(controller, &SessionController::stateChanged, controller, [this, controller] {
            if (!controller->userEmail().isEmpty()) run->session.reset();
        });
        hc::waitFor(controller->signIn(standin.demoEmail, standin.demoPassword));
        QTRY_VERIFY(!run->session);
        // Gives any leftover sign-in work time to try a registration.
        QTest::qWait(300);
        QCOMPARE(requestsTo("POST /me/devices"), 0);
        QVERIFY(!secrets->values.contains(QString(SecureKeys::deviceId)));
    }

    void doubleSignOutSendsOneRequest() {
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        standin.adminCall("POST", "/counters/reset");
        bool done = false;
        [](SessionController& s, bool& d) -> QCoro::Task<> {
            co_await s.logout();
            d = true;
        }(session(), done);
        // The first sign-out has already started; this one joins it instead of sending a second
        // request.
        hc::waitFor(session().logout());
        QTRY_VERIFY(done);
        QCOMPARE(requestsTo("POST /auth/logout"), 1);
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
    }

    // The hook runs first, while the account's tokens still work: they are still
    // stored, Core has not been told, and the phase has not changed. Only then is
    // anything cleared, and a refusal during the hook does not wait on the hook.
    void beforeSignOutSeesTheSignedInSession_data() {
        // Core refuses the hook's profile request in the "expired" and "blocked" rows, so the hook
        // sees an empty email there.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("coreAnswers");
        QTest::newRow("sign-out") << "sign-out" << true;
        QTest::newRow("forced sign-out") << "forced sign-out" << true;
        QTest::newRow("refresh refused") << "expired" << false;
        QTest::newRow("account blocked") << "blocked" << false;
    }
    void beforeSignOutSeesTheSignedInSession() {
        QFETCH(QString, how);
        QFETCH(bool, coreAnswers);
        storeSignedIn();
        const QString access = secrets->values.value(kAccess);
        if (how == "expired")
            standin.adminCall("POST", "/tokens/expire", {{"access", true}, {"refresh", true}});
        if (how == "blocked")
            standin.adminCall("POST", "/accounts", {{"email", standin.demoEmail}, {"status", "blocked"}});
        restart();
        HookView seen;
        // Reads the token, then asks Core for the profile, then reads the token again, recording
        // what it saw at each step.
        const auto hook = [this, &seen]() -> QCoro::Task<> {
            ++seen.calls;
            seen.access = (co_await run->core.tokens.accessToken()).value_or(QString());
            seen.phase = session().phase();
            const auto me = co_await hc::attempt(run->core.gateway->me());
            seen.email = me.value ? me.value->email : QString();
            seen.accessAfterCore = (co_await run->core.tokens.accessToken()).value_or(QString());
        };
        // The hook is set before bootstrap so that it also covers the sign-out that validation
        // forces.
        session().setBeforeSignOut(hook);
        hc::waitFor(session().bootstrapSessionGuarded());
        QCOMPARE(session().phase(), SessionPhase::authenticated);

        // The "expired" and "blocked" rows start no sign-out here; background validation ends the
        // session on its own.
        if (how == "sign-out") hc::waitFor(session().logout());
        if (how == "forced sign-out") hc::waitFor(session().forceLogout());
        QTRY_COMPARE(session().phase(), SessionPhase::unauthenticated);
        QCOMPARE(seen.calls, 1);
        QCOMPARE(seen.access, access);
        QCOMPARE(seen.accessAfterCore, access);
        QCOMPARE(seen.phase, SessionPhase::authenticated);
        QCOMPARE(seen.email, coreAnswers ? standin.demoEmail : QString());
        QVERIFY(!secrets->values.contains(kAccess));
        QVERIFY(!secrets->values.contains(kRefresh));
        QVERIFY(!logged("Work before sign-out did not finish"));
    }

    // Sign-out waits for the hook, but neither its failure nor a hook that never ends
    // keeps the user signed in.
    void signOutAfterTheHook_data() {
        QTest::addColumn<QString>("hook");
        QTest::addColumn<QString>("log");
        QTest::newRow("slow") << "slow"
                              << "";
        QTest::newRow("failing") << "failing"
                                 << "Work before sign-out failed: hook broke";
        QTest::newRow("never finishing") << "hanging"
                                         << "Work before sign-out did not finish: timed out after 200 ms";
    }
    void signOutAfterTheHook() {
        QFETCH(QString, hook);
        QFETCH(QString, log);
        storeSignedIn();
        // A 200 ms limit: the slow hook (50 ms) and the failing one (10 ms) end within it, the
        // hanging one does not.
        durations.beforeSignOut = 200ms;
        restart();
        // With Core refusing connections, the hook's timing is all this test measures.
        refuseCore();
        hc::waitFor(session().bootstrapSession());
        bool hookEnded = false;
        bool tokensAtTheEnd = false;
        QTimer late;
        const auto slow = [this, &hookEnded, &tokensAtTheEnd]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(50ms);
            // The refresh token is still stored when the slow hook ends, so clearing waits for the
            // hook.
            tokensAtTheEnd = secrets->values.contains(kRefresh);
            hookEnded = true;
        };
        const auto failing = []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(10ms);
            throw std::runtime_error("hook broke");
        };
        const auto hanging = [&late, &hookEnded]() -> QCoro::Task<> {
            // Waits for the next timeout of the timer, which is not started until after the
            // sign-out has returned.
            co_await hc::NextTimeout(late);
            hookEnded = true;
        };
        if (hook == "slow") session().setBeforeSignOut(slow);
        if (hook == "failing") session().setBeforeSignOut(failing);
        if (hook == "hanging") session().setBeforeSignOut(hanging);

        hc::waitFor(session().logout());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(!secrets->values.contains(kRefresh));
        QCOMPARE(hookEnded, hook == "slow");
        QCOMPARE(tokensAtTheEnd, hook == "slow");
        if (log.isEmpty())
            QVERIFY(!logged("Work before sign-out"));
        else
            QVERIFY2(logged(log), qPrintable(AppLogger::lines().join('\n')));
        // A hook no longer waited for runs on, its captures intact.
        late.start(0);
        // The hanging hook resumes after the sign-out has returned; the locals it refers to are
        // still alive.
        if (hook == "hanging") QTRY_VERIFY(hookEnded);
    }

    // Sign-outs that meet share one run: the hook runs once and every caller waits for
    // the end of it.
    void signOutsShareOneRun_data() {
        // coreTold is the number of sign-out requests Core receives. A forced sign-out does not
        // tell Core, and a sign-out that joins a forced one sends nothing either.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("coreTold");
        QTest::newRow("sign-out twice") << "sign-out"
                                        << "sign-out" << 1;
        QTest::newRow("forced during sign-out") << "sign-out"
                                                << "forced" << 1;
        QTest::newRow("sign-out during forced") << "forced"
                                                << "sign-out" << 0;
    }
    void signOutsShareOneRun() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        storeSignedIn();
        restart();
        hc::waitFor(session().bootstrapSession());
        // Waits until validation is done so that it does not overlap the sign-outs.
        QTRY_COMPARE(session().userEmail(), standin.demoEmail);
        standin.adminCall("POST", "/counters/reset");
        int calls = 0;
        const auto hook = [&calls]() -> QCoro::Task<> {
            ++calls;
            co_await QCoro::sleepFor(50ms);
        };
        session().setBeforeSignOut(hook);
        // Returns the started task; it has already run up to its first suspension.
        auto start = [this](const QString& how) {
            return how == "forced" ? session().forceLogout() : session().logout();
        };
        bool firstDone = false;
        // The first task is moved into a wrapper that awaits it and then marks it done.
        [](QCoro::Task<> task, bool& d) -> QCoro::Task<> {
            co_await std::move(task);
            d = true;
        }(start(first), firstDone);
        hc::waitFor(start(second));
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QTRY_VERIFY(firstDone);
        // The hook ran once although two sign-outs were started.
        QCOMPARE(calls, 1);
        QTEST(requestsTo("POST /auth/logout"), "coreTold");
    }

    // The session may be destroyed while the hook runs; the sign-out then clears nothing.
    void destroyedDuringTheHook() {
        storeSignedIn();
        restart();
        refuseCore();
        hc::waitFor(session().bootstrapSession());
        bool hookEnded = false;
        const auto hook = [&hookEnded]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(100ms);
            hookEnded = true;
        };
        session().setBeforeSignOut(hook);
        // The task is kept so that the sign-out can still be awaited after the session is gone.
        QCoro::Task<> signingOut = session().logout();
        run->session.reset();
        QTRY_VERIFY(hookEnded);
        // Completes without touching the destroyed session, so the tokens and the cached profile
        // stay.
        hc::waitFor(std::move(signingOut));
        QVERIFY(secrets->values.contains(kAccess));
        QVERIFY(secrets->values.contains(kRefresh));
        QVERIFY(PrefsStore::getString(kCachedUser));
    }

    // A sign-out while validation is under way is final: late answers change nothing.
    void signOutOvertakesValidation() {
        storeSignedIn();
        restart();
        // Every profile request is answered only after 400 ms, so validation is still waiting when
        // the sign-out happens.
        standin.adminCall("POST", "/ports/both/faults", {{"stall_ms", 400}, {"path", "/me"}, {"count", -1}});
        hc::waitFor(session().bootstrapSessionGuarded());
        hc::waitFor(session().logout());
        // Long enough for the delayed profile answer to arrive and be ignored.
        QTest::qWait(800);
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(!PrefsStore::getString(kCachedUser));
        standin.adminCall("DELETE", "/ports/both/faults");
    }

    // A keyring waiting on its unlock prompt must not cost the stored session.
    void stalledStoreFallsBackButKeepsSecrets() {
        secrets->values.insert(kAccess, "a");
        secrets->values.insert(kRefresh, "r");
        secrets->values.insert(QString(SecureKeys::deviceId), "dev_1");
        // The store never answers, and a 100 ms bootstrap limit makes bootstrap fall back to
        // signed out.
        secrets->stall = true;
        durations.bootstrap = 100ms;
        restart();
        hc::waitFor(session().bootstrapSessionGuarded());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(logged("bootstrapSession did not complete in time, falling back: timed out"));
        // The fallback removes nothing from the store.
        QCOMPARE(secrets->calls.filter("remove:").size(), 0);

        // The unlock arrives later: this run stays signed out, the next starts signed in.
        secrets->stall = false;
        secrets->release();
        QTest::qWait(50);
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QCOMPARE(secrets->values.value(QString(SecureKeys::deviceId)), QStringLiteral("dev_1"));
        // Refusing Core here means the next run's phase comes only from the stores.
        refuseCore();
        restart();
        hc::waitFor(session().bootstrapSessionGuarded());
        QCOMPARE(session().phase(), SessionPhase::authenticated);
    }

    void failingStoreReadSignsOutWithoutClearing() {
        secrets->values.insert(kAccess, "a");
        secrets->values.insert(kRefresh, "r");
        // Reads fail, and the session signs out for this run without removing the stored tokens.
        secrets->fail = true;
        hc::waitFor(session().bootstrapSessionGuarded());
        QCOMPARE(session().phase(), SessionPhase::unauthenticated);
        QVERIFY(logged("SecureStore read failed during bootstrap: store locked"));
        // Turned off again so that cleanup can release the store normally.
        secrets->fail = false;
        QVERIFY(secrets->values.contains(kRefresh));
    }

    // The graph fills the refresh slot when the session is first built and boots it
    // on the next turn of the event loop.
    void graphWiring() {
        refuseCore();
        // Builds the app's real services, except that Core refuses connections and the stores are
        // empty.
        ServiceGraph graph;
        registerServices(graph);
        ApiAuthBindings& bindings = graph.get<ApiAuthBindings>();
        // The refresh slot is empty until the session exists; building the session fills it.
        QVERIFY(!bindings.refreshTokens);
        SessionController& built = graph.get<SessionController>();
        QVERIFY(bindings.refreshTokens);
        // Still booting right after it is built, because bootstrap runs only on the next turn of
        // the event loop.
        QCOMPARE(built.phase(), SessionPhase::booting);
        QTRY_COMPARE(built.phase(), SessionPhase::unauthenticated);
        // The graph returns the same gateway every time it is asked.
        QCOMPARE(&graph.get<CoreGateway>(), &graph.get<CoreGateway>());
    }
};

QTEST_GUILESS_MAIN(TestSessionController)
#include "tst_session_controller.moc"
