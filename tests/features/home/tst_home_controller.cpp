// ctest-label: integration
#include "../../services/data/data_values_fixture.h"
#include "../../support/detached_connection.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "features/home/home_controller.h"
#include "services/servers/custom_server_controller.h"

#include <QSignalSpy>

namespace {

class RecordingNavigator : public Navigator {
public:
    QStringList pushed;
    QString location() const override { return QStringLiteral("/home"); }
    bool canPop() const override { return false; }
    void pop() override {}
    void go(const QString&, const QVariant&) override {}
    void push(const QString& location, const QVariant&) override { pushed << location; }
};

QString vless(const QString& host, const QString& remark) {
    return QStringLiteral("vless://3f1c2a9e-5b7d-4c8e-9a1f-2b3c4d5e6f70@") + host +
           QStringLiteral(":443?type=tcp#") + QString::fromLatin1(QUrl::toPercentEncoding(remark));
}

} // namespace

Q_DECLARE_METATYPE(ConnectionStatus)

// The home screen's controller over the cached values against the Core stand-in, the
// user's own servers and the detached connection: removing a group moves the selection
// off it, and a refresh tells how it went only once the list is in.
class TestHomeController : public QObject {
    Q_OBJECT

    DataTestBench bench;
    std::unique_ptr<CustomServerController> servers;
    std::unique_ptr<DetachedConnection> connection;
    std::unique_ptr<LanguageController> language;
    RecordingNavigator navigator;
    std::unique_ptr<HomeController> home;

    DataRun& run() { return *bench.run; }

    void build() {
        servers = std::make_unique<CustomServerController>(*run().core.gateway);
        hc::waitFor(servers->build());
        connection = std::make_unique<DetachedConnection>();
        language = std::make_unique<LanguageController>(AppLanguage::en);
        const HomeController::Inputs inputs{*connection,   run().subscription, run().locations, *servers,
                                            run().session, *language,          navigator};
        home = std::make_unique<HomeController>(inputs);
    }

    QString addGroup(const QString& host, const QString& remark) {
        const ImportReport report = hc::waitFor(servers->add(vless(host, remark)));
        [&] { QVERIFY2(!report.code, qPrintable(report.code.value_or(QString()))); }();
        return report.groupId;
    }

    const CustomSubscriptionGroup* group(const QString& id) {
        for (const CustomSubscriptionGroup& g : servers->groups()) {
            if (g.id == id) return &g;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(bench.start()); }
    void cleanupTestCase() { bench.stop(); }
    void init() { bench.prepare(); }
    void cleanup() {
        home.reset();
        connection.reset();
        servers.reset();
        language.reset();
        bench.finish();
    }

    // The group holding the selection goes: the first own server left is selected (and
    // stored), else the auto entry; a connection through it is stopped first. Removing
    // another group changes nothing.
    void groupRemovalMovesTheSelection_data() {
        QTest::addColumn<bool>("removeSelected");
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<bool>("othersLeft");
        QTest::addColumn<QString>("selected"); // "first", "second", "auto"
        QTest::addColumn<ConnectionStatus>("after");
        QTest::newRow("selected, idle")
            << true << ConnectionStatus::idle << true << "second" << ConnectionStatus::idle;
        QTest::newRow("selected, connected")
            << true << ConnectionStatus::connected << true << "second" << ConnectionStatus::idle;
        QTest::newRow("selected, last group")
            << true << ConnectionStatus::idle << false << "auto" << ConnectionStatus::idle;
        QTest::newRow("another group, connected")
            << false << ConnectionStatus::connected << true << "first" << ConnectionStatus::connected;
    }
    void groupRemovalMovesTheSelection() {
        QFETCH(bool, removeSelected);
        QFETCH(ConnectionStatus, status);
        QFETCH(bool, othersLeft);
        QFETCH(QString, selected);
        QFETCH(ConnectionStatus, after);
        build();
        const QString first = addGroup("first.example", "Türkiye, Istanbul");
        const QString second = othersLeft ? addGroup("second.example", "Netherlands, Amsterdam") : QString();
        const LocationItem firstServer = group(first)->servers.first();
        const QString secondServer = othersLeft ? group(second)->servers.first().id : QString();
        connection->selectLocation(firstServer, false);
        HomeConnectionState state = connection->state();
        state.status = status;
        connection->setState(state);

        hc::waitFor(home->removeCustomGroup(removeSelected ? first : second));
        const QString expected = selected == "first"    ? firstServer.id
                                 : selected == "second" ? secondServer
                                                        : QStringLiteral("auto");
        QCOMPARE(connection->state().location.id, expected);
        QCOMPARE(connection->state().status, after);
        QVERIFY(!group(removeSelected ? first : second));
    }

    // The notice comes when the fresh list is in, not when the refresh starts; a failure
    // says why.
    void refreshNotice_data() {
        QTest::addColumn<bool>("coreUp");
        QTest::addColumn<QString>("notice");
        QTest::newRow("fetched") << true << "Server list updated";
        QTest::newRow("Core away, nothing saved")
            << false << "HALCYRENE temporarily unavailable.\nCheck your connection and try again.";
    }
    void refreshNotice() {
        QFETCH(bool, coreUp);
        QFETCH(QString, notice);
        bench.signIn();
        build();
        DataTestBench::settle(run().locations);
        QSignalSpy notices(home.get(), &HomeController::notice);
        if (!coreUp) {
            // Nothing saved to fall back on, so the list fails with the subscription.
            hc::waitFor(PrefsStore::set(PrefKeys::cacheLocations, std::nullopt));
            hc::waitFor(PrefsStore::set(PrefKeys::cacheSubscription, std::nullopt));
            bench.refuseCore();
        }
        home->refresh();
        QCOMPARE(notices.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        QCOMPARE(notices.first().first().toString(), notice);
        if (!coreUp) bench.resumeCore();
    }
};

QTEST_MAIN(TestHomeController)
#include "tst_home_controller.moc"
