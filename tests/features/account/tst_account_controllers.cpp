// ctest-label: integration
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../tools/core_standin_fixture.h"
#include "app/service_registry.h"
#include "core/async/wait_for.h"
#include "core/container/service_graph.h"
#include "core/i18n/app_strings.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "features/account/account_controller.h"
#include "features/account/devices_controller.h"
#include "features/account/email_verify_sheet_controller.h"
#include "services/session/session_controller.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using standin_test::CoreStandin;

namespace {

// Expected texts come from the English string table instead of being written out, so every
// comparison holds only while the controllers under test produce English strings.
const AppStrings& en() {
    return AppStrings::of(AppLanguage::en);
}

} // namespace

// The account's controllers on the client's own services against the Core stand-in:
// what the account screen reads, the confirmation sheet through Core's answers, and
// removals of devices, each with its own spinner and one request.
class TestAccountControllers : public QObject {
    Q_OBJECT

    CoreStandin standin;
    // Holds each test's preferences file; a new file is created in it for every test.
    QTemporaryDir dir;
    // PrefsStore is bound to this raw pointer in init, so the file must stay alive until cleanup
    // unbinds it or the next init replaces it.
    std::unique_ptr<PreferencesFile> prefs;
    // State shared with every FakeSecretBackend made in init; the tests read it to see what the
    // client stored, such as the device id after sign-in.
    FakeSecretBackend::Shared secrets;
    // Keeps the platform swapped out in initTestCase so cleanupTestCase can put it back.
    std::unique_ptr<Platform> realPlatform;
    // Rebuilt for each test, so no service or cached answer carries over from one test to the
    // next.
    std::unique_ptr<ServiceGraph> graph;

    // These lookups are valid only between init and cleanup, while graph is set.
    SessionController& session() { return graph->get<SessionController>(); }
    AccountController& account() { return graph->get<AccountController>(); }
    EmailVerifySheetController& sheet() { return graph->get<EmailVerifySheetController>(); }
    DevicesController& devices() { return graph->get<DevicesController>(); }

