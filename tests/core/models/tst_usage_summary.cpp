// ctest-label: unit
#include "core/models/usage_summary.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

char* toString(const UsageSummary& usage) {
    return qstrdup(QJsonDocument(usage.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestUsageSummary : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
};

void TestUsageSummary::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<UsageSummary>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << UsageSummary{};
    QTest::newRow("full usage") << R"({"subscription_id": "s1", "bytes_up": 10, "bytes_down": 20,
        "bytes_total": 30, "limit_bytes": 107374182400})"_ba
                                << UsageSummary{.subscriptionId = u"s1"_s,
                                                .bytesUp = 10,
                                                .bytesDown = 20,
                                                .bytesTotal = 30,
                                                .limitBytes = 107374182400LL};
    QTest::newRow("counts as text") << R"({"bytes_up": "5", "limit_bytes": "9000000000"})"_ba
                                    << UsageSummary{.bytesUp = 5, .limitBytes = 9000000000LL};
    QTest::newRow("fractions are unreadable")
        << R"({"bytes_up": 5.5, "limit_bytes": 1.5})"_ba << UsageSummary{};
    QTest::newRow("beyond 64 bits is unreadable") << R"({"bytes_total": 1e30})"_ba << UsageSummary{};
    QTest::newRow("no limit") << R"({"limit_bytes": null})"_ba << UsageSummary{};
    QTest::newRow("id as number") << R"({"subscription_id": 3})"_ba << UsageSummary{.subscriptionId = u"3"_s};
}

void TestUsageSummary::read() {
    QFETCH(QByteArray, json);
    QFETCH(UsageSummary, expected);
    QCOMPARE(UsageSummary::fromJson(parseObject(json)), expected);
}

void TestUsageSummary::roundTrip_data() {
    QTest::addColumn<UsageSummary>("usage");
    QTest::newRow("defaults") << UsageSummary{};
    QTest::newRow("everything set") << UsageSummary{.subscriptionId = u"s"_s,
                                                    .bytesUp = 1,
                                                    .bytesDown = 2,
                                                    .bytesTotal = std::numeric_limits<qint64>::max(),
                                                    .limitBytes = 0};
}

void TestUsageSummary::roundTrip() {
    QFETCH(UsageSummary, usage);
    QCOMPARE(UsageSummary::fromJson(usage.toJson()), usage);
    QCOMPARE(UsageSummary::fromJson(parseObject(QJsonDocument(usage.toJson()).toJson())), usage);
}

void TestUsageSummary::writerKeys() {
    QStringList keys{u"subscription_id"_s, u"bytes_up"_s, u"bytes_down"_s, u"bytes_total"_s,
                     u"limit_bytes"_s};
    keys.sort();
    QCOMPARE(UsageSummary{}.toJson().keys(), keys);
}

QTEST_GUILESS_MAIN(TestUsageSummary)
#include "tst_usage_summary.moc"
