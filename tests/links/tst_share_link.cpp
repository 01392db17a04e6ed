// ctest-label: unit
#include "links/link_format_error.h"
#include "links/share_link.h"
#include "links/unsupported_by_engine_exception.h"

#include <nlohmann/json.hpp>

#include <QTest>

using links::ShareLink;
using Json = nlohmann::ordered_json;

namespace {

QByteArray vmessLink(const QByteArray& json, const QByteArray& tail = {}) {
    return "vmess://" + json.toBase64() + tail;
}

// The record as JSON, compared member by member and in order.
void compareRecord(const ShareLink& link, const QByteArray& expected) {
    const Json want = Json::parse(expected.toStdString());
    const Json got = link.toJson();
    if (got != want)
        QFAIL(qPrintable(QStringLiteral("record differs\n  got:  %1\n  want: %2")
                             .arg(QString::fromStdString(got.dump()), QString::fromStdString(want.dump()))));
}

// A record whose fields from "insecure" on are all at their defaults; rows with other
// values there spell the record out in full.
QByteArray withRest(const char* head) {
    return QByteArray("{") + head + ",\"insecure\":false,\"alterId\":0,\"addresses\":[]}";
}

} // namespace

class TestShareLink : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("record");

        QTest::newRow("blanks and capitals")
            << QByteArray("  VLESS://ID@Host.COM  ")
            << withRest(
                   R"("protocol":"vless","server":"Host.COM","serverPort":443,"credential":"ID","network":"tcp")");
        QTest::newRow("unicode blanks and byte-order mark")
            << QByteArray("\xEF\xBB\xBF\xC2\xA0vless://id@h\xE3\x80\x80")
            << withRest(
                   R"("protocol":"vless","server":"h","serverPort":443,"credential":"id","network":"tcp")");
        QTest::newRow("vless reality grpc")
            << QByteArray(
                   "vless://b2c3@1.2.3.4:8443?type=grpc&serviceName=gg&security=reality&pbk=KEY&sid=6ba8"
                   "&fp=firefox&flow=xtls-rprx-vision&sni=www.example.com&alpn=h2,http/"
                   "1.1&spx=%2F&mode=gun#rem")
            << withRest(
                   R"("protocol":"vless","server":"1.2.3.4","serverPort":8443,"credential":"b2c3",)"
                   R"("network":"grpc","security":"reality","sni":"www.example.com","fingerprint":"firefox",)"
                   R"("publicKey":"KEY","shortId":"6ba8","flow":"xtls-rprx-vision","alpn":"h2,http/1.1",)"
                   R"("serviceName":"gg")");
        QTest::newRow("ipv6 host loses brackets")
            << QByteArray("vless://id@[2001:db8::1]:2053?type=ws&path=%2Fws&host=cdn.example.com")
            << withRest(R"("protocol":"vless","server":"2001:db8::1","serverPort":2053,"credential":"id",)"
                        R"("network":"ws","path":"/ws","host":"cdn.example.com")");
        QTest::newRow("user-info escapes, + stays")
            << QByteArray("trojan://p%40ss+w%2Bd@h.example")
            << withRest(
                   R"("protocol":"trojan","server":"h.example","serverPort":443,"credential":"p@ss+w+d",)"
                   R"("network":"tcp","security":"tls")");
        QTest::newRow("query values are form components")
            << QByteArray("vless://id@h?type=ws&path=%2Fws%3Fed%3D2048&host=a+b")
            << withRest(R"("protocol":"vless","server":"h","serverPort":443,"credential":"id",)"
                        R"("network":"ws","path":"/ws?ed=2048","host":"a b")");
        QTest::newRow("last duplicate wins, names case-sensitive")
            << QByteArray("vless://id@h?type=ws&type=grpc&TYPE=kcp")
            << withRest(
                   R"("protocol":"vless","server":"h","serverPort":443,"credential":"id","network":"grpc")");
        QTest::newRow("empty values are absent")
            << QByteArray("vless://id@h?type=&security=&sni=&fp&flow=")
            << withRest(
                   R"("protocol":"vless","server":"h","serverPort":443,"credential":"id","network":"tcp")");
        QTest::newRow("bare percent stays as written")
            << QByteArray("vless://100%@h?path=/50%zz")
            << withRest(R"("protocol":"vless","server":"h","serverPort":443,"credential":"100%",)"
                        R"("network":"tcp","path":"/50%zz")");
        QTest::newRow("trojan without security gets tls")
            << QByteArray("trojan://pw@h:8443")
            << withRest(
                   R"("protocol":"trojan","server":"h","serverPort":8443,"credential":"pw","network":"tcp",)"
                   R"("security":"tls")");
        QTest::newRow("trojan keeps an explicit security")
            << QByteArray("trojan://pw@h?security=none")
            << withRest(
                   R"("protocol":"trojan","server":"h","serverPort":443,"credential":"pw","network":"tcp",)"
                   R"("security":"none")");
        QTest::newRow("empty sni takes peer")
            << QByteArray("trojan://pw@h?sni=&peer=p.example")
            << withRest(
                   R"("protocol":"trojan","server":"h","serverPort":443,"credential":"pw","network":"tcp",)"
                   R"("security":"tls","sni":"p.example")");
        QTest::newRow("sni wins over peer")
            << QByteArray("trojan://pw@h?peer=p.example&sni=s.example")
            << withRest(
                   R"("protocol":"trojan","server":"h","serverPort":443,"credential":"pw","network":"tcp",)"
                   R"("security":"tls","sni":"s.example")");
        QTest::newRow("hy2 scheme, security none still tls, hop list and pin")
            << QByteArray(
                   "hy2://pw@h:8443?security=none&obfs=salamander&obfs-password=ob&mport=20000-30000 , 443"
                   "&pinSHA256=AB:" +
                   QByteArray(62, 'c') + "&insecure=1")
            << QByteArray(
                   R"({"protocol":"hysteria2","server":"h","serverPort":8443,"credential":"pw","network":"tcp",)"
                   R"("security":"tls","insecure":true,"obfs":"salamander","obfsPassword":"ob",)"
                   R"("serverPorts":"20000-30000,443","pinSha256":"ab)" +
                   QByteArray(62, 'c') +
                   R"(",)"
                   R"("alterId":0,"addresses":[]})");
        QTest::newRow("mport and pin only for hysteria2")
            << QByteArray("vless://id@h?mport=443&pinSHA256=" + QByteArray(64, 'a'))
            << withRest(
                   R"("protocol":"vless","server":"h","serverPort":443,"credential":"id","network":"tcp")");
        QTest::newRow("tuic")
            << QByteArray("tuic://6ba7b810-9dad-11d1-80b4-00c04fd430c8:p%3Aw@h:8443?sni=s&alpn=h3"
                          "&congestion_control=bbr&udp_relay_mode=native&allow_insecure=true")
            << QByteArray(R"({"protocol":"tuic","server":"h","serverPort":8443,"credential":"p:w",)"
                          R"("user":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","network":"tcp","security":"tls",)"
                          R"("sni":"s","alpn":"h3","insecure":true,"alterId":0,"congestionControl":"bbr",)"
                          R"("udpRelayMode":"native","addresses":[]})");
        QTest::newRow("tuic escaped colon stays in the user")
            << QByteArray("tuic://a%3Ab:pw@h")
            << withRest(R"("protocol":"tuic","server":"h","serverPort":443,"credential":"pw","user":"a:b",)"
                        R"("network":"tcp","security":"tls")");
        QTest::newRow("tuic without password")
            << QByteArray("tuic://uuid@h")
            << withRest(R"("protocol":"tuic","server":"h","serverPort":443,"user":"uuid","network":"tcp",)"
                        R"("security":"tls")");
        QTest::newRow("wireguard")
            << QByteArray("wireguard://priv%2Bkey%3D@1.2.3.4?publickey=pub&publicKey=other&address=10.0.0.2, "
                          "fd00::2,10.1.0.0/24,,&reserved=1, 2,x&presharedkey=psk1&psk=psk2&mtu=1280")
            << QByteArray(R"({"protocol":"wireguard","server":"1.2.3.4","serverPort":51820,"network":"tcp",)"
                          R"("insecure":false,"alterId":0,"privateKey":"priv+key=","peerPublicKey":"pub",)"
                          R"("preSharedKey":"psk1","addresses":["10.0.0.2/32","fd00::2/128","10.1.0.0/24"],)"
                          R"("mtu":1280,"reserved":[1,2]})");
        QTest::newRow("wg fallbacks, no address, bad mtu and reserved")
            << QByteArray("wg://k@h:4500?publicKey=pub&psk=p&reserved=a,b&mtu=big")
            << QByteArray(R"({"protocol":"wireguard","server":"h","serverPort":4500,"network":"tcp",)"
                          R"("insecure":false,"alterId":0,"privateKey":"k","peerPublicKey":"pub",)"
                          R"("preSharedKey":"p","addresses":[]})");
        QTest::newRow("wg ip fallback")
            << QByteArray("wg://k@h?publickey=pub&ip=10.0.0.9")
            << QByteArray(R"({"protocol":"wireguard","server":"h","serverPort":51820,"network":"tcp",)"
                          R"("insecure":false,"alterId":0,"privateKey":"k","peerPublicKey":"pub",)"
                          R"("addresses":["10.0.0.9/32"]})");
        QTest::newRow("socks default port")
            << QByteArray("socks://h")
            << withRest(R"("protocol":"socks","server":"h","serverPort":1080,"network":"tcp")");
        QTest::newRow("socks5 default port")
            << QByteArray("socks5://u:p@h")
            << withRest(
                   R"("protocol":"socks","server":"h","serverPort":1080,"credential":"p","user":"u","network":"tcp")");
        QTest::newRow("socks Base64 user-info")
            << QByteArray("socks5://dXNlcjpwYTpzcw@h:1081")
            << withRest(
                   R"("protocol":"socks","server":"h","serverPort":1081,"credential":"pa:ss","user":"user",)"
                   R"("network":"tcp")");
        QTest::newRow("socks user-info that is not Base64")
            << QByteArray("socks://admin@h")
            << withRest(
                   R"("protocol":"socks","server":"h","serverPort":1080,"user":"admin","network":"tcp")");
        QTest::newRow("http default port")
            << QByteArray("http://h")
            << withRest(R"("protocol":"http","server":"h","serverPort":8080,"network":"tcp")");
        QTest::newRow("http explicit port 80")
            << QByteArray("http://h:80")
            << withRest(R"("protocol":"http","server":"h","serverPort":80,"network":"tcp")");
        QTest::newRow("https gets 443 and tls")
            << QByteArray("HTTPS://u:p@h")
            << withRest(R"("protocol":"http","server":"h","serverPort":443,"credential":"p","user":"u",)"
                        R"("network":"tcp","security":"tls")");
        // User-info is split at its first ":" before decoding: an escaped ":" stays in its half.
        QTest::newRow("socks escaped colon stays in the user")
            << QByteArray("socks5://us%3Aer:pass@h")
            << withRest(R"("protocol":"socks","server":"h","serverPort":1080,"credential":"pass",)"
                        R"("user":"us:er","network":"tcp")");
        QTest::newRow("http escaped colon in both halves")
            << QByteArray("http://u%3Ax:p%3Aw@h")
            << withRest(R"("protocol":"http","server":"h","serverPort":8080,"credential":"p:w",)"
                        R"("user":"u:x","network":"tcp")");
        QTest::newRow("socks escaped colon alone is all user")
            << QByteArray("socks://us%3Aer@h")
            << withRest(
                   R"("protocol":"socks","server":"h","serverPort":1080,"user":"us:er","network":"tcp")");
        QTest::newRow("socks Base64 with escaped padding")
            << QByteArray("socks://dXNlcjpwYXM%3D@h")
            << withRest(R"("protocol":"socks","server":"h","serverPort":1080,"credential":"pas",)"
                        R"("user":"user","network":"tcp")");
        QTest::newRow("vmess with remark, tls and host as sni")
            << vmessLink(
                   R"({"v":"2","ps":"remark","add":"a.example","port":"8443","id":"uuid-1","aid":"2",)"
                   R"("net":"ws","type":"none","host":"h.example","path":"/p","tls":"tls","fp":"chrome"})",
                   "#remark")
            << withRest(
                   R"("protocol":"vmess","server":"a.example","serverPort":8443,"credential":"uuid-1",)"
                   R"("network":"ws","security":"tls","sni":"h.example","fingerprint":"chrome","path":"/p",)"
                   R"("host":"h.example")")
                   .replace(R"("alterId":0)", R"("alterId":2)");
        QTest::newRow("vmess numbers, grpc service name, no tls")
            << vmessLink(
                   R"({"add":"a","port":2083,"id":"u","aid":0,"net":"grpc","path":"svc","tls":"","sni":null,)"
                   R"("host":"x","alpn":["h2"],"extra":{"deep":[1,{"k":"v"}]}})")
            << withRest(
                   R"("protocol":"vmess","server":"a","serverPort":2083,"credential":"u","network":"grpc",)"
                   "\"alpn\":\"[\\\"h2\\\"]\",\"path\":\"svc\",\"host\":\"x\",\"serviceName\":\"svc\"");
        QTest::newRow("vmess port and aid that don't read, url-safe Base64")
            << QByteArray("vmess://") +
                   QByteArray(R"({"add":"a","port":"x","id":"u","aid":"y","v":"???"})")
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            << withRest(
                   R"("protocol":"vmess","server":"a","serverPort":443,"credential":"u","network":"tcp")");
        QTest::newRow("vmess add with blanks is trimmed, tls in capitals")
            << vmessLink(R"({"add":"  a.example\t","id":"u","tls":"TLS"})")
            << withRest(R"("protocol":"vmess","server":"a.example","serverPort":443,"credential":"u",)"
                        R"("network":"tcp","security":"tls")");
        QTest::newRow("vmess sni from the first of several hosts")
            << vmessLink(R"({"add":"a","id":"u","net":"h2","tls":"tls","host":" x.example ,y.example"})")
            << withRest(R"("protocol":"vmess","server":"a","serverPort":443,"credential":"u","network":"h2",)"
                        R"("security":"tls","sni":"x.example","host":" x.example ,y.example")");
        QTest::newRow("vmess port out of range falls back")
            << vmessLink(R"({"add":"a","port":70000,"id":"u"})")
            << withRest(
                   R"("protocol":"vmess","server":"a","serverPort":443,"credential":"u","network":"tcp")");
        QTest::newRow("vmess escapes in keys and values, last duplicate wins")
            << vmessLink(
                   R"({"\u0061dd":"first","add":"a\u00e9\ud83d\ude00","id":"u","net":"tcp","net":null})")
            << withRest(
                   R"("protocol":"vmess","server":"aé😀","serverPort":443,"credential":"u","network":"tcp")");
        QTest::newRow("ss SIP002 Base64 user with plugin")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388/?plugin=obfs-local%3Bobfs%3Dhttp"
                          "%3Bobfs-host%3Dcdn.example&x=y#name")
            << withRest(
                   R"("protocol":"shadowsocks","server":"1.2.3.4","serverPort":8388,"credential":"pass",)"
                   R"("method":"aes-256-gcm","plugin":"obfs-local","pluginOptions":"obfs=http;obfs-host=cdn.example",)"
                   R"("network":"tcp")");
        QTest::newRow("ss plugin without options")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=v2ray-plugin%3B")
            << withRest(R"("protocol":"shadowsocks","server":"h","serverPort":1,"credential":"pass",)"
                        R"("method":"aes-256-gcm","plugin":"v2ray-plugin","network":"tcp")");
        QTest::newRow("ss legacy form with plugin")
            << QByteArray("ss://") + QByteArray("aes-128-gcm:p@h.example:2").toBase64() +
                   "?plugin=simple-obfs;obfs=tls"
            << withRest(R"("protocol":"shadowsocks","server":"h.example","serverPort":2,"credential":"p",)"
                        R"("method":"aes-128-gcm","plugin":"simple-obfs","pluginOptions":"obfs=tls",)"
                        R"("network":"tcp")");
        QTest::newRow("ss plugin options without a name")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=%3Bobfs%3Dhttp")
            << withRest(R"("protocol":"shadowsocks","server":"h","serverPort":1,"credential":"pass",)"
                        R"("method":"aes-256-gcm","pluginOptions":"obfs=http","network":"tcp")");
        QTest::newRow("ss empty plugin is absent")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=")
            << withRest(R"("protocol":"shadowsocks","server":"h","serverPort":1,"credential":"pass",)"
                        R"("method":"aes-256-gcm","network":"tcp")");
        QTest::newRow("ss plain percent-encoded user")
            << QByteArray("ss://2022-blake3-aes-128-gcm:p%40ss%2Bw@h.example:443")
            << withRest(
                   R"("protocol":"shadowsocks","server":"h.example","serverPort":443,"credential":"p@ss+w",)"
                   R"("method":"2022-blake3-aes-128-gcm","network":"tcp")");
        QTest::newRow("ss legacy, password with colons, no port")
            << QByteArray("ss://") + QByteArray("chacha20-ietf-poly1305:a:b@c@h.example").toBase64() + "#x"
            << withRest(
                   R"("protocol":"shadowsocks","server":"h.example","serverPort":8388,"credential":"a:b@c",)"
                   R"("method":"chacha20-ietf-poly1305","network":"tcp")");
        QTest::newRow("ss ipv6 host")
            << QByteArray("ss://YWVzLTEyOC1nY206cA==@[::1]:9000")
            << withRest(R"("protocol":"shadowsocks","server":"::1","serverPort":9000,"credential":"p",)"
                        R"("method":"aes-128-gcm","network":"tcp")");
        QTest::newRow("xhttp parses")
            << QByteArray("vless://id@h?type=xhttp")
            << withRest(
                   R"("protocol":"vless","server":"h","serverPort":443,"credential":"id","network":"xhttp")");
    }
    void parses() {
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, record);
        try {
            compareRecord(ShareLink::parse(link.toStdString()), record);
        } catch (const links::LinkFormatError& error) {
            QFAIL(error.what());
        }
        QVERIFY(ShareLink::tryParse(link.toStdString()).has_value());
    }

    void flags_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("insecure");
        QTest::newRow("insecure TRUE") << QByteArray("insecure=TRUE") << true;
        QTest::newRow("insecure tRuE") << QByteArray("insecure=tRuE") << true;
        QTest::newRow("allowInsecure 1") << QByteArray("allowInsecure=1") << true;
        QTest::newRow("either is enough") << QByteArray("insecure=0&allowInsecure=true") << true;
        QTest::newRow("yes is not truthy") << QByteArray("insecure=yes") << false;
        QTest::newRow("on is not truthy") << QByteArray("allowInsecure=on") << false;
        QTest::newRow("0") << QByteArray("insecure=0") << false;
        QTest::newRow("absent") << QByteArray("sni=x") << false;
    }
    void flags() {
        QFETCH(QByteArray, query);
        QFETCH(bool, insecure);
        QCOMPARE(ShareLink::parse(("vless://id@h?" + query).toStdString()).insecure(), insecure);
    }

    void portRanges_data() {
        QTest::addColumn<QByteArray>("mport");
        QTest::addColumn<QString>("serverPorts"); // empty: absent
        QTest::newRow("blanks around entries") << QByteArray("20000-30000 , 443") << "20000-30000,443";
        QTest::newRow("blanks inside a range") << QByteArray("20000 - 30000") << "20000-30000";
        QTest::newRow("empty entry skipped") << QByteArray("443,,8443,") << "443,8443";
        QTest::newRow("equal bounds") << QByteArray("443-443") << "443-443";
        QTest::newRow("reversed range") << QByteArray("30000-20000,443") << "";
        QTest::newRow("port 0") << QByteArray("0,443") << "";
        QTest::newRow("above 65535") << QByteArray("443,65536") << "";
        QTest::newRow("two dashes") << QByteArray("1-2-3") << "";
        QTest::newRow("not a number") << QByteArray("443,abc") << "";
        QTest::newRow("huge number") << QByteArray("99999999999999999999") << "";
        QTest::newRow("blank") << QByteArray("%20%20") << "";
        QTest::newRow("only commas") << QByteArray(",,") << "";
    }
    void portRanges() {
        QFETCH(QByteArray, mport);
        QFETCH(QString, serverPorts);
        const auto link = ShareLink::parse(("hysteria2://pw@h?mport=" + mport).toStdString());
        QCOMPARE(QString::fromStdString(link.serverPorts().value_or("")), serverPorts);
    }

    void pin_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("colons and capitals") << ("AB:CD:" + QByteArray(60, 'E')) << true;
        QTest::newRow("63 digits") << QByteArray(63, 'a') << false;
        QTest::newRow("not hex") << QByteArray(64, 'g') << false;
    }
    void pin() {
        QFETCH(QByteArray, value);
        QFETCH(bool, kept);
        const auto link = ShareLink::parse(("hy2://pw@h?pinSHA256=" + value).toStdString());
        QCOMPARE(link.pinSha256().has_value(), kept);
        if (kept) QCOMPARE(QByteArray::fromStdString(*link.pinSha256()), value.replace(":", "").toLower());
    }

    void rejected_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("message");
        const QString decodeVmess = QStringLiteral("could not decode vmess:// payload: ");
        const QString decodeSs = QStringLiteral("could not decode ss:// payload: ");

        QTest::newRow("no separator") << QByteArray("example.com:443") << "not a share link";
        QTest::newRow("separator first") << QByteArray("://id@h") << "not a share link";
        QTest::newRow("blank") << QByteArray(" \t ") << "not a share link";
        QTest::newRow("unknown scheme lower-cased")
            << QByteArray("FOO+Bar://x") << "unsupported share link scheme: foo+bar";
        QTest::newRow("text before the separator is not a scheme, so not repeated")
            << QByteArray("my password is hunter2 https://x") << "unsupported share link scheme";
        QTest::newRow("a scheme too long to repeat")
            << QByteArray(QByteArray(33, 'a') + "://x") << "unsupported share link scheme";
        QTest::newRow("vless port not a number") << QByteArray("vless://id@h:abc") << "malformed share link";
        QTest::newRow("vless port too large") << QByteArray("vless://id@h:65536") << "malformed share link";
        QTest::newRow("vless port overflow")
            << QByteArray("vless://id@h:99999999999999999999") << "malformed share link";
        QTest::newRow("vless port 0") << QByteArray("vless://id@h:0") << "malformed share link";
        QTest::newRow("vless bad ipv6")
            << QByteArray("vless://id@[2001:db8::zz]:443") << "malformed share link";
        QTest::newRow("vless unclosed bracket")
            << QByteArray("vless://id@[::1:443") << "malformed share link";
        QTest::newRow("vless space in host") << QByteArray("vless://id@ho st") << "malformed share link";
        QTest::newRow("vless invalid UTF-8") << QByteArray("vless://id@h#\xff") << "malformed share link";
        QTest::newRow("vless escape not UTF-8 in user-info")
            << QByteArray("vless://%C3@h") << "malformed share link";
        QTest::newRow("vless escape not UTF-8 in query")
            << QByteArray("vless://id@h?x=%FF") << "malformed share link";
        QTest::newRow("vless without user-info")
            << QByteArray("vless://h:443") << "share link is missing credentials or host";
        QTest::newRow("trojan empty host")
            << QByteArray("trojan://pw@:443") << "share link is missing credentials or host";
        QTest::newRow("hysteria2 empty user-info")
            << QByteArray("hysteria2://@h") << "share link is missing credentials or host";
        QTest::newRow("tuic without user-info")
            << QByteArray("tuic://h:443") << "tuic link is missing credentials or host";
        QTest::newRow("tuic not a URI")
            << QByteArray("tuic://u@h:x") << "tuic link is missing credentials or host";
        QTest::newRow("wireguard without host")
            << QByteArray("wg://key@") << "wireguard link is missing private key or host";
        QTest::newRow("wireguard not a URI") << QByteArray("wireguard://k@h:port?publickey=p")
                                             << "wireguard link is missing private key or host";
        QTest::newRow("wireguard without publickey")
            << QByteArray("wg://k@h?publickey=&pk=x") << "wireguard link is missing publickey";
        QTest::newRow("socks without host") << QByteArray("socks://u:p@") << "proxy link is missing host";
        QTest::newRow("http not a URI") << QByteArray("http://h:8o") << "proxy link is missing host";
        QTest::newRow("vmess not Base64")
            << QByteArray("vmess://not base64") << decodeVmess + "invalid Base64";
        QTest::newRow("vmess line break inside")
            << QByteArray("vmess://") + QByteArray(R"({"add":"a","id":"u"})").toBase64().insert(8, '\n')
            << decodeVmess + "invalid Base64";
        QTest::newRow("vmess wrong padding")
            << QByteArray("vmess://e30=") + "=" << decodeVmess + "invalid Base64";
        QTest::newRow("vmess not UTF-8") << vmessLink("{\"add\":\"\xff\"}") << decodeVmess + "invalid UTF-8";
        QTest::newRow("vmess not JSON") << vmessLink("{add}") << decodeVmess + "invalid JSON";
        QTest::newRow("vmess trailing text")
            << vmessLink(R"({"add":"a","id":"u"} x)") << decodeVmess + "invalid JSON";
        QTest::newRow("vmess lone surrogate")
            << vmessLink(R"({"add":"\ud800","id":"u"})") << decodeVmess + "invalid JSON";
        QTest::newRow("vmess array") << vmessLink("[1,2]") << decodeVmess + "JSON value is not an object";
        QTest::newRow("vmess empty payload") << QByteArray("vmess://") << decodeVmess + "invalid JSON";
        QTest::newRow("vmess without add") << vmessLink(R"({"id":"u","add":""})") << "vmess link missing add";
        QTest::newRow("vmess add of blanks")
            << vmessLink(R"({"id":"u","add":"  "})") << "vmess link missing add";
        QTest::newRow("vmess without id") << vmessLink(R"({"add":"a","id":null})") << "vmess link missing id";
        QTest::newRow("ss legacy not Base64") << QByteArray("ss://!!!") << decodeSs + "invalid Base64";
        QTest::newRow("ss legacy not UTF-8")
            << QByteArray("ss://") + QByteArray("\xff:p@h:1").toBase64() << decodeSs + "invalid UTF-8";
        QTest::newRow("ss @ first") << QByteArray("ss://@h:8388") << decodeSs + "invalid Base64";
        QTest::newRow("ss user escape not UTF-8")
            << QByteArray("ss://a%FF@h:8388") << decodeSs + "invalid percent-encoding";
        QTest::newRow("ss legacy without @")
            << QByteArray("ss://") + QByteArray("aes:p").toBase64() << "shadowsocks link missing host";
        QTest::newRow("ss user without colon")
            << QByteArray("ss://method@h:8388") << "shadowsocks link missing method:password";
        QTest::newRow("ss empty host") << QByteArray("ss://YWVzOnA@:8388") << "shadowsocks link missing host";
        QTest::newRow("ss query escape not UTF-8")
            << QByteArray("ss://YWVzOnA@h:1?plugin=%FF") << decodeSs + "invalid percent-encoding";
        QTest::newRow("ss query not UTF-8")
            << QByteArray("ss://YWVzOnA@h:1?plugin=v2ray\xF5") << decodeSs + "invalid UTF-8";
        QTest::newRow("ss bad port") << QByteArray("ss://YWVzOnA@h:99999") << "invalid port in URI";
        QTest::newRow("ss bad host") << QByteArray("ss://YWVzOnA@h<x>:1") << "invalid host in URI";
    }
    void rejected() {
        QFETCH(QByteArray, link);
        QFETCH(QString, message);
        try {
            ShareLink::parse(link.toStdString());
            QFAIL("parsed");
        } catch (const links::LinkFormatError& error) {
            QCOMPARE(QString::fromStdString(error.what()), message);
            QCOMPARE(QString::fromStdString(error.message()), message);
            QCOMPARE(QString::fromStdString(error.toString()), "LinkFormatError: " + message);
        }
        QVERIFY(!ShareLink::tryParse(link.toStdString()).has_value());
    }

    void textForms() {
        const std::vector<std::pair<links::LinkProtocol, const char*>> protocols = {
            {links::LinkProtocol::vless, "vless"},
            {links::LinkProtocol::vmess, "vmess"},
            {links::LinkProtocol::trojan, "trojan"},
            {links::LinkProtocol::shadowsocks, "shadowsocks"},
            {links::LinkProtocol::hysteria2, "hysteria2"},
            {links::LinkProtocol::tuic, "tuic"},
            {links::LinkProtocol::wireguard, "wireguard"},
            {links::LinkProtocol::socks, "socks"},
            {links::LinkProtocol::http, "http"}};
        int order = 0;
        for (const auto& [protocol, name] : protocols) {
            QCOMPARE(static_cast<int>(protocol), order++);
            QCOMPARE(links::toString(protocol), std::string("LinkProtocol.") + name);
        }
        QCOMPARE(links::toString(links::TunnelEngine::singBox), std::string("TunnelEngine.singBox"));

        const links::UnsupportedByEngineException withReason(links::LinkProtocol::vless,
                                                             links::TunnelEngine::singBox, "xhttp transport");
        QCOMPARE(
            std::string(withReason.what()),
            std::string("UnsupportedByEngineException: vless (xhttp transport) is not supported by singBox"));
        const links::UnsupportedByEngineException withoutReason(links::LinkProtocol::tuic,
                                                                links::TunnelEngine::singBox, std::nullopt);
        QCOMPARE(withoutReason.toString(),
                 std::string("UnsupportedByEngineException: tuic is not supported by singBox"));
        QVERIFY(withoutReason.protocol() == links::LinkProtocol::tuic);
        QVERIFY(!withoutReason.reason().has_value());
    }

    // The transport table, and the links the engine could never run (see the builder for why).
    void engineSupport_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("reason"); // empty: supported
        const QByteArray key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
        const QByteArray uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

        QTest::newRow("xhttp") << QByteArray("vless://id@h?type=xhttp") << "xhttp transport";
        QTest::newRow("splithttp") << QByteArray("trojan://pw@h?type=splithttp") << "xhttp transport";
        QTest::newRow("kcp") << vmessLink(R"({"add":"a","id":"u","net":"kcp"})") << "kcp transport";
        QTest::newRow("compared exactly") << QByteArray("vless://id@h?type=KCP") << "";
        QTest::newRow("h2") << QByteArray("vless://id@h?type=h2") << "";
        QTest::newRow("http transport") << QByteArray("vless://id@h?type=http") << "";
        QTest::newRow("ws") << QByteArray("vless://id@h?type=ws") << "";
        QTest::newRow("tuic uuid") << QByteArray("tuic://" + uuid + ":p@h") << "";
        QTest::newRow("tuic user not a UUID") << QByteArray("tuic://user:p@h") << "user is not a UUID";
        QTest::newRow("tuic UUID without dashes")
            << QByteArray("tuic://6ba7b8109dad11d180b400c04fd430c8@h") << "";
        QTest::newRow("tuic braced UUID") << QByteArray("tuic://%7B" + uuid + "%7D:p@h") << "";
        QTest::newRow("tuic urn UUID") << QByteArray("tuic://URN%3Auuid%3A" + uuid + ":p@h") << "";
        QTest::newRow("tuic 31 digits")
            << QByteArray("tuic://6ba7b8109dad11d180b400c04fd430c@h") << "user is not a UUID";
        QTest::newRow("tuic 32 digits, not hex")
            << QByteArray("tuic://6ba7b8109dad11d180b400c04fd430cg@h") << "user is not a UUID";
        QTest::newRow("tuic dashes misplaced")
            << QByteArray("tuic://6ba7b810-9dad11d1-80b4-00c04fd430c8-@h") << "user is not a UUID";
        QTest::newRow("hy2 obfs salamander")
            << QByteArray("hy2://pw@h?obfs=salamander&obfs-password=x") << "";
        QTest::newRow("hy2 obfs without password")
            << QByteArray("hy2://pw@h?obfs=salamander") << "obfs without password";
        QTest::newRow("hy2 other obfs type")
            << QByteArray("hy2://pw@h?obfs=gost&obfs-password=x") << "unsupported obfs type";
        QTest::newRow("hy2 obfs password alone") << QByteArray("hy2://pw@h?obfs-password=x") << "";
        QTest::newRow("vless vision")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&flow=xtls-rprx-vision") << "";
        QTest::newRow("vless vision udp443")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&flow=xtls-rprx-vision-udp443") << "";
        QTest::newRow("vless old flow with reality")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&flow=xtls-rprx-direct")
            << "unsupported flow";
        QTest::newRow("vless old flow over ws is ignored")
            << QByteArray("vless://id@h?type=ws&flow=xtls-rprx-direct") << "";
        QTest::newRow("reality key not 32 bytes")
            << QByteArray("vless://id@h?security=reality&pbk=abcd") << "invalid REALITY public key";
        QTest::newRow("reality short id odd")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&sid=abc")
            << "invalid REALITY short id";
        QTest::newRow("reality short id too long")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&sid=" + QByteArray(18, 'a'))
            << "invalid REALITY short id";
        QTest::newRow("reality short id not hex")
            << QByteArray("vless://id@h?security=reality&pbk=" + key + "&sid=zz")
            << "invalid REALITY short id";
        QTest::newRow("reality in capitals, old flow")
            << QByteArray("vless://id@h?security=REALITY&pbk=" + key + "&flow=xtls-rprx-direct")
            << "unsupported flow";
        QTest::newRow("reality in capitals, bad key")
            << QByteArray("vless://id@h?security=Reality&pbk=abcd") << "invalid REALITY public key";
        QTest::newRow("reality without key is plain tls")
            << QByteArray("vless://id@h?security=reality&sid=zz") << "";
        QTest::newRow("wg good") << QByteArray("wg://" + key + "@h?publickey=" + key +
                                               "&address=10.0.0.2&reserved=0,255,7")
                                 << "";
        QTest::newRow("wg short key") << QByteArray("wg://abc@h?publickey=" + key) << "invalid key";
        QTest::newRow("wg + decoded as a space")
            << QByteArray("wg://" + key + "@h?publickey=ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=")
            << "invalid key";
        QTest::newRow("wg bad pre-shared key")
            << QByteArray("wg://" + key + "@h?publickey=" + key + "&psk=x") << "invalid key";
        QTest::newRow("wg bad address")
            << QByteArray("wg://" + key + "@h?publickey=" + key + "&address=10.0.0.256") << "invalid address";
        QTest::newRow("wg bad prefix length")
            << QByteArray("wg://" + key + "@h?publickey=" + key + "&address=10.0.0.2/33")
            << "invalid address";
        QTest::newRow("wg two reserved bytes")
            << QByteArray("wg://" + key + "@h?publickey=" + key + "&reserved=1,2,x")
            << "invalid reserved bytes";
        QTest::newRow("wg reserved above 255")
            << QByteArray("wg://" + key + "@h?publickey=" + key + "&reserved=1,2,256")
            << "invalid reserved bytes";
        QTest::newRow("ss empty method") << QByteArray("ss://%3Apass@h:1") << "missing method";
        QTest::newRow("ss unknown method") << QByteArray("ss://aes-256-ocb:p@h:1") << "unsupported method";
        QTest::newRow("ss method in capitals") << QByteArray("ss://AES-256-GCM:p@h:1") << "";
        QTest::newRow("ss without password") << QByteArray("ss://aes-256-gcm:@h:1") << "missing password";
        QTest::newRow("ss none without password") << QByteArray("ss://none:@h:1") << "";
        // 2022 keys: 16 bytes for aes-128, 32 for the others, in any Base64 form.
        const QByteArray key16 = QByteArray(16, 'k').toBase64();
        const QByteArray key32 = QByteArray(32, 'k').toBase64();
        QTest::newRow("ss 2022 aes-128 key")
            << QByteArray("ss://2022-blake3-aes-128-gcm:" + key16.toPercentEncoding() + "@h:1") << "";
        QTest::newRow("ss 2022 aes-128 key of 32 bytes")
            << QByteArray("ss://2022-blake3-aes-128-gcm:" + key32.toPercentEncoding() + "@h:1")
            << "invalid 2022 key";
        QTest::newRow("ss 2022 aes-256 key of 16 bytes")
            << QByteArray("ss://2022-blake3-aes-256-gcm:" + key16.toPercentEncoding() + "@h:1")
            << "invalid 2022 key";
        QTest::newRow("ss 2022 key that is a plain password")
            << QByteArray("ss://2022-blake3-aes-256-gcm:secret@h:1") << "invalid 2022 key";
        QTest::newRow("ss 2022 url-safe key without padding")
            << QByteArray("ss://2022-blake3-aes-256-gcm:" +
                          QByteArray(32, '\xfb')
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                          "@h:1")
            << "";
        QTest::newRow("ss 2022 identity and user keys")
            << QByteArray("ss://2022-blake3-aes-256-gcm:" + key32 + "%3A" + key32 + "@h:1") << "";
        QTest::newRow("ss 2022 identity key of the wrong length")
            << QByteArray("ss://2022-blake3-aes-256-gcm:" + key16 + "%3A" + key32 + "@h:1")
            << "invalid 2022 key";
        QTest::newRow("ss 2022 chacha takes one key")
            << QByteArray("ss://2022-blake3-chacha20-poly1305:" + key32 + "%3A" + key32 + "@h:1")
            << "invalid 2022 key";
        // Plugins: the two the engine carries, with options it accepts.
        const QByteArray ss = "ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=";
        QTest::newRow("ss obfs-local") << QByteArray(ss + "obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Dx") << "";
        QTest::newRow("ss simple-obfs") << QByteArray(ss + "simple-obfs") << "";
        QTest::newRow("ss obfs mode unknown")
            << QByteArray(ss + "obfs-local%3Bobfs%3Dwebsocket") << "invalid plugin options";
        QTest::newRow("ss obfs first value counts")
            << QByteArray(ss + "obfs-local%3Bobfs%3Dhttp%3Bobfs%3Dx") << "";
        QTest::newRow("ss unknown plugin") << QByteArray(ss + "kcptun%3Bmode%3Dfast") << "unsupported plugin";
        QTest::newRow("ss plugin name in capitals") << QByteArray(ss + "Obfs-Local") << "unsupported plugin";
        QTest::newRow("ss options without a plugin")
            << QByteArray(ss + "%3Bobfs%3Dhttp") << "unsupported plugin";
        QTest::newRow("ss v2ray-plugin websocket tls")
            << QByteArray(ss + "v2ray-plugin%3Btls%3Bhost%3Dcdn.example%3Bpath%3D%2Fws%3Bmux%3D4") << "";
        QTest::newRow("ss v2ray-plugin escaped semicolon")
            << QByteArray(ss + "v2ray-plugin%3Bpath%3D%2Fa%5C%3Bb") << "";
        QTest::newRow("ss v2ray-plugin mux not a number")
            << QByteArray(ss + "v2ray-plugin%3Bmux%3Dmany") << "invalid plugin options";
        QTest::newRow("ss v2ray-plugin quic with tls")
            << QByteArray(ss + "v2ray-plugin%3Bmode%3Dquic%3Btls") << "";
        QTest::newRow("ss v2ray-plugin quic without tls")
            << QByteArray(ss + "v2ray-plugin%3Bmode%3Dquic") << "invalid plugin options";
        QTest::newRow("ss v2ray-plugin other mode")
            << QByteArray(ss + "v2ray-plugin%3Bmode%3Dgrpc") << "invalid plugin options";
        QTest::newRow("ss v2ray-plugin certificate file")
            << QByteArray(ss + "v2ray-plugin%3Btls%3Bcert%3D%2Fetc%2Fcert.pem")
            << "plugin certificate options";
        QTest::newRow("ss v2ray-plugin raw certificate")
            << QByteArray(ss + "v2ray-plugin%3Btls%3BcertRaw%3DMIIB") << "plugin certificate options";
        QTest::newRow("ss plugin options with an empty key")
            << QByteArray(ss + "obfs-local%3Bobfs%3Dhttp%3B%3Bx") << "invalid plugin options";
        QTest::newRow("ss plugin options ending in an escape")
            << QByteArray(ss + "obfs-local%3Bobfs-host%3Dx%5C") << "invalid plugin options";
        // A certificate pin only means something while the certificate is verified.
        const QByteArray pin = "&pinSHA256=" + QByteArray(64, 'a');
        QTest::newRow("pin with verification on") << QByteArray("hy2://pw@h?x=1" + pin) << "";
        QTest::newRow("pin with insecure")
            << QByteArray("hy2://pw@h?insecure=1" + pin) << "certificate pin with verification off";
        QTest::newRow("pin with allowInsecure")
            << QByteArray("hy2://pw@h?allowInsecure=true" + pin) << "certificate pin with verification off";
        QTest::newRow("insecure with a pin that does not read")
            << QByteArray("hy2://pw@h?insecure=1&pinSHA256=abc") << "";
        // Names in other scripts are written in their ASCII form; one that has none is refused.
        QTest::newRow("international server and sni")
            << QByteArray(
                   "vless://id@b%C3%BCcher.example?sni=%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84")
            << "";
        QTest::newRow("server without an ASCII form")
            << QByteArray("trojan://pw@%F0%9F%98%80.example") << "invalid international host name";
        QTest::newRow("vmess server without an ASCII form")
            << vmessLink(R"({"add":"\u0301abc.example","id":"u"})") << "invalid international host name";
        QTest::newRow("sni without an ASCII form")
            << QByteArray("hy2://pw@h?sni=%F0%9F%98%80") << "invalid international host name";
        QTest::newRow("sni label too long")
            << QByteArray("tuic://" + uuid +
                          "@h?sni=" + QByteArray("\xC3\xBC").repeated(64).toPercentEncoding())
            << "invalid international host name";
        QTest::newRow("ws host without an ASCII form")
            << QByteArray("vless://id@h?type=ws&host=%F0%9F%98%80") << "invalid international host name";
        QTest::newRow("h2 host list with one bad name")
            << QByteArray("vless://id@h?type=h2&host=a.example,%F0%9F%98%80")
            << "invalid international host name";
        QTest::newRow("host unused over tcp") << QByteArray("vless://id@h?host=%F0%9F%98%80") << "";
    }
    void engineSupport() {
        QFETCH(QByteArray, link);
        QFETCH(QString, reason);
        const auto parsed = ShareLink::parse(link.toStdString());
        const auto got = parsed.unsupportedReason(links::TunnelEngine::singBox);
        QCOMPARE(QString::fromStdString(got.value_or("")), reason);
        QCOMPARE(parsed.supportedBy(links::TunnelEngine::singBox), reason.isEmpty());
    }

    void hugeAndHostileInput() {
        // Linear work and no crash on large inputs; the messages stay the fixed ones.
        const std::string longHost = "vless://id@" + std::string(1 << 20, 'a') + ":443";
        QCOMPARE(QString::fromStdString(ShareLink::parse(longHost).server()).size(), 1 << 20);
        const std::string manyParams = "vless://id@h?" + [] {
            std::string q;
            for (int i = 0; i < 100000; ++i)
                q += "type=ws&";
            return q;
        }();
        QCOMPARE(ShareLink::parse(manyParams).network(), std::string("ws"));
        std::string deep =
            "{\"add\":\"a\",\"id\":\"u\",\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
        QCOMPARE(ShareLink::parse(vmessLink(QByteArray::fromStdString(deep)).toStdString()).server(),
                 std::string("a"));
        std::string unclosed = "{\"add\":\"a\",\"id\":\"u\",\"x\":" + std::string(200000, '[') + "}";
        QVERIFY(!ShareLink::tryParse(vmessLink(QByteArray::fromStdString(unclosed)).toStdString()));
        std::string escapes = "vless://id@h?path=";
        for (int i = 0; i < 10; ++i)
            escapes += "%25";
        QCOMPARE(ShareLink::parse(escapes).path().value(),
                 std::string(10, '%')); // decoded once, not repeatedly
    }
};

QTEST_GUILESS_MAIN(TestShareLink)
#include "tst_share_link.moc"
