// ctest-label: unit
#include "links/subscription.h"

#include <QTest>

namespace {

QStringList extract(const QByteArray& body) {
    QStringList out;
    for (const std::string& link : links::extractShareLinks(body.toStdString()))
        out.append(QString::fromStdString(link));
    return out;
}

const QByteArray kThree = "vless://a@h1:443#one\nvmess://eyJhZGQiOiJhIn0=\nss://YWVzOnA@h3:8388";

} // namespace

class TestShareLinkExtraction : public QObject {
    Q_OBJECT
private slots:
    void extracts_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("links");
        const QStringList three = {"vless://a@h1:443#one",
                                   "vmess://eyJhZGQiOiJhIn0=", "ss://YWVzOnA@h3:8388"};

        QTest::newRow("plain lines") << kThree << three;
        QTest::newRow("one Base64 block") << kThree.toBase64() << three;
        QTest::newRow("URL-safe Base64 without padding, blanks around")
            << "  \n" + kThree.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                   "\r\n"
            << three;
        QTest::newRow("Base64 split over lines is not decoded")
            << kThree.toBase64().insert(20, "\n") << QStringList();
        QTest::newRow("Base64 of text without :// is the plain body")
            << QByteArray("bm90aGluZyBoZXJl") << QStringList();
        QTest::newRow("windows line ends, blank lines, leading blanks, http dropped")
            << QByteArray("\r\n  trojan://p@h:443  \r\n\r\n\thttps://example.com/sub\r\nhttp://h\r\n"
                          "\xC2\xA0HY2://p@h\r\n")
            << QStringList{"trojan://p@h:443", "HY2://p@h"};
        QTest::newRow("every known scheme, duplicates kept")
            << QByteArray("vless://x\nvmess://x\ntrojan://x\nss://x\nhysteria2://x\nhy2://x\ntuic://x\n"
                          "wireguard://x\nwg://x\nsocks://x\nsocks5://x\nvless://x")
            << QStringList{"vless://x",     "vmess://x", "trojan://x", "ss://x",
                           "hysteria2://x", "hy2://x",   "tuic://x",   "wireguard://x",
                           "wg://x",        "socks://x", "socks5://x", "vless://x"};
        QTest::newRow("unknown schemes and lines without a scheme")
            << QByteArray("ftp://x\n://x\nvless:/x\n# comment\nsocks4://x\nvlessx://y\nwg://ok")
            << QStringList{"wg://ok"};
        QTest::newRow("empty") << QByteArray("") << QStringList();
        QTest::newRow("only blanks") << QByteArray(" \r\n\t ") << QStringList();
    }
    void extracts() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, links);
        QCOMPARE(extract(body), links);
    }

    void largeBody() {
        QByteArray body;
        for (int i = 0; i < 20000; ++i)
            body += "vless://id@h" + QByteArray::number(i) + "\n";
        QCOMPARE(links::extractShareLinks(body.toStdString()).size(), std::size_t(20000));
        QCOMPARE(links::extractShareLinks(body.toBase64().toStdString()).size(), std::size_t(20000));
        // A large block that is not Base64 (and not links) is just text.
        QVERIFY(links::extractShareLinks(std::string(1 << 22, 'A') + "!").empty());
    }
};

QTEST_GUILESS_MAIN(TestShareLinkExtraction)
#include "tst_share_link_extraction.moc"
