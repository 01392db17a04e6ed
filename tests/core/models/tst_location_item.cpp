// ctest-label: unit
#include "core/models/location_item.h"
#include "core/models/record_format_error.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

// Prints a LocationItem for failed comparisons. pingMs is added by hand because toJson does not
// write it; without it, two items that differ only in ping would print the same.
char* toString(const LocationItem& location) {
    QJsonObject json = location.toJson();
    json.insert(u"ping_ms"_s, location.pingMs ? QJsonValue(*location.pingMs) : QJsonValue());
    return qstrdup(QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestLocationItem : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void badConnectionTestFails();
    void roundTrip_data();
    void roundTrip();
    void writer();
};

// Expected items list only the fields that differ from LocationItem{}. The rows are grouped by the
// input shapes named in the comments, and the last rows show that null members do not help choose
// a shape.
void TestLocationItem::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<LocationItem>("expected");
    // Node shape.
    QTest::newRow("node") << R"({"id": "n1", "node_code": "de-fra-1", "region": "de", "country": "Germany",
        "city": "Frankfurt", "online": true, "connection_test": {"host": "h", "port": 443, "security": "tls"}})"_ba
                          << LocationItem{.id = u"n1"_s,
                                          .region = u"DE"_s,
                                          .country = u"Germany"_s,
                                          .city = u"Frankfurt"_s,
                                          .online = true,
                                          .connectionTest = ConnectionTest{
                                              .host = u"h"_s, .port = 443, .security = u"tls"_s}};
    // With no city, the node code fills the city and the upper-cased region fills the missing
    // country. The text status ONLINE sets online.
    QTest::newRow("node code becomes the city")
        << R"({"node_id": "n2", "node_code": "nl-ams-2",
        "region": "nl", "status": "ONLINE"})"_ba
        << LocationItem{
               .id = u"n2"_s, .region = u"NL"_s, .country = u"NL"_s, .city = u"nl-ams-2"_s, .online = true};
    // An empty connection_test object is enough for the node shape. ping_ms and available, which
    // the location rows read, are then ignored: no ping, and online stays false.
    QTest::newRow("node with only a connection test")
        << R"({"connection_test": {}, "country": "X", "ping_ms": 5, "available": false})"_ba
        << LocationItem{.country = u"X"_s, .connectionTest = ConnectionTest{}};
    // In the node shape, online needs a JSON true. Neither the text "true" nor a status of "up"
    // turns it on.
    QTest::newRow("node online only when true")
        << R"({"node_code": "c", "online": "true", "status": "up"})"_ba << LocationItem{.city = u"c"_s};
    // A connection_test that is plain text is dropped without an exception. This differs from a
    // malformed connection_test object, which badConnectionTestFails shows throwing.
    QTest::newRow("node connection test not an object")
        << R"({"node_code": "c", "connection_test": "tcp"})"_ba << LocationItem{.city = u"c"_s};
    // A numeric node code is turned into the text "7" for the city.
    QTest::newRow("node code as number") << R"({"node_code": 7})"_ba << LocationItem{.city = u"7"_s};
    // Location shape.
    QTest::newRow("location with code") << R"({"country": "Türkiye", "city": "Istanbul", "code": "tr"})"_ba
                                        << LocationItem{.id = u"tr-Istanbul"_s,
                                                        .region = u"TR"_s,
                                                        .country = u"Türkiye"_s,
                                                        .city = u"Istanbul"_s,
                                                        .online = true};
    // country_code wins over code for the region, and the country stays empty instead of copying
    // the region. available false clears online, and the integer ping_ms 42 is kept.
    QTest::newRow("location country_code wins")
        << R"({"id": "L1", "city": "Paris", "country_code": "fr",
        "code": "xx", "available": false, "ping_ms": 42})"_ba
        << LocationItem{.id = u"L1"_s, .region = u"FR"_s, .city = u"Paris"_s, .pingMs = 42};
    // ping_ms must be a JSON integer within int range. The text "42", the fraction 4.5 and
    // 3000000000 all leave pingMs empty. The id "-" is an empty code and an empty city joined by a
    // hyphen, as tr and Istanbul give tr-Istanbul above.
    QTest::newRow("location ping must be an integer")
        << R"({"country": "A", "ping_ms": "42"})"_ba
        << LocationItem{.id = u"-"_s, .country = u"A"_s, .online = true};
    QTest::newRow("location ping fraction") << R"({"country": "A", "ping_ms": 4.5})"_ba
                                            << LocationItem{.id = u"-"_s, .country = u"A"_s, .online = true};
    QTest::newRow("location ping beyond int")
        << R"({"country": "A", "ping_ms": 3000000000})"_ba
        << LocationItem{.id = u"-"_s, .country = u"A"_s, .online = true};
    // In the location shape, online follows available, and a null available counts as true. status
    // and online are not read, so "offline" and false change nothing.
    QTest::newRow("location available null is true")
        << R"({"city": "B", "available": null})"_ba
        << LocationItem{.id = u"-B"_s, .city = u"B"_s, .online = true};
    QTest::newRow("location status ignored") << R"({"city": "B", "status": "offline", "online": false})"_ba
                                             << LocationItem{.id = u"-B"_s, .city = u"B"_s, .online = true};
    // Minimal shape.
    QTest::newRow("minimal") << R"({"region": "us", "code": "us-nyc", "status": "Online"})"_ba
                             << LocationItem{.id = u"us-nyc"_s,
                                             .region = u"US"_s,
                                             .country = u"US"_s,
                                             .city = u"us-nyc"_s,
                                             .online = true};
    // Without a code, the id comes from the numeric id 9 as "9" and the city stays empty. A status
    // of maintenance leaves online false, whereas Online and ONLINE set it.
    QTest::newRow("minimal with id") << R"({"id": 9, "region": "us", "status": "maintenance"})"_ba
                                     << LocationItem{.id = u"9"_s, .region = u"US"_s, .country = u"US"_s};
    // An empty object matches none of the shapes and gives plain defaults.
    QTest::newRow("empty object") << "{}"_ba << LocationItem{};
    // Members set to null count as missing, so only code decides the result. It becomes both id
    // and city, as in the minimal rows.
    QTest::newRow("null shape members are absent")
        << R"({"node_code": null, "connection_test": null, "country": null, "city": null, "code": "c"})"_ba
        << LocationItem{.id = u"c"_s, .city = u"c"_s};
    // isAuto, is_custom and link are never read from JSON, whatever values they hold.
    QTest::newRow("never auto, custom or linked")
        << R"({"code": "c", "isAuto": true, "is_custom": true, "link": "vless://x"})"_ba
        << LocationItem{.id = u"c"_s, .city = u"c"_s};
}

