// ctest-label: unit
#include "../../support/detached_connection.h"
#include "core/theme/personalization_controller.h"
#include "features/shared/app_wave_params.h"

#include <QTest>

#include <optional>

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
        QTest::newRow("no figure at all") << std::optional<int>() << std::optional<int>() << 1.4;
        QTest::newRow("the location's figure") << std::optional<int>(150) << std::optional<int>() << 1.1;
        QTest::newRow("the tunnel's figure wins") << std::optional<int>(150) << std::optional<int>(0) << 2.0;
    }
    void connectedSpeedFollowsTheLatency() {
        QFETCH(std::optional<int>, locationPing);
        QFETCH(std::optional<int>, tunnelLatency);
        DetachedConnection connection;
        PersonalizationController personalization{PersonalizationState{}};
        AppWaveParams waves(connection, personalization);

        HomeConnectionState state;
        state.status = ConnectionStatus::connected;
        state.location.id = "node";
        state.location.region = "NL";
        state.location.pingMs = locationPing;
        state.latencyMs = tunnelLatency;
        connection.setState(state);
        QTEST(waves.speed(), "speed");
    }
};

QTEST_MAIN(TestAppWaveParams)
#include "tst_app_wave_params.moc"
