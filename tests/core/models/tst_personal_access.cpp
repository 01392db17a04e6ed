// ctest-label: unit
#include "core/models/personal_access.h"
#include "core/models/record_format_error.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

// Prints a PersonalAccess as compact JSON when QCOMPARE fails. QTest frees the qstrdup copy.
char* toString(const PersonalAccess& access) {
    return qstrdup(QJsonDocument(access.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestPersonalAccess : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void subscriptionUrlMustBeText();
    void roundTrip_data();
    void roundTrip();
    void writerKeys();
};

void TestPersonalAccess::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<PersonalAccess>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << PersonalAccess{};
    // A complete record keeps every field as given, and keeps the links in their order.
    QTest::newRow("full access") << R"({"credential_id": "c1", "subscription_url": "https://sub.example/x",
        "config_status": "pending", "links": ["vless://a", "trojan://b"]})"_ba
                                 << PersonalAccess{.credentialId = u"c1"_s,
                                                   .subscriptionUrl = u"https://sub.example/x"_s,
                                                   .configStatus = u"pending"_s,
                                                   .links = {u"vless://a"_s, u"trojan://b"_s}};
    // Empty texts and nulls are dropped from links, leaving only the non-empty element.
    QTest::newRow("empty links dropped")
        << R"({"links": ["", "vless://a", null, ""]})"_ba << PersonalAccess{.links = {u"vless://a"_s}};
    // A links member that is not an array gives no links and does not throw.
    QTest::newRow("links not an array") << R"({"links": "vless://a"})"_ba << PersonalAccess{};
    // A numeric credential_id is turned into the text "9".
    QTest::newRow("credential as number")
        << R"({"credential_id": 9})"_ba << PersonalAccess{.credentialId = u"9"_s};
    // A null subscription_url reads the same as a missing one.
    QTest::newRow("null subscription url") << R"({"subscription_url": null})"_ba << PersonalAccess{};
}

void TestPersonalAccess::read() {
    QFETCH(QByteArray, json);
    QFETCH(PersonalAccess, expected);
    QCOMPARE(PersonalAccess::fromJson(parseObject(json)), expected);
}

// Unlike credential_id, a subscription_url given as a number is not turned into text. It throws
// RecordFormatError instead.
void TestPersonalAccess::subscriptionUrlMustBeText() {
    QVERIFY_THROWS_EXCEPTION(RecordFormatError,
                             PersonalAccess::fromJson(parseObject(R"({"subscription_url": 1})")));
}

void TestPersonalAccess::roundTrip_data() {
    QTest::addColumn<PersonalAccess>("access");
    QTest::newRow("defaults") << PersonalAccess{};
    // Empty texts for the url and the status, next to one link, must read back as empty and not as
    // something else.
    QTest::newRow("everything set") << PersonalAccess{.credentialId = u"c"_s,
                                                      .subscriptionUrl = QString(),
                                                      .configStatus = QString(),
                                                      .links = {u"ss://x"_s}};
}

// Reads the written object directly, then again through indented JSON text. Both results must
// equal the original.
void TestPersonalAccess::roundTrip() {
    QFETCH(PersonalAccess, access);
    QCOMPARE(PersonalAccess::fromJson(access.toJson()), access);
    QCOMPARE(PersonalAccess::fromJson(parseObject(QJsonDocument(access.toJson()).toJson())), access);
}

// The writer emits exactly these four keys, even for a default record. keys() comes back sorted,
// so the expected list is sorted too.
void TestPersonalAccess::writerKeys() {
    QStringList keys{u"credential_id"_s, u"subscription_url"_s, u"config_status"_s, u"links"_s};
    keys.sort();
    QCOMPARE(PersonalAccess{}.toJson().keys(), keys);
}

QTEST_GUILESS_MAIN(TestPersonalAccess)
#include "tst_personal_access.moc"
