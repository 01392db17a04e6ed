// ctest-label: unit
#include "links/text.h"
#include "links/uri.h"

#include <QTest>

class TestLinkTextReading : public QObject {
    Q_OBJECT
private slots:
    void uri_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QByteArray>("userInfo");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port"); // 0: none
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");    // "-": absent
        QTest::addColumn<QByteArray>("fragment"); // "-": absent

        QTest::newRow("full") << QByteArray("vless://u:p@host.example:8443/p/a?x=1&y#frag") << true
                              << QByteArray("vless") << QByteArray("u:p") << QByteArray("host.example")
                              << 8443 << QByteArray("/p/a") << QByteArray("x=1&y") << QByteArray("frag");
        QTest::newRow("last @ splits user-info")
            << QByteArray("trojan://a@b@h") << true << QByteArray("trojan") << QByteArray("a@b")
            << QByteArray("h") << 0 << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("ipv6 with port")
            << QByteArray("ss://[fe80::1:2]:1") << true << QByteArray("ss") << QByteArray("")
            << QByteArray("fe80::1:2") << 1 << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("ipv6 with ipv4 tail")
            << QByteArray("ss://[::ffff:1.2.3.4]") << true << QByteArray("ss") << QByteArray("")
            << QByteArray("::ffff:1.2.3.4") << 0 << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("empty port is none")
            << QByteArray("a://h:") << true << QByteArray("a") << QByteArray("") << QByteArray("h") << 0
            << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("leading zeros in port")
            << QByteArray("a://h:00000443") << true << QByteArray("a") << QByteArray("") << QByteArray("h")
            << 443 << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("escaped host")
            << QByteArray("a://ex%61mple.com") << true << QByteArray("a") << QByteArray("")
            << QByteArray("example.com") << 0 << QByteArray("") << QByteArray("-") << QByteArray("-");
        QTest::newRow("non-ASCII host and fragment")
            << QByteArray("a://пример.рф#🇩🇪 x") << true << QByteArray("a") << QByteArray("")
            << QByteArray("пример.рф") << 0 << QByteArray("") << QByteArray("-") << QByteArray("🇩🇪 x");
        QTest::newRow("no authority")
            << QByteArray("https:/v1/share/x?q") << true << QByteArray("https") << QByteArray("")
            << QByteArray("") << 0 << QByteArray("/v1/share/x") << QByteArray("q") << QByteArray("-");
        QTest::newRow("empty query and fragment")
            << QByteArray("a://h?#") << true << QByteArray("a") << QByteArray("") << QByteArray("h") << 0
            << QByteArray("") << QByteArray("") << QByteArray("");
        const QByteArray none;
        for (const char* bad :
             {"", "1a://h", "no-scheme", "a://h:x", "a://h:65536", "a://h:0", "a://[::1", "a://[::1]x",
              "a://[1:2:3:4:5:6:7:8:9]", "a://[::1::]", "a://[1.2.3.4]", "a://[fe80::1%25eth0]", "a://h h",
              "a://h%zz", "a://h%2F", "a://h<", "a://h#\xff"})
            QTest::newRow(bad) << QByteArray(bad) << false << none << none << none << 0 << none << none
                               << none;
    }
    void uri() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        const std::string source = text.toStdString();
        std::string_view error;
        const auto uri = links::readUri(source, &error);
        QCOMPARE(uri.has_value(), ok);
        if (!ok) {
            QVERIFY(!error.empty());
            return;
        }
        QFETCH(QByteArray, scheme);
        QFETCH(QByteArray, userInfo);
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, fragment);
        auto bytes = [](std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); };
        auto optional = [&](const std::optional<std::string_view>& v) {
            return v ? bytes(*v) : QByteArray("-");
        };
        QCOMPARE(bytes(uri->scheme), scheme);
        QCOMPARE(bytes(uri->userInfo), userInfo);
        QCOMPARE(QByteArray::fromStdString(uri->host), host);
        QCOMPARE(uri->port.value_or(0), port);
        QCOMPARE(bytes(uri->path), path);
        QCOMPARE(optional(uri->query), query);
        QCOMPARE(optional(uri->fragment), fragment);
    }

    void percentDecoding_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("form");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("plus kept") << QByteArray("a+b%2B") << false << true << QByteArray("a+b+");
        QTest::newRow("plus as space") << QByteArray("a+b%2B") << true << true << QByteArray("a b+");
        QTest::newRow("UTF-8 escapes")
            << QByteArray("%F0%9F%87%A9%F0%9F%87%AA") << false << true << QByteArray("🇩🇪");
        QTest::newRow("bare percent") << QByteArray("50%-%4") << false << true << QByteArray("50%-%4");
        QTest::newRow("decoded once") << QByteArray("%2541") << false << true << QByteArray("%41");
        QTest::newRow("not UTF-8") << QByteArray("%FF") << false << false << QByteArray();
        QTest::newRow("overlong") << QByteArray("%C0%AF") << false << false << QByteArray();
        QTest::newRow("surrogate") << QByteArray("%ED%A0%80") << false << false << QByteArray();
    }
    void percentDecoding() {
        QFETCH(QByteArray, text);
        QFETCH(bool, form);
        QFETCH(bool, ok);
        QFETCH(QByteArray, decoded);
        std::string out;
        QCOMPARE(links::percentDecode(text.toStdString(), out, form), ok);
        if (ok) QCOMPARE(QByteArray::fromStdString(out), decoded);
    }

    void base64_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("padded") << QByteArray("aGk/Pz4+") << true << QByteArray("hi?\?>>");
        QTest::newRow("url-safe") << QByteArray("aGk_Pz4-") << true << QByteArray("hi?\?>>");
        QTest::newRow("missing one pad") << QByteArray("YWI") << true << QByteArray("ab");
        QTest::newRow("missing two pads") << QByteArray("YQ") << true << QByteArray("a");
        QTest::newRow("escaped padding") << QByteArray("YQ%3D%3D") << true << QByteArray("a");
        QTest::newRow("escaped alphabet") << QByteArray("aGk%2FPz4%2B") << true << QByteArray("hi?\?>>");
        QTest::newRow("empty") << QByteArray("") << true << QByteArray("");
        QTest::newRow("wrong padding") << QByteArray("YQ=") << false << QByteArray();
        QTest::newRow("too much padding") << QByteArray("YWJj=") << false << QByteArray();
        QTest::newRow("three pads") << QByteArray("Y===") << false << QByteArray();
        QTest::newRow("data after padding") << QByteArray("YQ==YQ==") << false << QByteArray();
        QTest::newRow("one char left") << QByteArray("YWJjZ") << false << QByteArray();
        QTest::newRow("white space") << QByteArray("YW Jj") << false << QByteArray();
        QTest::newRow("line break") << QByteArray("YWJj\nZGVm") << false << QByteArray();
        QTest::newRow("bare percent") << QByteArray("YW%Jj") << false << QByteArray();
    }
    void base64() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, decoded);
        const auto out = links::readBase64(text.toStdString());
        QCOMPARE(out.has_value(), ok);
        if (ok) QCOMPARE(QByteArray::fromStdString(*out), decoded);
    }

    void utf8_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("plain ascii text, long enough for words") << true;
        QTest::newRow("mixed") << QByteArray("aé€😀 and more ascii after it") << true;
        QTest::newRow("max") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("lone continuation") << QByteArray("abc\x80") << false;
        QTest::newRow("truncated") << QByteArray("abcdefgh\xE2\x82") << false;
        QTest::newRow("overlong") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xB0\x80") << false;
        QTest::newRow("above max") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("C0") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("FF") << QByteArray("\xFF") << false;
    }
    void utf8() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(links::isValidUtf8(text.toStdString()), valid);
    }

    void trim_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("ascii") << QByteArray(" \t\r\nx y\x0b\x0c") << QByteArray("x y");
        QTest::newRow("unicode") << QByteArray("\xEF\xBB\xBF\xE2\x80\x83x\xE3\x80\x80\xC2\x85")
                                 << QByteArray("x");
        QTest::newRow("all space") << QByteArray("\xC2\xA0 ") << QByteArray("");
        QTest::newRow("broken tail kept") << QByteArray("x\xE2\x80") << QByteArray("x\xE2\x80");
        QTest::newRow("zero width space is not white space")
            << QByteArray("\xE2\x80\x8Bx") << QByteArray("\xE2\x80\x8Bx");
    }
    void trim() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, trimmed);
        const std::string source = text.toStdString();
        const std::string_view out = links::trimSpace(source);
        QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), trimmed);
    }

    void integers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("443") << true << 443;
        QTest::newRow("blanks and sign") << QByteArray(" -12 ") << true << -12;
        QTest::newRow("plus") << QByteArray("+7") << true << 7;
        QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
        QTest::newRow("min") << QByteArray("-2147483648") << true << int(-2147483648LL);
        QTest::newRow("overflow") << QByteArray("2147483648") << false << 0;
        QTest::newRow("long overflow") << QByteArray("99999999999999999999999999") << false << 0;
        QTest::newRow("fraction") << QByteArray("443.0") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        QTest::newRow("sign only") << QByteArray("-") << false << 0;
        QTest::newRow("hex") << QByteArray("0x1BB") << false << 0;
    }
    void integers() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const auto out = links::readInt(text.toStdString());
        QCOMPARE(out.has_value(), ok);
        if (ok) QCOMPARE(*out, value);
    }
};

QTEST_GUILESS_MAIN(TestLinkTextReading)
#include "tst_link_text_reading.moc"
