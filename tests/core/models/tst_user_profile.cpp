// ctest-label: unit
#include "core/models/user_profile.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

char* toString(const UserProfile& user) {
    return qstrdup(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact).constData());
}

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestUserProfile : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void emailVerifiedWrittenOnlyWhenSet();
};

void TestUserProfile::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<UserProfile>("expected");
    QTest::newRow("empty object gives defaults") << "{}"_ba << UserProfile{};
    QTest::newRow("full user") << R"({"id": "u1", "email": "a@b.c", "role": "admin", "status": "blocked",
        "email_verified": true, "email_verification_available": true})"_ba
                               << UserProfile{.id = u"u1"_s,
                                              .email = u"a@b.c"_s,
                                              .role = u"admin"_s,
                                              .status = u"blocked"_s,
                                              .emailVerified = true,
                                              .emailVerificationAvailable = true};
    QTest::newRow("wrapped in user") << R"({"user": {"id": "u2"}, "id": "outer"})"_ba
                                     << UserProfile{.id = u"u2"_s};
    QTest::newRow("user member not an object")
        << R"({"user": [1], "email": "a@b.c"})"_ba << UserProfile{.email = u"a@b.c"_s};
    QTest::newRow("id falls back to user_id") << R"({"user_id": 17})"_ba << UserProfile{.id = u"17"_s};
    QTest::newRow("email_verified false")
        << R"({"email_verified": false})"_ba << UserProfile{.emailVerified = false};
    QTest::newRow("email_verified as text is none") << R"({"email_verified": "true"})"_ba << UserProfile{};
    QTest::newRow("email_verified as number is none") << R"({"email_verified": 1})"_ba << UserProfile{};
    QTest::newRow("email_verified null is none") << R"({"email_verified": null})"_ba << UserProfile{};
    QTest::newRow("verification available only if true")
        << R"({"email_verification_available": "yes"})"_ba << UserProfile{};
    QTest::newRow("null role and status give defaults")
        << R"({"role": null, "status": null})"_ba << UserProfile{};
}

void TestUserProfile::read() {
    QFETCH(QByteArray, json);
    QFETCH(UserProfile, expected);
    QCOMPARE(UserProfile::fromJson(parseObject(json)), expected);
}

void TestUserProfile::roundTrip_data() {
    QTest::addColumn<UserProfile>("user");
    QTest::newRow("defaults") << UserProfile{};
    QTest::newRow("verified") << UserProfile{
        .id = u"u1"_s, .email = u"a@b.c"_s, .emailVerified = true, .emailVerificationAvailable = true};
    QTest::newRow("not verified") << UserProfile{.id = u"u1"_s, .emailVerified = false};
    QTest::newRow("empty texts") << UserProfile{.role = QString(), .status = QString()};
}

void TestUserProfile::roundTrip() {
    QFETCH(UserProfile, user);
    QCOMPARE(UserProfile::fromJson(user.toJson()), user);
    QCOMPARE(UserProfile::fromJson(parseObject(QJsonDocument(user.toJson()).toJson())), user);
}

void TestUserProfile::emailVerifiedWrittenOnlyWhenSet() {
    QVERIFY(!UserProfile{}.toJson().contains(u"email_verified"));
    QCOMPARE(UserProfile{.emailVerified = false}.toJson().value(u"email_verified"), QJsonValue(false));
    QStringList keys{u"id"_s, u"email"_s, u"role"_s, u"status"_s, u"email_verification_available"_s};
    keys.sort();
    QCOMPARE(UserProfile{}.toJson().keys(), keys);
}

QTEST_GUILESS_MAIN(TestUserProfile)
#include "tst_user_profile.moc"
