// ctest-label: unit
#include "core/models/device_item.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Parses a whole JSON text into an object for the data rows. A text that is not a JSON object
// stops the run with qFatal, so a mistyped row fails loudly instead of quietly testing an empty
// object.
QJsonObject parse(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}

// Builds a UTC date-time with zero seconds, the form in which the expected dates of the rows are
// written.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

// Lets QCOMPARE print a DeviceItem on a mismatch, as its compact JSON. QTest frees the qstrdup
// copy after printing.
char* toString(const DeviceItem& device) {
    return qstrdup(QJsonDocument(device.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestDeviceItem : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
    void withCurrent();
};

void TestDeviceItem::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DeviceItem>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << DeviceItem{};
    // The last_seen_at offset of +01:00 is why the expected time is 09:30 UTC and not 10:30.
    QTest::newRow("full device") << R"({"id": "d1", "device_public_id": "pub-1", "platform": "windows",
        "name": "Desk", "current": true, "created_at": "2025-01-01T00:00:00Z",
        "last_seen_at": "2025-02-01T10:30:00+01:00", "revoked_at": "2025-03-01T00:00:00Z"})"_ba
                                 << DeviceItem{.id = u"d1"_s,
                                               .devicePublicId = u"pub-1"_s,
                                               .platform = u"windows"_s,
                                               .name = u"Desk"_s,
                                               .current = true,
                                               .createdAt = utc(2025, 1, 1),
                                               .lastSeenAt = utc(2025, 2, 1, 9, 30),
                                               .revokedAt = utc(2025, 3, 1)};
    // When device_public_id is missing, the id is copied into it.
    QTest::newRow("public id falls back to id")
        << R"({"id": "d1"})"_ba << DeviceItem{.id = u"d1"_s, .devicePublicId = u"d1"_s};
    // A numeric id 5 is read as the text "5". An explicit null public id falls back to the id
    // exactly like a missing one.
    QTest::newRow("null public id falls back to id")
        << R"({"id": 5, "device_public_id": null})"_ba << DeviceItem{.id = u"5"_s, .devicePublicId = u"5"_s};
    // current is set only by a JSON true. Both the text "true" here and the number 1 in the next
    // row leave it false.
    QTest::newRow("current only when true") << R"({"current": "true"})"_ba << DeviceItem{};
    QTest::newRow("current 1 is not true") << R"({"current": 1})"_ba << DeviceItem{};
    // A null name gives the default name of DeviceItem{}. An empty text, in the next row, is kept
    // as an empty name and is not replaced by that default.
    QTest::newRow("null name gives Device") << R"({"name": null})"_ba << DeviceItem{};
    QTest::newRow("empty name is kept") << R"({"name": ""})"_ba << DeviceItem{.name = QString()};
    // Dates that do not parse (words, a number, empty text) leave the optional date fields empty
    // instead of throwing.
    QTest::newRow("unreadable dates are none") << R"({"created_at": "yesterday", "last_seen_at": 0,
        "revoked_at": ""})"_ba << DeviceItem{};
    // Values of the wrong JSON type become their compact JSON text. The id {} becomes "{}" and
    // then also fills the public id through the fallback; a current of {} stays false.
    QTest::newRow("wrong types never fail")
        << R"({"id": {}, "platform": [], "current": {}})"_ba
        << DeviceItem{.id = u"{}"_s, .devicePublicId = u"{}"_s, .platform = u"[]"_s};
}

// Each row parses its JSON text, reads it with fromJson and compares the whole record with the
// expected one. The toString above prints both records on failure.
void TestDeviceItem::read() {
    QFETCH(QByteArray, json);
    QFETCH(DeviceItem, expected);
    QCOMPARE(DeviceItem::fromJson(parse(json)), expected);
}

void TestDeviceItem::roundTrip_data() {
    QTest::addColumn<DeviceItem>("device");
    QTest::newRow("defaults") << DeviceItem{};
    // lastSeenAt is a local time with 7 ms, so the local kind and the milliseconds must both
    // survive writing and reading.
    QTest::newRow("everything set") << DeviceItem{
        .id = u"d1"_s,
        .devicePublicId = u"pub"_s,
        .platform = u"windows"_s,
        .name = u"Ünïcode"_s,
        .current = true,
        .createdAt = utc(2025, 1, 1),
        .lastSeenAt = QDateTime(QDate(2025, 2, 1), QTime(10, 30, 0, 7), Qt::LocalTime),
        .revokedAt = utc(2025, 3, 1)};
    // An empty id with a non-empty public id checks that the written "pub" reads back as is, and
    // is not replaced by the empty id through the fallback.
    QTest::newRow("public id differs from empty id") << DeviceItem{.devicePublicId = u"pub"_s};
}

// The round trip runs twice: once through the QJsonObject directly and once through indented JSON
// text. Anything lost only in text form therefore still fails.
void TestDeviceItem::roundTrip() {
    QFETCH(DeviceItem, device);
    QCOMPARE(DeviceItem::fromJson(device.toJson()), device);
    QCOMPARE(DeviceItem::fromJson(parse(QJsonDocument(device.toJson()).toJson())), device);
}

// QJsonObject::keys() returns keys in sorted order, so the expected list is sorted before
// comparing. An extra or a missing writer key fails the test.
void TestDeviceItem::writerKeys() {
    QStringList keys{u"id"_s,      u"device_public_id"_s, u"platform"_s,     u"name"_s,
                     u"current"_s, u"created_at"_s,       u"last_seen_at"_s, u"revoked_at"_s};
    keys.sort();
    QCOMPARE(DeviceItem{}.toJson().keys(), keys);
}

// withCurrent returns a copy with only current changed. Setting it back to false must give a value
// equal to the original, which is const and stays unchanged.
void TestDeviceItem::withCurrent() {
    const DeviceItem device{.id = u"d1"_s, .name = u"Desk"_s};
    const DeviceItem marked = device.withCurrent(true);
    QVERIFY(marked.current);
    QCOMPARE(marked.withCurrent(false), device);
}

QTEST_GUILESS_MAIN(TestDeviceItem)
#include "tst_device_item.moc"
