// ctest-label: unit
#include "links/share_link.h"
#include "links/sing_box_proxy.h"
#include "links/unsupported_by_engine_exception.h"

#include <QTest>

using links::ShareLink;
using links::SingBoxProxy;

namespace {

// 32 bytes 0..31 as URL-safe Base64 without padding, and as standard Base64.
const QByteArray kKeyUrl = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
const QByteArray kKeyStd = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const QByteArray kUuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

QByteArray vmessLink(const QByteArray& json) {
    return "vmess://" + json.toBase64();
}

} // namespace

class TestSingBoxProxy : public QObject {
    Q_OBJECT
private slots:
    void builds_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("outbound");
        QTest::addColumn<bool>("endpoint");

        // vless
        QTest::newRow("vless without security still gets tls")
            << QByteArray("vless://id@h")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true}})")
            << false;
        QTest::newRow("vless security none is plain")
            << QByteArray("vless://id@h:80?security=none&type=ws&host=cdn")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":80,"uuid":"id",)"
                          R"("transport":{"type":"ws","path":"/","headers":{"Host":"cdn"}}})")
            << false;
        QTest::newRow("vless other security still gets tls")
            << QByteArray("vless://id@h?security=xtls&sni=s&insecure=1")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"server_name":"s","insecure":true}})")
            << false;
        QTest::newRow("vless reality tcp with flow, utls defaults to chrome")
            << QByteArray("vless://id@h?security=reality&pbk=" + kKeyUrl +
                          "&sid=ab12&sni=www.example.com"
                          "&flow=xtls-rprx-vision")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                   R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"www.example.com",)"
                   R"("utls":{"enabled":true,"fingerprint":"chrome"},)"
                   R"("reality":{"enabled":true,"public_key":")" +
                   kKeyUrl + R"(","short_id":"ab12"}}})")
            << false;
        QTest::newRow("reality key written as the engine reads it")
            << QByteArray("vless://id@h?security=reality&fp=safari&pbk=" +
                          QByteArray(kKeyStd).replace("=", "%3D"))
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"safari"},)"
                          R"("reality":{"enabled":true,"public_key":")" +
                          kKeyUrl + R"("}}})")
            << false;
        QTest::newRow("vless vision udp443 written as vision")
            << QByteArray("vless://id@h?security=reality&pbk=" + kKeyUrl + "&flow=xtls-rprx-vision-udp443")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                   R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
                   R"("reality":{"enabled":true,"public_key":")" +
                   kKeyUrl + R"("}}})")
            << false;
        QTest::newRow("vless flow over ws is left out")
            << QByteArray("vless://id@h?security=reality&pbk=" + kKeyUrl +
                          "&flow=xtls-rprx-vision&type=ws&path=/p")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
                          R"("reality":{"enabled":true,"public_key":")" +
                          kKeyUrl +
                          R"("}},)"
                          R"("transport":{"type":"ws","path":"/p"}})")
            << false;
        QTest::newRow("vless flow with plain tls is left out")
            << QByteArray("vless://id@h?security=tls&flow=xtls-rprx-vision")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true}})")
            << false;
        QTest::newRow("reality without public key is plain tls")
            << QByteArray("vless://id@h?security=reality&sid=ab&flow=xtls-rprx-vision")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("flow":"xtls-rprx-vision","tls":{"enabled":true}})")
            << false;
        QTest::newRow("fingerprint letter case and unknown names")
            << QByteArray("vless://id@h?fp=FireFox&type=grpc")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"firefox"}},)"
                          R"("transport":{"type":"grpc","service_name":""}})")
            << false;
        QTest::newRow("unknown fingerprint becomes chrome")
            << QByteArray("vless://id@h?fp=randomizednoalpn&type=grpc&serviceName=svc")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"}},)"
                          R"("transport":{"type":"grpc","service_name":"svc"}})")
            << false;
        QTest::newRow("httpupgrade")
            << QByteArray("vless://id@h?type=httpupgrade&host=up.example")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                   R"("tls":{"enabled":true},"transport":{"type":"httpupgrade","path":"/","host":"up.example"}})")
            << false;
        // "h2" and "http" both name the HTTP/2 transport; its host is a list.
        QTest::newRow("h2 gets the http transport")
            << QByteArray("vless://id@h?type=h2&path=/x&host=a.example,%20b.example,")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true},)"
                          R"("transport":{"type":"http","host":["a.example","b.example"],"path":"/x"}})")
            << false;
        QTest::newRow("http type without host or path")
            << QByteArray("vless://id@h?type=http&security=tls")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                          R"("tls":{"enabled":true},"transport":{"type":"http","path":"/"}})")
            << false;
        QTest::newRow("trojan over h2")
            << QByteArray("trojan://pw@h?type=h2&host=cdn.example")
            << QByteArray(
                   R"({"type":"trojan","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                   R"("tls":{"enabled":true},"transport":{"type":"http","host":["cdn.example"],"path":"/"}})")
            << false;
        // "security" is compared ignoring letter case.
        QTest::newRow("REALITY in capitals")
            << QByteArray("vless://id@h?security=REALITY&pbk=" + kKeyUrl + "&flow=xtls-rprx-vision")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"id",)"
                   R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
                   R"("reality":{"enabled":true,"public_key":")" +
                   kKeyUrl + R"("}}})")
            << false;
        QTest::newRow("None in capitals is plain")
            << QByteArray("vless://id@h:80?security=None")
            << QByteArray(R"({"type":"vless","tag":"proxy","server":"h","server_port":80,"uuid":"id"})")
            << false;
        QTest::newRow("trojan NONE is plain")
            << QByteArray("trojan://pw@h:80?security=NONE")
            << QByteArray(R"({"type":"trojan","tag":"proxy","server":"h","server_port":80,"password":"pw"})")
            << false;
        // Names in other scripts reach the engine in their ASCII form.
        QTest::newRow("international server, sni and ws host")
            << QByteArray(
                   "vless://id@B%C3%BCcher.example?sni=%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84"
                   "&type=ws&host=fa%C3%9F.de")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"xn--bcher-kva.example","server_port":443,)"
                   R"("uuid":"id","tls":{"enabled":true,"server_name":"xn--e1afmkfd.xn--p1ai"},)"
                   R"("transport":{"type":"ws","path":"/","headers":{"Host":"xn--fa-hia.de"}}})")
            << false;
        QTest::newRow("international httpupgrade and h2 hosts")
            << QByteArray("trojan://pw@h?type=httpupgrade&host=b%C3%BCcher.example")
            << QByteArray(R"({"type":"trojan","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                          R"("tls":{"enabled":true},)"
                          R"("transport":{"type":"httpupgrade","path":"/","host":"xn--bcher-kva.example"}})")
            << false;
        QTest::newRow("ASCII names are written as given")
            << QByteArray("vless://id@Host.EXAMPLE?sni=SNI.example")
            << QByteArray(
                   R"({"type":"vless","tag":"proxy","server":"Host.EXAMPLE","server_port":443,"uuid":"id",)"
                   R"("tls":{"enabled":true,"server_name":"SNI.example"}})")
            << false;
        // vmess
        QTest::newRow("vmess without tls")
            << vmessLink(R"({"add":"a","port":"80","id":"u","net":"ws","path":"/v"})")
            << QByteArray(R"({"type":"vmess","tag":"proxy","server":"a","server_port":80,"uuid":"u",)"
                          R"("security":"auto","alter_id":0,"transport":{"type":"ws","path":"/v"}})")
            << false;
        QTest::newRow("vmess h2 with tls, add trimmed")
            << vmessLink(
                   R"({"add":" a ","port":443,"id":"u","net":"h2","tls":"tls","host":"x.example,y.example",)"
                   R"("path":"/p"})")
            << QByteArray(
                   R"({"type":"vmess","tag":"proxy","server":"a","server_port":443,"uuid":"u",)"
                   R"("security":"auto","alter_id":0,"tls":{"enabled":true,"server_name":"x.example"},)"
                   R"("transport":{"type":"http","host":["x.example","y.example"],"path":"/p"}})")
            << false;
        QTest::newRow("vmess http, TLS in capitals")
            << vmessLink(R"({"add":"a","port":443,"id":"u","net":"http","tls":"TLS"})")
            << QByteArray(
                   R"({"type":"vmess","tag":"proxy","server":"a","server_port":443,"uuid":"u",)"
                   R"("security":"auto","alter_id":0,"tls":{"enabled":true},"transport":{"type":"http","path":"/"}})")
            << false;
        QTest::newRow("vmess with tls")
            << vmessLink(R"({"add":"a","port":443,"id":"u","aid":"4","tls":"tls","host":"h"})")
            << QByteArray(R"({"type":"vmess","tag":"proxy","server":"a","server_port":443,"uuid":"u",)"
                          R"("security":"auto","alter_id":4,"tls":{"enabled":true,"server_name":"h"}})")
            << false;
        // trojan
        QTest::newRow("trojan")
            << QByteArray("trojan://pw@h?sni=s&type=grpc&serviceName=g")
            << QByteArray(
                   R"({"type":"trojan","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                   R"("tls":{"enabled":true,"server_name":"s"},"transport":{"type":"grpc","service_name":"g"}})")
            << false;
        QTest::newRow("trojan security none is plain")
            << QByteArray("trojan://pw@h:80?security=none")
            << QByteArray(R"({"type":"trojan","tag":"proxy","server":"h","server_port":80,"password":"pw"})")
            << false;
        // shadowsocks
        QTest::newRow("shadowsocks")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#x")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"1.2.3.4","server_port":8388,)"
                          R"("method":"aes-256-gcm","password":"pass"})")
            << false;
        QTest::newRow("shadowsocks method in the engine's spelling")
            << QByteArray("ss://CHACHA20-IETF-POLY1305:pw@h:1")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,)"
                          R"("method":"chacha20-ietf-poly1305","password":"pw"})")
            << false;
        QTest::newRow("shadowsocks 2022 keys in standard Base64")
            << QByteArray("ss://2022-blake3-aes-128-gcm:" +
                          QByteArray(16, '\xfb')
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                          "%3A" + QByteArray(16, 'k').toBase64() + "@h:1")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,)"
                          R"("method":"2022-blake3-aes-128-gcm","password":")" +
                          QByteArray(16, '\xfb').toBase64() + ":" + QByteArray(16, 'k').toBase64() + R"("})")
            << false;
        QTest::newRow("shadowsocks obfs-local plugin")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1/"
                          "?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,)"
                          R"("method":"aes-256-gcm","password":"pass","plugin":"obfs-local",)"
                          R"("plugin_opts":"obfs=http;obfs-host=cdn.example"})")
            << false;
        QTest::newRow("shadowsocks simple-obfs is obfs-local")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=simple-obfs")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,)"
                          R"("method":"aes-256-gcm","password":"pass","plugin":"obfs-local"})")
            << false;
        QTest::newRow("shadowsocks v2ray-plugin")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=v2ray-plugin%3Btls%3Bhost%3Dcdn.example")
            << QByteArray(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":1,)"
                          R"("method":"aes-256-gcm","password":"pass","plugin":"v2ray-plugin",)"
                          R"("plugin_opts":"tls;host=cdn.example"})")
            << false;
        // hysteria2
        QTest::newRow("hysteria2 plain")
            << QByteArray("hysteria2://pw@h?sni=s")
            << QByteArray(
                   R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                   R"("tls":{"enabled":true,"server_name":"s"}})")
            << false;
        QTest::newRow("hysteria2 obfs and port hopping")
            << QByteArray("hy2://pw@h?obfs=salamander&obfs-password=ob&mport=20000-30000,443")
            << QByteArray(
                   R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                   R"("tls":{"enabled":true},"obfs":{"type":"salamander","password":"ob"},)"
                   R"("server_ports":["20000:30000","443:443"],"hop_interval":"15s"})")
            << false;
        QTest::newRow("hysteria2 never gets utls")
            << QByteArray("hy2://pw@h?fp=chrome&insecure=1")
            << QByteArray(
                   R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                   R"("tls":{"enabled":true,"insecure":true}})")
            << false;
        // tuic
        QTest::newRow("tuic")
            << QByteArray("tuic://" + kUuid + ":pw@h:8443?sni=s&congestion_control=bbr&udp_relay_mode=quic")
            << QByteArray(R"({"type":"tuic","tag":"proxy","server":"h","server_port":8443,"uuid":")" + kUuid +
                          R"(","password":"pw","congestion_control":"bbr","udp_relay_mode":"quic",)"
                          R"("tls":{"enabled":true,"server_name":"s"}})")
            << false;
        QTest::newRow("tuic UUID of 32 digits written with dashes")
            << QByteArray("tuic://6BA7B8109DAD11D180B400C04FD430C8:pw@h")
            << QByteArray(
                   R"({"type":"tuic","tag":"proxy","server":"h","server_port":443,)"
                   R"("uuid":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","password":"pw","tls":{"enabled":true}})")
            << false;
        QTest::newRow("tuic braced UUID")
            << QByteArray("tuic://%7B" + kUuid + "%7D@h")
            << QByteArray(R"({"type":"tuic","tag":"proxy","server":"h","server_port":443,"uuid":")" + kUuid +
                          R"(","tls":{"enabled":true}})")
            << false;
        QTest::newRow("tuic unknown congestion control left to the engine")
            << QByteArray("tuic://" + kUuid + "@h?congestion_control=reno")
            << QByteArray(R"({"type":"tuic","tag":"proxy","server":"h","server_port":443,"uuid":")" + kUuid +
                          R"(","tls":{"enabled":true}})")
            << false;
        // socks and http
        QTest::newRow("socks")
            << QByteArray("socks5://u:p@h")
            << QByteArray(
                   R"({"type":"socks","tag":"proxy","server":"h","server_port":1080,"username":"u","password":"p"})")
            << false;
        QTest::newRow("socks escaped colon stays in the user")
            << QByteArray("socks5://us%3Aer:pa%3Ass@h")
            << QByteArray(
                   R"({"type":"socks","tag":"proxy","server":"h","server_port":1080,"username":"us:er",)"
                   R"("password":"pa:ss"})")
            << false;
        QTest::newRow("socks without user")
            << QByteArray("socks://h:9050")
            << QByteArray(R"({"type":"socks","tag":"proxy","server":"h","server_port":9050})") << false;
        QTest::newRow("http")
            << QByteArray("http://u@h")
            << QByteArray(R"({"type":"http","tag":"proxy","server":"h","server_port":8080,"username":"u"})")
            << false;
        QTest::newRow("https")
            << QByteArray("https://h")
            << QByteArray(
                   R"({"type":"http","tag":"proxy","server":"h","server_port":443,"tls":{"enabled":true}})")
            << false;
        // wireguard
        QTest::newRow("wireguard plain")
            << QByteArray("wg://" + kKeyUrl + "@h?publickey=" + kKeyStd.toPercentEncoding())
            << QByteArray(R"({"type":"wireguard","tag":"proxy","address":[],"private_key":")" + kKeyStd +
                          R"(","peers":[{"address":"h","port":51820,"public_key":")" + kKeyStd +
                          R"(","allowed_ips":["0.0.0.0/0","::/0"]}]})")
            << true;
        QTest::newRow("wireguard full")
            << QByteArray("wireguard://" + kKeyStd.toPercentEncoding() +
                          "@[2001:db8::1]:2408?publickey=" + kKeyUrl + "&psk=" + kKeyUrl +
                          "&address=172.16.0.2,2606:4700::1/128&mtu=1280&reserved=1,2,3")
            << QByteArray(
                   R"({"type":"wireguard","tag":"proxy","address":["172.16.0.2/32","2606:4700::1/128"],)"
                   R"("private_key":")" +
                   kKeyStd +
                   R"(","mtu":1280,"peers":[{"address":"2001:db8::1",)"
                   R"("port":2408,"public_key":")" +
                   kKeyStd + R"(","pre_shared_key":")" + kKeyStd +
                   R"(","allowed_ips":["0.0.0.0/0","::/0"],"reserved":[1,2,3]}]})")
            << true;
        QTest::newRow("wireguard international peer")
            << QByteArray("wg://" + kKeyUrl + "@b%C3%BCcher.example?publickey=" + kKeyUrl)
            << QByteArray(R"({"type":"wireguard","tag":"proxy","address":[],"private_key":")" + kKeyStd +
                          R"(","peers":[{"address":"xn--bcher-kva.example","port":51820,"public_key":")" +
                          kKeyStd + R"(","allowed_ips":["0.0.0.0/0","::/0"]}]})")
            << true;
        QTest::newRow("wireguard mtu no interface can have")
            << QByteArray("wg://" + kKeyUrl + "@h?publickey=" + kKeyUrl + "&mtu=-1")
            << QByteArray(R"({"type":"wireguard","tag":"proxy","address":[],"private_key":")" + kKeyStd +
                          R"(","peers":[{"address":"h","port":51820,"public_key":")" + kKeyStd +
                          R"(","allowed_ips":["0.0.0.0/0","::/0"]}]})")
            << true;
    }
    void builds() {
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, outbound);
        QFETCH(bool, endpoint);
        const SingBoxProxy proxy = SingBoxProxy::fromLink(ShareLink::parse(link.toStdString()));
        QCOMPARE(QByteArray::fromStdString(proxy.outbound().dump()), outbound);
        QCOMPARE(proxy.isEndpoint(), endpoint);
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("text");
        QTest::newRow("kcp")
            << QByteArray("vless://id@h?type=kcp") << int(links::LinkProtocol::vless)
            << "UnsupportedByEngineException: vless (kcp transport) is not supported by singBox";
        QTest::newRow("splithttp")
            << vmessLink(R"({"add":"a","id":"u","net":"splithttp"})") << int(links::LinkProtocol::vmess)
            << "UnsupportedByEngineException: vmess (xhttp transport) is not supported by singBox";
        QTest::newRow("tuic user not a UUID")
            << QByteArray("tuic://user:pw@h") << int(links::LinkProtocol::tuic)
            << "UnsupportedByEngineException: tuic (user is not a UUID) is not supported by singBox";
        QTest::newRow("hysteria2 obfs without password")
            << QByteArray("hy2://pw@h?obfs=salamander") << int(links::LinkProtocol::hysteria2)
            << "UnsupportedByEngineException: hysteria2 (obfs without password) is not supported by singBox";
        QTest::newRow("hysteria2 other obfs")
            << QByteArray("hy2://pw@h?obfs=xplus&obfs-password=x") << int(links::LinkProtocol::hysteria2)
            << "UnsupportedByEngineException: hysteria2 (unsupported obfs type) is not supported by singBox";
        QTest::newRow("shadowsocks unknown method")
            << QByteArray("ss://rc4:pw@h:1") << int(links::LinkProtocol::shadowsocks)
            << "UnsupportedByEngineException: shadowsocks (unsupported method) is not supported by singBox";
        QTest::newRow("shadowsocks 2022 key of the wrong length")
            << QByteArray("ss://2022-blake3-aes-256-gcm:" + QByteArray(16, 'k').toBase64() + "@h:1")
            << int(links::LinkProtocol::shadowsocks)
            << "UnsupportedByEngineException: shadowsocks (invalid 2022 key) is not supported by singBox";
        QTest::newRow("shadowsocks plugin the engine lacks")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=kcptun")
            << int(links::LinkProtocol::shadowsocks)
            << "UnsupportedByEngineException: shadowsocks (unsupported plugin) is not supported by singBox";
        QTest::newRow("shadowsocks plugin options the engine refuses")
            << QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@h:1?plugin=obfs-local%3Bobfs%3Dws")
            << int(links::LinkProtocol::shadowsocks)
            << "UnsupportedByEngineException: shadowsocks (invalid plugin options) is not supported by "
               "singBox";
        QTest::newRow("hysteria2 pin with verification off")
            << QByteArray("hy2://pw@h?insecure=1&pinSHA256=" + QByteArray(64, 'a'))
            << int(links::LinkProtocol::hysteria2)
            << "UnsupportedByEngineException: hysteria2 (certificate pin with verification off) is not "
               "supported "
               "by singBox";
        QTest::newRow("host name without an ASCII form")
            << QByteArray("vless://id@%F0%9F%98%80.example") << int(links::LinkProtocol::vless)
            << "UnsupportedByEngineException: vless (invalid international host name) is not supported by "
               "singBox";
        QTest::newRow("wireguard two reserved bytes")
            << QByteArray("wg://" + kKeyUrl + "@h?publickey=" + kKeyUrl + "&reserved=1,2,x")
            << int(links::LinkProtocol::wireguard)
            << "UnsupportedByEngineException: wireguard (invalid reserved bytes) is not supported by singBox";
    }
    void refused() {
        QFETCH(QByteArray, link);
        QFETCH(int, protocol);
        QFETCH(QString, text);
        const ShareLink parsed = ShareLink::parse(link.toStdString());
        try {
            SingBoxProxy::fromLink(parsed);
            QFAIL("built");
        } catch (const links::UnsupportedByEngineException& error) {
            QCOMPARE(QString::fromStdString(error.what()), text);
            QCOMPARE(int(error.protocol()), protocol);
            QVERIFY(error.engine() == links::TunnelEngine::singBox);
            QCOMPARE(error.reason(), parsed.unsupportedReason(links::TunnelEngine::singBox));
        }
    }
};

QTEST_GUILESS_MAIN(TestSingBoxProxy)
#include "tst_sing_box_proxy.moc"
