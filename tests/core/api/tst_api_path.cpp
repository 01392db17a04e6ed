// ctest-label: unit
// An id put into a request path stays one segment of it, whatever it holds, and never
// reaches the log.
#include "core/api/api_path.h"

#include <QTest>
#include <QUrl>

class TestApiPath : public QObject {
    Q_OBJECT
private slots:
    void anIdStaysOneSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "dev_123"
                               << "/me/devices/dev_123";
        QTest::newRow("a slash") << "a/../../auth/logout"
                                 << "/me/devices/a%2F..%2F..%2Fauth%2Flogout";
        QTest::newRow("a query") << "x?all=1"
                                 << "/me/devices/x%3Fall%3D1";
        QTest::newRow("a fragment") << "x#y"
                                    << "/me/devices/x%23y";
        QTest::newRow("a percent") << "100%"
                                   << "/me/devices/100%25";
        QTest::newRow("a space") << "my phone"
                                 << "/me/devices/my%20phone";
    }
    void anIdStaysOneSegment() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        const ApiPath built = ApiPath::withId(QStringLiteral("/me/devices/{id}"), id);
        QCOMPARE(built.path, path);
        QCOMPARE(built.route, QString("/me/devices/{id}"));
        // As sent: the URL the client builds keeps it in the last segment.
        const QUrl url(QStringLiteral("https://core.example/core/v1") + built.path, QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.path(QUrl::FullyEncoded), "/core/v1" + path);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }
};

QTEST_GUILESS_MAIN(TestApiPath)
#include "tst_api_path.moc"