    // The QTRY_VERIFY and QCOMPARE failures return from this helper only, so a caller goes on
    // after a failed sign-in and fails on its own later checks. Sign-in starts only once the
    // session has left its booting phase.
    void signIn(const QString& email, const QString& password) {
        QTRY_VERIFY(session().phase() != SessionPhase::booting);
        hc::waitFor(session().signIn(email, password));
        QCOMPARE(session().phase(), SessionPhase::authenticated);
    }
    // Requests whose method and path start with `prefix`.
    int requests(const QString& prefix) {
        const QJsonObject paths = standin.counters()["primary"].toObject()["paths"].toObject();
        int count = 0;
        // Sums every key that starts with the prefix, so a prefix ending in the devices path
        // counts the DELETEs of all device ids together: two ids deleted once each give 2.
        for (auto it = paths.begin(); it != paths.end(); ++it)
            count += it.key().startsWith(prefix) ? it.value().toInt() : 0;
        return count;
    }

private slots:
    void initTestCase() {
        QVERIFY(standin.start());
        qputenv("HALCYRENE_CORE_URLS", standin.primary.toString().toUtf8());
        qputenv("HALCYRENE_CORE_CA", standin.certPath().toUtf8());
        realPlatform = Platform::setInstance(std::make_unique<FakePlatform>());
    }
    // Puts the original platform back once all tests have run.
    void cleanupTestCase() { Platform::setInstance(std::move(realPlatform)); }

    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        QCOMPARE(standin.adminCall("POST", "/reset").status, 200);
        secrets.values.clear();
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        prefs = PreferencesFile::open(
            dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + ".json"));
        PrefsStore::bind(prefs.get());
        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
    }
    // The graph goes first, so no service outlives the preferences binding it was built on.
    void cleanup() {
        graph.reset();
        PrefsStore::bind(nullptr);
    }

    // Creates an account with an unconfirmed address, signs in and checks the flags the account
    // screen shows, then confirms the address through the sheet.
    void theAccountScreenFollowsTheProfile() {
        QVERIFY(standin
                    .adminCall("POST", "/accounts",
                               {{"email", "open@halcyrene.test"},
                                {"password", "a long enough password"},
                                {"email_verified", false}})
                    .status < 300);
        signIn("open@halcyrene.test", "a long enough password");
        account().open();
        // open() only starts loading the profile; the flags below are read once verificationKnown
        // turns true.
        QTRY_VERIFY(account().verificationKnown());
        QCOMPARE(account().email(), QString("open@halcyrene.test"));
        QVERIFY(!account().emailVerified());
        // An unconfirmed address can be confirmed from the account screen.
        QVERIFY(account().canConfirmEmail());
        QVERIFY(!account().subscriptionActive());

        // The sheet asks for a code as it opens; a confirmed code refreshes the profile.
        QSignalSpy confirmed(&sheet(), &EmailVerifySheetController::confirmed);
        // Opening the sheet sends a code at once; no separate send call is made.
        sheet().open(account().email());
        QTRY_VERIFY(sheet().sent());
        // A fresh send starts a 60-second countdown.
        QCOMPARE(sheet().secondsLeft(), 60);
        const QString code = standin.adminCall("GET", "/verification-code?email=open@halcyrene.test")
                                 .json()["code"]
                                 .toString();
        // Setting the whole code is enough to confirm it; the spy sees one confirmed signal with
        // no other call.
        sheet().setCode(code);
        QTRY_COMPARE(confirmed.size(), 1);
        // The account screen sees the confirmation only after its profile is loaded again, so the
        // flag is polled.
        QTRY_VERIFY(account().emailVerified());
        QVERIFY(!account().canConfirmEmail());
        // Closes the sheet so nothing from it runs into the next test.
        sheet().close();
    }

    // An empty sendFault means Core answers the send normally. Otherwise the row's status and
    // error code become Core's answer to the send-code request.
    void theSheetThroughCoreAnswers_data() {
        QTest::addColumn<QJsonObject>("sendFault");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("error");
        // The "too soon" row expects the same outcome as a normal send: sent, with no error line.
        QTest::newRow("sent") << QJsonObject{} << true << QString();
        // A code went out a moment ago: the field is of use at once, with the wait.
        QTest::newRow("too soon") << QJsonObject{{"status", 429}, {"code", "resend_too_soon"}} << true
                                  << QString();
        // A failed delivery leaves the sheet unsent, with Core's e-mail error shown in English.
        QTest::newRow("delivery failed") << QJsonObject{{"status", 500}, {"code", "email_send_failed"}}
                                         << false << en().errorEmailSendFailed.toString();
    }
    void theSheetThroughCoreAnswers() {
        QFETCH(QJsonObject, sendFault);
        QFETCH(bool, sent);
        QVERIFY(standin
                    .adminCall("POST", "/accounts",
                               {{"email", "sheet@halcyrene.test"},
                                {"password", "a long enough password"},
                                {"email_verified", false}})
                    .status < 300);
        signIn("sheet@halcyrene.test", "a long enough password");
        // The path is added here, so the rows need not repeat it.
        if (!sendFault.isEmpty()) {
            sendFault.insert("path", "/me/email/send-code");
            standin.adminCall("POST", "/ports/both/faults", sendFault);
        }
        sheet().open("sheet@halcyrene.test");
        // The sheet stops being busy once Core has answered the send.
        QTRY_VERIFY(!sheet().busy());
        QCOMPARE(sheet().sent(), sent);
        QTEST(sheet().errorText(), "error");
        // The countdown runs exactly when the sheet counts the code as sent; the "too soon" row
        // has a countdown too.
        QCOMPARE(sheet().secondsLeft() > 0, sent);
        // With no code sent there is nothing to confirm, so the failure row ends here.
        if (!sent) return;
        // A wrong code: the line says so and the field is emptied.
        sheet().setCode("000001");
        QTRY_VERIFY(!sheet().busy());
        QVERIFY(!sheet().errorText().isEmpty());
        QCOMPARE(sheet().code(), QString());
        sheet().close();
    }

    // The demo account is created with two extra devices. This computer's own device appears only
    // after sign-in.
    void removingDevices() {
        QVERIFY(standin
                    .adminCall(
                        "POST", "/accounts",
                        {{"email", standin.demoEmail},
                         {"devices", QJsonArray{QJsonObject{{"name", "Phone"}, {"platform", "ios"}},
                                                QJsonObject{{"name", "Tablet"}, {"platform", "android"}}}}})
                    .status < 300);
        // Signing in as the demo account is what makes this computer register as a device.
        signIn(standin.demoEmail, standin.demoPassword);
        // This computer registers itself after the sign-in.
        QTRY_VERIFY(secrets.values.contains("device_id"));
        devices().open();
        // Demo laptop, the two added, and this one once it has registered.
        QTRY_COMPARE(devices().devices().size(), 4);
        QStringList others;
        // Collects the ids of every device except this computer: the demo laptop and the two
        // added.
        for (const QVariant& device : devices().devices()) {
            if (!device.toMap()["current"].toBool()) others << device.toMap()["id"].toString();
        }
        QCOMPARE(others.size(), 3);

        // Two removals at once, each its own; a second tap on one sends nothing.
        standin.adminCall("POST", "/ports/both/faults",
                          {{"stall_ms", 300}, {"path", "/me/devices/{}"}, {"count", 2}});
        devices().remove(others[0]);
        devices().remove(others[1]);
        // A second tap on an id that is already being removed adds no entry and sends no request;
        // the checks below see 2 both times.
        devices().remove(others[0]);
        QCOMPARE(devices().removing().size(), 2);
        QVERIFY(devices().isRemoving(others[0]) && devices().isRemoving(others[1]));
        // Both entries leave removing() once their answers arrive.
        QTRY_VERIFY(devices().removing().isEmpty());
        // Exactly two DELETEs reached the primary port, one per distinct id.
        QCOMPARE(requests("DELETE /me/devices/"), 2);
        // The list is reloaded to this computer and others[2].
        QTRY_COMPARE(devices().devices().size(), 2);

        // A failed removal leaves the list and says why.
        QSignalSpy notices(&devices(), &DevicesController::notice);
        // Device requests now answer 503, so the removal of others[2] fails.
        standin.adminCall("POST", "/ports/both/faults",
                          {{"status", 503}, {"path", "/me/devices/{}"}, {"count", 10}});
        devices().remove(others[2]);
        QTRY_COMPARE(notices.size(), 1);
        // The notice carries the English service-unavailable text.
        QCOMPARE(notices.at(0).at(0).toString(), en().errorServiceUnavailable.toString());
        // The failure is also logged with this prefix.
        QVERIFY(AppLogger::lines().join('\n').contains("Device revoke failed: "));
        // A failed removal still clears its removing entry, so its spinner stops.
        QVERIFY(devices().removing().isEmpty());
        // The list is left as it was before the failed removal.
        QCOMPARE(devices().devices().size(), 2);
    }
};

// Runs with a full application object, unlike the GUI-less unit tests.
QTEST_MAIN(TestAccountControllers)
#include "tst_account_controllers.moc"