// Parses each row's text with the shared parseObject helper and compares the reader's result with
// the expected item.
void TestLocationItem::read() {
    QFETCH(QByteArray, json);
    QFETCH(LocationItem, expected);
    QCOMPARE(LocationItem::fromJson(parseObject(json)), expected);
}

// A connection_test object with a member of the wrong type makes the whole read throw
// RecordFormatError. Both sni given as a number and test_targets given as text instead of an array
// do this.
void TestLocationItem::badConnectionTestFails() {
    QVERIFY_THROWS_EXCEPTION(RecordFormatError,
                             LocationItem::fromJson(parseObject(R"({"connection_test": {"sni": 443}})")));
    const QJsonObject badTargets =
        parseObject(R"({"node_code": "c", "connection_test": {"test_targets": "a"}})");
    QVERIFY_THROWS_EXCEPTION(RecordFormatError, LocationItem::fromJson(badTargets));
}

void TestLocationItem::roundTrip_data() {
    QTest::addColumn<LocationItem>("location");
    QTest::newRow("defaults") << LocationItem{};
    // This row is produced by the reader itself. It checks that a city taken from node_code is
    // written back as both node_code and city, and reads back equal.
    QTest::newRow("node without city keeps the node code") << LocationItem::fromJson(
        parseObject(R"({"node_id": "n2", "node_code": "nl-ams-2", "region": "nl"})"));
    QTest::newRow("from the location shape") << LocationItem{.id = u"tr-Istanbul"_s,
                                                             .region = u"TR"_s,
                                                             .country = u"Türkiye"_s,
                                                             .city = u"Istanbul"_s,
                                                             .online = true};
    // Every connection test field is set, so each one must survive both writing and reading.
    QTest::newRow("with a connection test") << LocationItem{
        .id = u"n"_s,
        .region = u"DE"_s,
        .country = u"Germany"_s,
        .city = u"Berlin"_s,
        .connectionTest = ConnectionTest{
            .host = u"h"_s, .port = 8443, .sni = u"s"_s, .timeoutMs = 500, .testTargets = {u"a"_s}}};
    // With an empty city, the written node_code is empty too. The round trip checks that this does
    // not bring in a different fallback for the id, country or city.
    QTest::newRow("empty city") << LocationItem{.id = u"x"_s, .country = u"C"_s};
}

// Both comparisons must hold: one straight from the written object, and one through indented JSON
// text.
void TestLocationItem::roundTrip() {
    QFETCH(LocationItem, location);
    QCOMPARE(LocationItem::fromJson(location.toJson()), location);
    QCOMPARE(LocationItem::fromJson(parseObject(QJsonDocument(location.toJson()).toJson())), location);
}

// The writer output is compared exactly. The id is repeated as node_id, the city as node_code, and
// connection_test is null when absent.
void TestLocationItem::writer() {
    const LocationItem location{.id = u"n1"_s,
                                .region = u"DE"_s,
                                .country = u"Germany"_s,
                                .city = u"Berlin"_s,
                                .online = true,
                                .isAuto = true,
                                .pingMs = 12,
                                .isCustom = true,
                                .link = u"vless://secret"_s};
    const QJsonObject json = location.toJson();
    QCOMPARE(json, parseObject(R"({"id": "n1", "node_id": "n1", "node_code": "Berlin", "region": "DE",
        "country": "Germany", "city": "Berlin", "online": true, "connection_test": null})"));
    // Not written: ping, auto, custom and the link.
    const LocationItem back = LocationItem::fromJson(json);
    // The fields the writer leaves out come back as defaults. Any record that goes through toJson
    // and back therefore loses its ping, auto and custom flags, and its link.
    QVERIFY(!back.pingMs && !back.isAuto && !back.isCustom && !back.link);
}

QTEST_GUILESS_MAIN(TestLocationItem)
#include "tst_location_item.moc"
