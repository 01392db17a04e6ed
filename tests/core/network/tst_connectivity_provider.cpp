#include "core/network/connectivity_provider.h"
#include "core/network/connectivity_type.h"
#include "fake_connectivity_source.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using K = ConnectionKind;
using Kinds = QList<ConnectionKind>;

class TestConnectivityProvider : public QObject {
    Q_OBJECT
private slots:
    void isOfflineTable_data() {
        QTest::addColumn<Kinds>("kinds");
        QTest::addColumn<bool>("offline");
        QTest::newRow("empty") << Kinds{} << true;
        QTest::newRow("none") << Kinds{K::none} << true;
        QTest::newRow("none twice") << Kinds{K::none, K::none} << true;
        QTest::newRow("wifi") << Kinds{K::wifi} << false;
        QTest::newRow("none and ethernet") << Kinds{K::none, K::ethernet} << false;
        QTest::newRow("vpn only") << Kinds{K::vpn} << false;
        QTest::newRow("other only") << Kinds{K::other} << false;
    }
    void isOfflineTable() {
        QFETCH(Kinds, kinds);
        QFETCH(bool, offline);
        QCOMPARE(isOffline(kinds), offline);
    }

    void pickTable_data() {
        QTest::addColumn<Kinds>("kinds");
        QTest::addColumn<ConnectionKind>("picked");
        QTest::newRow("empty") << Kinds{} << K::none;
        QTest::newRow("wifi beats ethernet") << Kinds{K::ethernet, K::wifi} << K::wifi;
        QTest::newRow("ethernet beats mobile") << Kinds{K::mobile, K::vpn, K::ethernet} << K::ethernet;
        QTest::newRow("mobile beats vpn") << Kinds{K::vpn, K::mobile} << K::mobile;
        QTest::newRow("vpn only") << Kinds{K::vpn} << K::vpn;
        QTest::newRow("first of the rest") << Kinds{K::other, K::vpn} << K::other;
        QTest::newRow("none only") << Kinds{K::none} << K::none;
    }
    void pickTable() {
        QFETCH(Kinds, kinds);
        QFETCH(ConnectionKind, picked);
        QCOMPARE(pickConnectivityType(kinds), picked);
    }

    void typeFollowsQueryAndStreamUndebounced() {
        FakeConnectivitySource source;
        ConnectivityType type(source);
        QSignalSpy changed(&type, &ConnectivityType::changed);
        QVERIFY(type.isLoading());
        QCOMPARE(type.kind(), K::none);

        source.answerQuery({K::ethernet});
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!type.isLoading());
        QCOMPARE(type.kind(), K::ethernet);

        emit source.kindsChanged({K::ethernet, K::wifi});
        QCOMPARE(changed.count(), 2);
        QCOMPARE(type.kind(), K::wifi);

        // Every reading is emitted, also one that picks the same kind.
        emit source.kindsChanged({K::wifi});
        QCOMPARE(changed.count(), 3);

        emit source.kindsChanged({});
        QCOMPARE(type.kind(), K::none);
    }

    void typeIgnoresFailedQuery() {
        FakeConnectivitySource source;
        ConnectivityType type(source);
        QSignalSpy changed(&type, &ConnectivityType::changed);
        source.failQuery();
        QTest::qWait(20);
        QCOMPARE(changed.count(), 0);
        QVERIFY(type.isLoading());

        emit source.kindsChanged({K::mobile});
        QCOMPARE(type.kind(), K::mobile);
    }

    void typeGoneBeforeQueryAnswers() {
        FakeConnectivitySource source;
        auto type = std::make_unique<ConnectivityType>(source);
        type.reset();
        source.answerQuery({K::wifi});
        QTest::qWait(20); // the late answer must find nothing to update
        emit source.kindsChanged({K::wifi});
    }
};

QTEST_GUILESS_MAIN(TestConnectivityProvider)
#include "tst_connectivity_provider.moc"
