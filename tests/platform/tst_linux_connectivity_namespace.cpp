// ctest-label: integration
#include "../support/test_network.h"
#include "core/async/wait_for.h"
#include "platform/linux_connectivity_source.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using test_network::ip;

#include <algorithm>

using K = ConnectionKind;
using Kinds = QList<ConnectionKind>;

namespace {

Kinds sorted(Kinds kinds) {
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

} // namespace

// The real source inside a network namespace of the test's own, with one veth pair
// named like an Ethernet and a mobile link.
class TestLinuxConnectivityNamespace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why =
                test_network::enterWithVethPair(QStringLiteral("eth7"), QStringLiteral("wwan7"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void kindsFollowLinksAndAddresses() {
        LinuxConnectivitySource source(std::chrono::milliseconds(30));
        QVERIFY(source.followsEvents());
        QSignalSpy changed(&source, &LinuxConnectivitySource::kindsChanged);
        const auto last = [&changed] { return sorted(changed.last().first().value<Kinds>()); };
        QCOMPARE(hc::waitFor(source.currentKinds()), Kinds{});

        // Up, but with link-local addresses at most: still nothing.
        QCOMPARE(ip({"link", "set", "eth7", "up"}), QString());
        QCOMPARE(ip({"link", "set", "wwan7", "up"}), QString());
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hc::waitFor(source.currentKinds()), Kinds{});

        QCOMPARE(ip({"addr", "add", "10.77.0.1/24", "dev", "eth7"}), QString());
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(last(), Kinds{K::ethernet});

        QCOMPARE(ip({"addr", "add", "10.77.0.2/24", "dev", "wwan7"}), QString());
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(last(), sorted({K::ethernet, K::mobile}));

        // Down on one end also takes the carrier from the other.
        QCOMPARE(ip({"link", "set", "wwan7", "down"}), QString());
        QTRY_COMPARE(changed.count(), 3);
        QCOMPARE(last(), Kinds{});

        QCOMPARE(ip({"link", "set", "wwan7", "up"}), QString());
        QTRY_COMPARE(changed.count(), 4);
        QCOMPARE(last(), sorted({K::ethernet, K::mobile}));

        // An address change that leaves the kinds as they were is not delivered.
        QCOMPARE(ip({"addr", "add", "10.78.0.1/24", "dev", "eth7"}), QString());
        QTest::qWait(300);
        QCOMPARE(changed.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestLinuxConnectivityNamespace)
#include "tst_linux_connectivity_namespace.moc"
