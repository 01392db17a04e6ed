// ctest-label: unit
#include "core/models/token_pair.h"

#include <QJsonDocument>

#include "../../support/json_object.h"
#include <QtTest>

using namespace Qt::StringLiterals;

// Slot bodies follow the class: moc misreads '//' inside multi-line raw strings.
class TestTokenPair : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void TestTokenPair::read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("accessToken");
    QTest::addColumn<QString>("refreshToken");
    QTest::newRow("snake case") << R"({"access_token": "a1", "refresh_token": "r1", "token_type": "Bearer",
        "expires_in": 900})"_ba << u"a1"_s
                                << u"r1"_s;
    QTest::newRow("camel case") << R"({"accessToken": "a2", "refreshToken": "r2"})"_ba << u"a2"_s << u"r2"_s;
    QTest::newRow("snake case wins") << R"({"access_token": "a", "accessToken": "b",
        "refresh_token": "r", "refreshToken": "s"})"_ba
                                     << u"a"_s << u"r"_s;
    QTest::newRow("null snake case falls back")
        << R"({"access_token": null, "accessToken": "b"})"_ba << u"b"_s << QString();
    QTest::newRow("wrapped in tokens")
        << R"({"tokens": {"access_token": "in"}, "access_token": "out"})"_ba << u"in"_s << QString();
    QTest::newRow("tokens member not an object")
        << R"({"tokens": "x", "access_token": "out"})"_ba << u"out"_s << QString();
    QTest::newRow("empty object") << "{}"_ba << QString() << QString();
    QTest::newRow("odd expiry and type accepted") << R"({"access_token": "a", "expires_in": "soon",
        "token_type": 5})"_ba << u"a"_s << QString();
    QTest::newRow("numbers become texts")
        << R"({"access_token": 12, "refresh_token": false})"_ba << u"12"_s << u"false"_s;
}

void TestTokenPair::read() {
    QFETCH(QByteArray, json);
    QFETCH(QString, accessToken);
    QFETCH(QString, refreshToken);
    const TokenPair tokens = TokenPair::fromJson(parseObject(json));
    QCOMPARE(tokens.accessToken, accessToken);
    QCOMPARE(tokens.refreshToken, refreshToken);
}

QTEST_GUILESS_MAIN(TestTokenPair)
#include "tst_token_pair.moc"
