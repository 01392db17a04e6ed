// ctest-label: integration
#include "../../support/core_client_stack.h"
#include "../../support/fake_platform.h"
#include "../../support/fake_secret_backend.h"
#include "../../support/scripted_http_server.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"
#include "services/session/device_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

// Registration on demand: what the device is called, what is stored, and that a
// failed registration never fails sign-in work.
class TestDeviceService : public QObject {
    Q_OBJECT

    ScriptedHttpServer core;
    // Replaced in init, so every test starts with an empty secret store.
    std::unique_ptr<FakeSecretBackend::Shared> secrets;
    std::unique_ptr<CoreClientStack> stack;
    // These point into objects owned by stack and by Platform, and are set again in init.
    CoreGateway* gateway = nullptr;
    FakePlatform* platform = nullptr;
    // Holds the platform that was installed before, which cleanupTestCase puts back.
    std::unique_ptr<Platform> realPlatform;

    // Finds the first registration among the recorded requests; bodies is indexed in step with
    // requests. Returns an empty object when no registration was sent, so lookups then give empty
    // strings.
    QJsonObject registrationBody() const {
        const qsizetype index = core.requests.indexOf("POST /me/devices");
        return index < 0 ? QJsonObject() : QJsonDocument::fromJson(core.bodies.at(index)).object();
    }

private slots:
    void initTestCase() {
        AppLogger::setConsoleSink([](const QString&) {});
        QVERIFY(core.listen());
        // The raw pointer is taken before ownership moves into Platform, so tests can change the
        // installed fake.
        auto fake = std::make_unique<FakePlatform>();
        platform = fake.get();
        realPlatform = Platform::setInstance(std::move(fake));
    }
    void cleanupTestCase() { Platform::setInstance(std::move(realPlatform)); }

    // Every test starts from the default 201 answer with id dev_new and public id pub_new. Tests
    // that need another answer override it.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
        core.clear();
        core.answer(
            "POST /me/devices", 201,
            "{\"id\":\"dev_new\",\"device_public_id\":\"pub_new\",\"name\":\"x\",\"platform\":\"linux\"}");
        *platform = FakePlatform();
        platform->hostName = QStringLiteral("WORKSTATION-7");
        secrets = std::make_unique<FakeSecretBackend::Shared>();
        SecureStore::init(std::make_unique<FakeSecretBackend>(secrets.get()));
        // A new client stack on the scripted server for each test, bound to the new secret store.
        stack = std::make_unique<CoreClientStack>(QList<QUrl>{core.baseUrl()});
        gateway = stack->gateway.get();
    }

    void registersUnderTheComputersName() {
        DeviceService devices(*gateway);
        // deviceId() registers on demand when no id is stored.
        QCOMPARE(hc::waitFor(devices.deviceId()), QStringLiteral("dev_new"));
        QCOMPARE(registrationBody().value("name").toString(), QStringLiteral("WORKSTATION-7"));
        QCOMPARE(registrationBody().value("platform").toString(), QStringLiteral("linux"));
        // Both the id and the public id from the answer are stored.
        QCOMPARE(secrets->values.value(QString(SecureKeys::deviceId)), QStringLiteral("dev_new"));
        QCOMPARE(secrets->values.value(QString(SecureKeys::devicePublicId)), QStringLiteral("pub_new"));
    }

    void storedIdIsUsed_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("registers");
        // An empty stored string is inserted like any other value, but is expected to cause a
        // registration as if nothing were stored.
        QTest::newRow("none stored") << std::optional<QString>() << true;
        QTest::newRow("empty counts as none") << std::optional<QString>(QString()) << true;
        QTest::newRow("stored id") << std::optional<QString>("dev_old") << false;
    }
    void storedIdIsUsed() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, registers);
        // Only rows with a value write to the backend, so the "none stored" row leaves the key
        // absent.
        if (stored) secrets->values.insert(QString(SecureKeys::deviceId), *stored);
        DeviceService devices(*gateway);
        hc::waitFor(devices.ensureRegistered());
        QCOMPARE(core.requests.contains("POST /me/devices"), registers);
        QCOMPARE(hc::waitFor(devices.deviceId()), registers ? QStringLiteral("dev_new") : *stored);
        // The single request after both ensureRegistered and deviceId shows deviceId reused the id
        // it had just registered.
        QCOMPARE(core.requests.count("POST /me/devices"), registers ? 1 : 0);
    }

    // A slow or failing device query still registers, under the fallback name.
    void deviceQueryFallback_data() {
        // delayMs and fails drive the fake's device-info query. With the 100 ms limit given below,
        // 10 ms answers in time and 400 ms does not, just like a failing query.
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("name");
        QTest::newRow("answers in time") << 10 << false << "WORKSTATION-7";
        QTest::newRow("too slow") << 400 << false << "HALCYRENE device";
        QTest::newRow("fails") << 0 << true << "HALCYRENE device";
    }
    void deviceQueryFallback() {
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        platform->deviceInfoDelay = std::chrono::milliseconds(delayMs);
        platform->deviceInfoFails = fails;
        // The second argument is the time allowed for the device query.
        DeviceService devices(*gateway, 100ms);
        hc::waitFor(devices.deviceId());
        // QTEST compares against the row's "name" column.
        QTEST(registrationBody().value("name").toString(), "name");
        QCOMPARE(registrationBody().value("platform").toString(), QStringLiteral("linux"));
    }

    // Each status or answer maps to an error kind. A 201 that lacks an id is treated like a server
    // error.
    void failedRegistration_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<AppErrorKind>("kind");
        QTest::newRow("server error") << 500 << QByteArray("{}") << AppErrorKind::unavailable;
        QTest::newRow("device limit")
            << 403 << QByteArray("{\"code\":\"device_limit_reached\"}") << AppErrorKind::deviceLimitReached;
        QTest::newRow("answer without an id")
            << 201 << QByteArray("{\"device_public_id\":\"pub_new\",\"name\":\"x\"}")
            << AppErrorKind::unavailable;
    }
    void failedRegistration() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        // Replaces the default answer for this test only; init restores it.
        core.answer("POST /me/devices", status, answer);
        DeviceService devices(*gateway);
        // ensureRegistered swallows the failure: it returns normally, logs, and stores neither id.
        hc::waitFor(devices.ensureRegistered());
        QVERIFY(AppLogger::lines().join('\n').contains("Device registration skipped"));
        QVERIFY(!secrets->values.contains(QString(SecureKeys::deviceId)));
        QVERIFY(!secrets->values.contains(QString(SecureKeys::devicePublicId)));

        // A connect needs the id: there the failure is reported.
        try {
            // deviceId tries again and throws the failure's kind, because a connect cannot go
            // ahead without an id.
            const QString id = hc::waitFor(devices.deviceId());
            QFAIL(qPrintable("registration failed but gave the id \"" + id + "\""));
        } catch (const AppException& e) {
            QTEST(e.kind(), "kind");
        }
    }
};

QTEST_GUILESS_MAIN(TestDeviceService)
#include "tst_device_service.moc"
