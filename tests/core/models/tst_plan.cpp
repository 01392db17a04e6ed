// ctest-label: unit
#include "core/models/plan.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

// Prints a Plan as compact JSON when QCOMPARE fails. QTest frees the qstrdup copy.
char* toString(const Plan& plan) {
    return qstrdup(QJsonDocument(plan.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestPlan : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
};

void TestPlan::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Plan>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << Plan{};
    // traffic_limit_bytes is above the 32-bit range, so it must be kept as a 64-bit value. The
    // explicit false flags must stay false.
    QTest::newRow("full plan") << R"({"id": "p1", "code": "pro", "name": "Pro", "price_minor": 1999,
        "currency": "EUR", "interval": "year", "device_limit": 5, "traffic_limit_bytes": 1099511627776,
        "concurrent_connection_limit": 2, "is_active": false, "is_public": false, "sort_order": 3})"_ba
                               << Plan{.id = u"p1"_s,
                                       .code = u"pro"_s,
                                       .name = u"Pro"_s,
                                       .priceMinor = 1999,
                                       .currency = u"EUR"_s,
                                       .interval = u"year"_s,
                                       .deviceLimit = 5,
                                       .trafficLimitBytes = 1099511627776LL,
                                       .concurrentConnectionLimit = 2,
                                       .isActive = false,
                                       .isPublic = false,
                                       .sortOrder = 3};
    // price_minor accepts a decimal integer in text form. A fraction such as 19.99, or a
    // non-numeric text, gives 0 and is not truncated to 19.
    QTest::newRow("price as text") << R"({"price_minor": "1999"})"_ba << Plan{.priceMinor = 1999};
    QTest::newRow("price as fraction") << R"({"price_minor": 19.99})"_ba << Plan{.priceMinor = 0};
    QTest::newRow("price not a number") << R"({"price_minor": "free"})"_ba << Plan{.priceMinor = 0};
    // Limits also accept integer text. The unreadable traffic_limit_bytes "x" leaves that limit at
    // its default, while device_limit becomes 3.
    QTest::newRow("limits as text") << R"({"device_limit": "3", "traffic_limit_bytes": "x"})"_ba
                                    << Plan{.deviceLimit = 3};
    // A missing or null name is replaced by the code. An empty name is kept empty, two rows below.
    QTest::newRow("name falls back to code")
        << R"({"code": "basic"})"_ba << Plan{.code = u"basic"_s, .name = u"basic"_s};
    QTest::newRow("null name falls back to code")
        << R"({"name": null, "code": "basic"})"_ba << Plan{.code = u"basic"_s, .name = u"basic"_s};
    QTest::newRow("empty name is kept")
        << R"({"name": "", "code": "basic"})"_ba << Plan{.code = u"basic"_s, .name = QString()};
    // Non-text values are turned into text: 42 gives "42" and true gives "true". The code 7 also
    // fills the missing name.
    QTest::newRow("numbers become texts")
        << R"({"id": 42, "code": 7, "currency": true})"_ba
        << Plan{.id = u"42"_s, .code = u"7"_s, .name = u"7"_s, .currency = u"true"_s};
    // Explicit nulls give the same defaults as missing members. device_limit, for example, stays
    // unset.
    QTest::newRow("nulls give defaults") << R"({"id": null, "currency": null, "interval": null,
        "device_limit": null, "is_active": null, "is_public": null, "sort_order": null})"_ba
                                         << Plan{};
    // Only a JSON false clears is_active or is_public. The text "false" and the number 0 leave
    // both flags at their Plan{} defaults.
    QTest::newRow("flags only false is false") << R"({"is_active": "false", "is_public": 0})"_ba << Plan{};
    // Wrong types never throw. Arrays and objects become compact JSON text in text fields, and
    // numeric fields, flags and sort order keep their defaults.
    QTest::newRow("wrong types never fail") << R"({"id": [1], "name": {"a": 1}, "price_minor": [],
        "device_limit": {}, "is_active": [], "sort_order": true})"_ba
                                            << Plan{.id = u"[1]"_s, .name = uR"({"a":1})"_s};
    // Members the reader does not know, such as features and extra, are ignored.
    QTest::newRow("unknown members ignored")
        << R"({"id": "p", "features": ["x"], "extra": {"y": 1}})"_ba << Plan{.id = u"p"_s};
}

void TestPlan::read() {
    QFETCH(QByteArray, json);
    QFETCH(Plan, expected);
    QCOMPARE(Plan::fromJson(parseObject(json)), expected);
}

void TestPlan::roundTrip_data() {
    QTest::addColumn<Plan>("plan");
    QTest::newRow("defaults") << Plan{};
    // The qint64 extremes and a negative price must come back unchanged through both round trips.
    // The non-ASCII name checks the text path.
    QTest::newRow("everything set") << Plan{.id = u"p1"_s,
                                            .code = u"pro"_s,
                                            .name = u"Pro ✓"_s,
                                            .priceMinor = -5,
                                            .currency = u"EUR"_s,
                                            .interval = u"year"_s,
                                            .deviceLimit = 0,
                                            .trafficLimitBytes = std::numeric_limits<qint64>::max(),
                                            .concurrentConnectionLimit = std::numeric_limits<qint64>::min(),
                                            .isActive = false,
                                            .isPublic = false,
                                            .sortOrder = 9};
    // An empty name next to a code must not be replaced by that code on reading back, since the
    // fallback applies only to a missing or null name.
    QTest::newRow("empty name with a code") << Plan{.code = u"c"_s, .name = QString()};
}

// Reads the written object directly and asserts that the result equals the original plan.
void TestPlan::roundTrip() {
    QFETCH(Plan, plan);
    QCOMPARE(Plan::fromJson(plan.toJson()), plan);
    // The cache stores JSON text.
    QCOMPARE(Plan::fromJson(parseObject(QJsonDocument(plan.toJson()).toJson())), plan);
}

// Checks the exact key set of the writer for a default plan. keys() is sorted, so the expected
// list is sorted too.
void TestPlan::writerKeys() {
    const QJsonObject json = Plan{}.toJson();
    QStringList keys{u"id"_s,
                     u"code"_s,
                     u"name"_s,
                     u"price_minor"_s,
                     u"currency"_s,
                     u"interval"_s,
                     u"device_limit"_s,
                     u"traffic_limit_bytes"_s,
                     u"concurrent_connection_limit"_s,
                     u"is_active"_s,
                     u"is_public"_s,
                     u"sort_order"_s};
    keys.sort();
    QCOMPARE(json.keys(), keys);
    // An unset device limit is written as JSON null, not as 0.
    QVERIFY(json.value(u"device_limit").isNull());
}

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
