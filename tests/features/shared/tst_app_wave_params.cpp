// ctest-label: unit
#include "../../services/connection/connection_fakes.h"
#include "core/async/wait_for.h"
#include "core/i18n/language_controller.h"
#include "core/theme/personalization_controller.h"
#include "features/shared/app_wave_params.h"
#include "services/connection/connection_controller.h"
#include "services/connection/connection_manager.h"

#include <QTest>

#include <optional>

// Lets std::optional<int> be used as a QTest data column, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(std::optional<int>)

// The waves follow the tunnel's measured latency once connected, and the location's own
// figure until the first measurement.
class TestAppWaveParams : public QObject {
    Q_OBJECT

private slots:
    void connectedSpeedFollowsTheLatency_data() {
        QTest::addColumn<std::optional<int>>("locationPing");
        QTest::addColumn<std::optional<int>>("tunnelLatency");
        QTest::addColumn<double>("speed");
        // Rows: no figure gives 1.4, a location ping of 150 alone gives 1.1, and a tunnel latency
        // of 0 overrides that ping of 150 and gives 2.0.
        QTest::newRow("no figure at all") << std::optional<int>() << std::optional<int>() << 1.4;
        QTest::newRow("the location's figure") << std::optional<int>(150) << std::optional<int>() << 1.1;
        QTest::newRow("the tunnel's figure wins") << std::optional<int>(150) << std::optional<int>(0) << 2.0;
    }
    void connectedSpeedFollowsTheLatency() {
        QFETCH(std::optional<int>, locationPing);
        QFETCH(std::optional<int>, tunnelLatency);
        connection_test::FakeAdapter adapter;
        connection_test::FakeCore core;
        ConnectionManager::Services services = core.services();
        // No saved location, saving ignored and a profile write that ends at once, so connecting
        // needs nothing beyond the fakes.
        services.readLastLocationId = [] { return std::nullopt; };
        services.storeLastLocationId = [](QString) {};
        services.writeProfile = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        ConnectionManager manager(adapter, std::move(services));
        LanguageController language(AppLanguage::en);
        ConnectionController::Settings settings;
        settings.subscriptionActive = [] { return true; };
        // Each row's tunnel latency is what the controller's measurement returns.
        settings.latency = [tunnelLatency]() -> QCoro::Task<std::optional<int>> { co_return tunnelLatency; };
        ConnectionController connection(manager, adapter, language, std::move(settings));
        PersonalizationController personalization{PersonalizationState{}};
        AppWaveParams waves(connection, personalization);

        LocationItem location = connection_test::coreLocation("node");
        location.region = "NL";
        location.pingMs = locationPing;
        hc::waitFor(manager.selectLocation(location, true));
        hc::waitFor(manager.connect(true));
        QCOMPARE(connection.status(), ConnectionStatus::connected);
        // Waits until the controller has taken up the measurement, -1 when there is none, before
        // the speed is read.
        QTRY_COMPARE(connection.latencyMs(), tunnelLatency.value_or(-1));
        // Compared with the row's speed column.
        QTEST(waves.speed(), "speed");
    }
};

QTEST_MAIN(TestAppWaveParams)
#include "tst_app_wave_params.moc"
