// ctest-label: unit
#include "services/custom_servers/share_link_parsing.h"

#include "links/uri.h"

#include <QTest>

namespace {

const QString kDe = QStringLiteral("🇩🇪");
const QString kFr = QStringLiteral("🇫🇷");
const QString kCode48 = QStringLiteral("aZ09_-") + QString(42, QLatin1Char('x'));

LocationItem locationOf(const QString& link) {
    const std::string text = link.toStdString();
    const auto uri = links::readUri(text);
    if (!uri) qFatal("test link does not read as a URI");
    return locationFromUri(*uri, link);
}

} // namespace

class TestShareLinkParsing : public QObject {
    Q_OBJECT
private slots:
    void location_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("city");

        QTest::newRow("flag, country, city and remark")
            << "vless://id@h#" + kDe + " Germany, Frankfurt (Premium)"
            << "DE"
            << "Germany"
            << "Frankfurt (Premium)";
        QTest::newRow("encoded French flag and a city, no comma")
            << "trojan://pw@h:443?sni=s#%F0%9F%87%AB%F0%9F%87%B7%20Paris"
            << "FR" << kFr + " Paris"
            << "TROJAN";
        QTest::newRow("no fragment: host is the label") << "vless://id@node1.example:443"
                                                        << ""
                                                        << "node1.example"
                                                        << "VLESS";
        QTest::newRow("empty fragment: host is the label") << "hy2://pw@10.0.0.1#"
                                                           << ""
                                                           << "10.0.0.1"
                                                           << "HY2";
        QTest::newRow("ipv6 host label") << "wg://k@[2001:db8::1]:51820?publickey=p"
                                         << ""
                                         << "2001:db8::1"
                                         << "WG";
        QTest::newRow("no host, no fragment: the link is the label") << "vless://id@:443"
                                                                     << ""
                                                                     << "vless://id@:443"
                                                                     << "VLESS";
        QTest::newRow("plus stays in the fragment") << "ss://YWVzOnA@h:1#A+B, C+D"
                                                    << ""
                                                    << "A+B"
                                                    << "C+D";
        QTest::newRow("undecodable fragment used as written") << "vless://id@h#%FF%FE"
                                                              << ""
                                                              << "%FF%FE"
                                                              << "VLESS";
        QTest::newRow("upper-case scheme") << "VMESS://eyJ9#Tokyo"
                                           << ""
                                           << "Tokyo"
                                           << "VMESS";
    }
    void location() {
        QFETCH(QString, link);
        QFETCH(QString, region);
        QFETCH(QString, country);
        QFETCH(QString, city);
        const LocationItem location = locationOf(link);
        QCOMPARE(location.region, region);
        QCOMPARE(location.country, country);
        QCOMPARE(location.city, city);
        QCOMPARE(location.id, stableLocationId(link));
        QCOMPARE(location.link, std::optional<QString>(link));
        QVERIFY(location.online);
        QVERIFY(!location.isAuto);
        QVERIFY(location.isCustom);
        QVERIFY(!location.pingMs.has_value());
    }

    void subscriptionBody() {
        const QString body = "  vless://id@h1#" + kDe +
                             " Germany, Frankfurt\r\n\r\nhttps://not.a.server\n"
                             "vless://id@h:bad#skipped\n vless://id@h1#" +
                             kDe +
                             " Germany, Frankfurt \n"
                             "ss://YWVzOnA@h3:8388";
        const QList<LocationItem> locations = parseSubscriptionBody(body);
        QCOMPARE(locations.size(), 3);
        QCOMPARE(locations[0].link.value(), "vless://id@h1#" + kDe + " Germany, Frankfurt");
        QCOMPARE(locations[0].id, QStringLiteral("b1f38bdd1040a199dfc3bc1c22c9fc61"));
        QCOMPARE(locations[1].id, locations[0].id); // same link text, same id
        QCOMPARE(locations[0], locations[1]);
        QCOMPARE(locations[2].country, QStringLiteral("h3"));
        QCOMPARE(locations[2].city, QStringLiteral("SS"));

        const QByteArray block =
            QStringLiteral("vless://a@h1\nvless://b@h2\ntrojan://c@h3").toUtf8().toBase64();
        QCOMPARE(parseSubscriptionBody(QString::fromLatin1(block)).size(), 3);
        QVERIFY(parseSubscriptionBody(QString()).isEmpty());
    }

    void stableId() {
        QCOMPARE(stableLocationId(QStringLiteral("vless://a@b")),
                 QStringLiteral("539fb8f9d2614c77a8ff2b300a0da883"));
        QCOMPARE(stableLocationId(QString()).size(), 32);
    }

    void split_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("hasFlag");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("city"); // "-": none

        QTest::newRow("flag, comma, remark") << kDe + " Germany, Frankfurt (Premium)" << true << "Germany"
                                             << "Frankfurt (Premium)";
        QTest::newRow("flag without comma keeps the whole label")
            << kDe + " Germany" << true << kDe + " Germany"
            << "-";
        QTest::newRow("text before the flag is dropped")
            << "01 " + kDe + "  Germany ,  Berlin " << true << "Germany"
            << "Berlin";
        QTest::newRow("no flag") << "Germany, Frankfurt" << false << "Germany"
                                 << "Frankfurt";
        QTest::newRow("only the first comma splits") << "A, B, C" << false << "A"
                                                     << "B, C";
        QTest::newRow("comma first") << ",Frankfurt" << false << ",Frankfurt"
                                     << "-";
        QTest::newRow("comma last") << "Germany," << false << "Germany,"
                                    << "-";
        QTest::newRow("comma last once the remark is cut")
            << "Germany, (Premium)" << false << "Germany, (Premium)"
            << "-";
        QTest::newRow("remark at the start is not a remark") << " (Premium) A, B" << false << "(Premium) A"
                                                             << "B";
        QTest::newRow("told of a flag that isn't there") << "  Germany, Berlin" << true << "Germany"
                                                         << "Berlin";
        QTest::newRow("empty") << "" << false << ""
                               << "-";
    }
    void split() {
        QFETCH(QString, label);
        QFETCH(bool, hasFlag);
        QFETCH(QString, country);
        QFETCH(QString, city);
        const CountryCity result = splitCountryCity(label, hasFlag);
        QCOMPARE(result.country, country);
        QCOMPARE(result.city.value_or(QStringLiteral("-")), city);
    }

    void flag_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("German") << kDe + " Germany"
                                << "DE";
        QTest::newRow("inside the text") << "x" + kFr + "y"
                                         << "FR";
        QTest::newRow("first of two") << kFr + kDe << "FR";
        QTest::newRow("half a flag") << QStringLiteral("🇩 x") << "";
        QTest::newRow("split by a letter") << QStringLiteral("🇩x🇪") << "";
        QTest::newRow("indicator and another emoji") << QStringLiteral("🇩😀") << "";
        QTest::newRow("lone surrogates")
            << QString(QChar(0xD83C)) + QChar(0xD83C) + QChar(0xDDE9) + QChar(0xDDEA) << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void flag() {
        QFETCH(QString, label);
        QFETCH(QString, code);
        QCOMPARE(flagCodeFromLabel(label).value_or(QString()), code);
    }

    void shareToken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("https") << "https://app.example/v1/share/" + kCode48 << kCode48;
        QTest::newRow("http, any host") << "http://127.0.0.1:8080/v1/share/" + kCode48 << kCode48;
        QTest::newRow("query and fragment") << " https://h/v1/share/" + kCode48 + "?ref=x#top \n" << kCode48;
        QTest::newRow("scheme in capitals") << "HTTPS://h/v1/share/" + kCode48 << kCode48;
        QTest::newRow("47 characters") << "https://h/v1/share/" + kCode48.left(47) << "";
        QTest::newRow("49 characters") << "https://h/v1/share/" + kCode48 + "x"
                                       << "";
        QTest::newRow("trailing slash") << "https://h/v1/share/" + kCode48 + "/"
                                        << "";
        QTest::newRow("extra segment") << "https://h/v1/share/" + kCode48 + "/more"
                                       << "";
        QTest::newRow("other character") << "https://h/v1/share/" + kCode48.left(47) + "."
                                         << "";
        QTest::newRow("other scheme") << "ftp://h/v1/share/" + kCode48 << "";
        QTest::newRow("vless link") << "vless://id@h/v1/share/" + kCode48 << "";
        QTest::newRow("other path") << "https://h/v2/share/" + kCode48 << "";
        QTest::newRow("not a URI") << "https://h:port/v1/share/" + kCode48 << "";
        QTest::newRow("bare code") << kCode48 << "";
    }
    void shareToken() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(halcyreneShareToken(text).value_or(QString()), code);
    }
};

QTEST_GUILESS_MAIN(TestShareLinkParsing)
#include "tst_share_link_parsing.moc"
