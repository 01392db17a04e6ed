// ctest-label: unit
#include "core/i18n/app_strings.h"
#include "features/home/connected_clock.h"
#include "features/home/home_status.h"

#include <QTest>

using HomeStatusBlocks::Action;
using HomeStatusBlocks::Wall;

Q_DECLARE_METATYPE(ConnectionStatus)
Q_DECLARE_METATYPE(Wall)
Q_DECLARE_METATYPE(Action)

namespace {

// The account situations of the matrix.
enum class Account {
    // Only `canConnect` sets `subscriptionAllows`.
    canConnect,
    customLocation,
    guest,
    noSubscription,
    subscriptionLoading,
    subscriptionError
};

// Each account sets at most one flag. `noSubscription` sets none, so all flags false means no
// subscription. A subscription error is carried as its message text.
HomeStatusInput inputFor(ConnectionStatus status, Account account) {
    HomeStatusInput input;
    input.status = status;
    input.subscriptionAllows = account == Account::canConnect;
    input.customLocation = account == Account::customLocation;
    input.guest = account == Account::guest;
    input.subscriptionLoading = account == Account::subscriptionLoading;
    if (account == Account::subscriptionError)
        input.subscriptionError = QStringLiteral("No internet connection");
    return input;
}

} // namespace

Q_DECLARE_METATYPE(Account)

// What the status block says, which wall stands in its place, and whether the button and
// restart work, for every status under every account situation.
class TestHomeStatus : public QObject {
    Q_OBJECT

    const AppStrings& en = AppStrings::en;

private slots:
    // Crosses 7 statuses with 6 accounts, for 42 rows named "status, account".
    void matrix_data() {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<Account>("account");
        QTest::addColumn<Wall>("wall");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("restart");

        struct StatusRow {
            const char* name;
            ConnectionStatus status;
            QString title;
            QString subtitle;
            Action action;
            // `inProgress` keeps the button enabled even when the account cannot connect, so a
            // connection in progress can still be stopped.
            bool inProgress;
            bool restart;
        };
        const QList<StatusRow> statuses{
            {"idle", ConnectionStatus::idle, "Not connected", "Tap to connect", Action::none, false, false},
            {"requesting", ConnectionStatus::requestingProfile, "Connecting…", "", Action::none, true, false},
            {"connecting", ConnectionStatus::connecting, "Connecting…", "", Action::none, true, false},
            {"connected", ConnectionStatus::connected, "Connected", "Protected", Action::none, true, true},
            {"pending", ConnectionStatus::configPending, "Configuration is being prepared",
             "The server is setting up your VPN config — hang tight", Action::cancel, true, true},
            {"disconnecting", ConnectionStatus::disconnecting, "Disconnecting…", "", Action::none, true,
             false},
            {"error", ConnectionStatus::error, "Could not connect", "Try again", Action::tryAgain, false,
             true},
        };
        struct AccountRow {
            const char* name;
            Account account;
            bool canConnect;
            // Whenever an account cannot connect, its wall replaces the status block, except where
            // the rule below lets the status show.
            Wall wall;
            QString heading;
            Action wallAction;
        };
        const QList<AccountRow> accounts{
            {"can connect", Account::canConnect, true, Wall::none, "", Action::none},
            {"custom", Account::customLocation, true, Wall::none, "", Action::none},
            {"guest", Account::guest, false, Wall::addOwnLink, "Add your own VPN link", Action::add},
            {"no subscription", Account::noSubscription, false, Wall::subscriptionRequired,
             "Subscription required", Action::choosePlan},
            {"subscription loading", Account::subscriptionLoading, false, Wall::skeleton, "", Action::none},
            {"subscription error", Account::subscriptionError, false, Wall::subscriptionError,
             "No internet connection", Action::reloadSubscription},
        };
        for (const StatusRow& s : statuses) {
            for (const AccountRow& a : accounts) {
                // Connected and pending always show their status: they must stay stoppable.
                const bool walled = !a.canConnect && s.status != ConnectionStatus::connected &&
                                    s.status != ConnectionStatus::configPending;
                // For example, "error, guest" is walled. It gives the wall `addOwnLink`, the title
                // "Add your own VPN link", an empty subtitle, the action `add` and a disabled
                // button, while restart stays true. "connected, guest" is not walled: it shows
                // "Connected" and the button is enabled through `inProgress`.
                QTest::addRow("%s, %s", s.name, a.name)
                    << s.status << a.account << (walled ? a.wall : Wall::none)
                    << (walled ? a.heading : s.title) << (walled ? QString() : s.subtitle)
                    << (walled ? a.wallAction : s.action) << (a.canConnect || s.inProgress) << s.restart;
            }
        }
    }
    void matrix() {
        QFETCH(ConnectionStatus, status);
        QFETCH(Account, account);
        QFETCH(Wall, wall);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(Action, action);
        QFETCH(bool, button);
        QFETCH(bool, restart);
        // Computes with the English strings, which the expected texts are written in.
        const HomeStatusBlock block = HomeStatusBlock::compute(inputFor(status, account), en);
        QCOMPARE(block.wall, wall);
        QCOMPARE(block.title, title);
        QCOMPARE(block.subtitle, subtitle);
        QCOMPARE(block.action, action);
        QCOMPARE(block.buttonEnabled, button);
        QCOMPARE(block.restartEnabled, restart);
    }

