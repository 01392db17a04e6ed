// ctest-label: unit
#include "core/models/connection_test.h"
#include "core/models/record_format_error.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

char* toString(const ConnectionTest& test) {
    return qstrdup(QJsonDocument(test.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void wrongTypesFail_data();
    void wrongTypesFail();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
};

void TestConnectionTest::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ConnectionTest>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << ConnectionTest{};
    QTest::newRow("full test") << R"({"host": "de1.example.net", "port": 443, "node_id": "n1",
        "node_code": "de-fra-1", "protocol": "vless", "transport": "tcp", "security": "reality",
        "sni": "www.example.com", "timeout_ms": 3000, "test_targets": ["https://a", "https://b"]})"_ba
                               << ConnectionTest{.host = u"de1.example.net"_s,
                                                 .port = 443,
                                                 .nodeId = u"n1"_s,
                                                 .nodeCode = u"de-fra-1"_s,
                                                 .protocol = u"vless"_s,
                                                 .transport = u"tcp"_s,
                                                 .security = u"reality"_s,
                                                 .sni = u"www.example.com"_s,
                                                 .timeoutMs = 3000,
                                                 .testTargets = {u"https://a"_s, u"https://b"_s}};
    QTest::newRow("port and timeout as text")
        << R"({"port": "8443", "timeout_ms": "250"})"_ba << ConnectionTest{.port = 8443, .timeoutMs = 250};
    QTest::newRow("unreadable port is 0") << R"({"port": "https", "timeout_ms": 1.5})"_ba << ConnectionTest{};
    QTest::newRow("host as number") << R"({"host": 10})"_ba << ConnectionTest{.host = u"10"_s};
    QTest::newRow("null optional texts")
        << R"({"node_id": null, "sni": null, "test_targets": null})"_ba << ConnectionTest{};
    QTest::newRow("targets turned into texts")
        << R"({"test_targets": ["a", 1, null]})"_ba << ConnectionTest{.testTargets = {u"a"_s, u"1"_s}};
}

void TestConnectionTest::read() {
    QFETCH(QByteArray, json);
    QFETCH(ConnectionTest, expected);
    QCOMPARE(ConnectionTest::fromJson(parseObject(json)), expected);
}

void TestConnectionTest::wrongTypesFail_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::newRow("node_id number") << R"({"node_id": 5})"_ba << u"node_id"_s;
    QTest::newRow("node_code object") << R"({"node_code": {}})"_ba << u"node_code"_s;
    QTest::newRow("protocol boolean") << R"({"protocol": true})"_ba << u"protocol"_s;
    QTest::newRow("transport array") << R"({"transport": []})"_ba << u"transport"_s;
    QTest::newRow("security number") << R"({"security": 1})"_ba << u"security"_s;
    QTest::newRow("sni number") << R"({"sni": 1})"_ba << u"sni"_s;
    QTest::newRow("targets not an array") << R"({"test_targets": "https://a"})"_ba << u"test_targets"_s;
}

void TestConnectionTest::wrongTypesFail() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    try {
        (void)ConnectionTest::fromJson(parseObject(json));
        QFAIL("no RecordFormatError");
    } catch (const RecordFormatError& error) {
        QCOMPARE(error.key(), key);
    }
}

void TestConnectionTest::roundTrip_data() {
    QTest::addColumn<ConnectionTest>("test");
    QTest::newRow("defaults") << ConnectionTest{};
    QTest::newRow("everything set") << ConnectionTest{.host = u"h"_s,
                                                      .port = 65535,
                                                      .nodeId = u"n"_s,
                                                      .nodeCode = u"c"_s,
                                                      .protocol = u"p"_s,
                                                      .transport = u"t"_s,
                                                      .security = u"s"_s,
                                                      .sni = u"x"_s,
                                                      .timeoutMs = 0,
                                                      .testTargets = {u"a"_s, QString()}};
}

void TestConnectionTest::roundTrip() {
    QFETCH(ConnectionTest, test);
    QCOMPARE(ConnectionTest::fromJson(test.toJson()), test);
    QCOMPARE(ConnectionTest::fromJson(parseObject(QJsonDocument(test.toJson()).toJson())), test);
}

void TestConnectionTest::writerKeys() {
    QStringList keys{u"host"_s,      u"port"_s,     u"node_id"_s, u"node_code"_s,  u"protocol"_s,
                     u"transport"_s, u"security"_s, u"sni"_s,     u"timeout_ms"_s, u"test_targets"_s};
    keys.sort();
    QCOMPARE(ConnectionTest{}.toJson().keys(), keys);
}

QTEST_GUILESS_MAIN(TestConnectionTest)
#include "tst_connection_test.moc"