    // A connection error replaces the error row's "Try again". A connected time replaces
    // "Protected".
    void errorAndClockSubtitles() {
        HomeStatusInput input = inputFor(ConnectionStatus::error, Account::canConnect);
        input.connectionError = QStringLiteral("No internet connection");
        QCOMPARE(HomeStatusBlock::compute(input, en).subtitle, QStringLiteral("No internet connection"));
        input = inputFor(ConnectionStatus::connected, Account::canConnect);
        input.connectedTime = QStringLiteral("01:02:05");
        QCOMPARE(HomeStatusBlock::compute(input, en).subtitle, QStringLiteral("01:02:05"));
    }

    // 3725 s is 1 h 2 min 5 s, giving "01:02:05". Hours are not limited to two digits, so 360000 s
    // gives "100:00:00". A negative count shows as zero.
    void clockFormat_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("59 s") << qint64(59) << "00:00:59";
        QTest::newRow("3725 s") << qint64(3725) << "01:02:05";
        QTest::newRow("99 h") << qint64(359999) << "99:59:59";
        QTest::newRow("100 h") << qint64(360000) << "100:00:00";
        QTest::newRow("negative") << qint64(-5) << "00:00:00";
    }
    void clockFormat() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(HomeStatusBlock::formatConnectedTime(seconds), text);
    }

    // The clock counts monotonic time from when it learned the start: the wall clock
    // moving afterwards changes nothing, and a start in the future counts as now.
    void clockIsMonotonic() {
        // A fixed wall time keeps the results independent of the real clock.
        const QDateTime wall = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        ConnectedClock clock;
        // The start is 3725 s before the wall time, learned at monotonic 10000 ms. One more second
        // of monotonic time, at 11000 ms, adds one second.
        clock.setStart(wall.addSecs(-3725), wall, 10'000);
        QCOMPARE(clock.elapsedSeconds(10'000), qint64(3725));
        QCOMPARE(clock.elapsedSeconds(11'000), qint64(3726));
        // Same start again, the wall clock now an hour back: still counting on.
        clock.setStart(wall.addSecs(-3725), wall.addSecs(-3600), 12'000);
        QCOMPARE(clock.elapsedSeconds(12'000), qint64(3727));

        ConnectedClock ahead;
        // A start 30 s ahead of the wall time counts from 5000 ms. An earlier reading (4000 ms)
        // also gives zero, and 7500 ms gives 2 because the 2.5 s are cut to whole seconds.
        ahead.setStart(wall.addSecs(30), wall, 5'000);
        QCOMPARE(ahead.elapsedSeconds(5'000), qint64(0));
        QCOMPARE(ahead.elapsedSeconds(4'000), qint64(0));
        QCOMPARE(ahead.elapsedSeconds(7'500), qint64(2));
    }
};

// Generates `main`, which runs the matrix, the subtitles and the clock tests.
QTEST_MAIN(TestHomeStatus)
#include "tst_home_status.moc"
