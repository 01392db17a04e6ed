// ctest-label: integration
#include "web_standin_fixture.h"

#include <QSet>
#include <QTest>

#include <csignal>

using standin_test::Headers;
using standin_test::RawResponse;
using standin_test::WebResult;
using standin_test::WebStandin;

namespace {
// Serializes a JSON object without whitespace, for admin request bodies and for the script files
// written to disk.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// True for a line that starts with a vless link and also for a line made only of 'x' bytes: "xxx"
// has 3 of 3 bytes as 'x'. An empty line also passes, since 0 equals 0, so callers skip empty
// lines first.
bool isLinkOrFiller(const QByteArray& line) {
    return line.startsWith("vless://") || line.count('x') == line.size();
}
} // namespace

// Drives the web-standin process through the fixture. One shared host runs for the whole suite and
// is reset before every test row. A few tests start their own host or raw process to check
// options, the start script and shutdown.
class TestWebStandin : public QObject {
    Q_OBJECT

    WebStandin m_host;

    // Posts members to an admin path such as "/down", "/up" or "/routes". Accepts 200 or 201; any
    // other status is logged with its body and returns false, so the caller's QVERIFY fails and
    // shows why.
    bool script(const QString& what, const QJsonObject& members) {
        const WebResult result = m_host.adminCall("POST", what, members);
        const bool ok = result.status == 200 || result.status == 201;
        if (!ok) qWarning() << "admin" << what << "answered" << result.status << result.body;
        return ok;
    }

    // Reads "outcome" from the newest journal entry. Callers wrap it in QTRY_COMPARE because the
    // server may record the outcome only after the client already has its answer.
    QString lastOutcome() { return m_host.lastRequest()["outcome"].toString(); }

private slots:
    // Starts the shared host once. Tests that build their own WebStandin leave this one untouched.
    void initTestCase() { QVERIFY(m_host.start()); }

    // Resets the shared host before each test and each data row, so scripted downloads, uploads
    // and routes never leak into the next row. refusals depends on this when it expects zero
    // routes and a rate of 0.
    void init() { QCOMPARE(m_host.adminCall("POST", "/reset").status, 200); }

    // The start lines come in a fixed order: https address, http address, then the admin URL built
    // from the https address. With no --name option, the certificate name list is only
    // "speed.test".
    void printsAddressesAndCertificateFirst() {
        const QStringList& lines = m_host.lines();
        QVERIFY(lines[0].startsWith("https https://127.0.0.1:"));
        QVERIFY(lines[1].startsWith("http http://127.0.0.1:"));
        QCOMPARE(lines[2], "admin " + m_host.https.toString() + "/__admin");
        QVERIFY(QFile::exists(m_host.certPath));
        QCOMPARE(m_host.names, QStringList{"speed.test"});
        QVERIFY(m_host.https.port() != m_host.http.port());

        // The admin state echoes the same two addresses the process printed.
        const QJsonObject state = m_host.adminCall("GET", "/state").json();
        QCOMPARE(state["https"].toString(), m_host.https.toString());
        QCOMPARE(state["http"].toString(), m_host.http.toString());
    }

    // Each row gives the name the client checks against the certificate. The connection itself
    // always goes to the loopback address.
    void certificateNames_data() {
        QTest::addColumn<QString>("verifyName");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the DNS name") << "speed.test" << true;
        QTest::newRow("the loopback address") << "127.0.0.1" << true;
        QTest::newRow("another name") << "other.test" << false;
    }

    void certificateNames() {
        QFETCH(QString, verifyName);
        QFETCH(bool, trusted);
        QSslSocket socket;
        socket.setSslConfiguration(m_host.trustedConfiguration());
        socket.connectToHostEncrypted("127.0.0.1", quint16(m_host.https.port()), verifyName);
        // The comparison also catches a handshake that succeeds for a name the certificate should
        // not cover.
        QCOMPARE(socket.waitForEncrypted(10000), trusted);
        if (trusted) return;
        bool mismatch = false;
        for (const QSslError& error : socket.sslHandshakeErrors())
            mismatch = mismatch || error.error() == QSslError::HostNameMismatch;
        QVERIFY(mismatch);
        socket.abort();
        // Aborting first makes the server see the failed handshake end; the retry covers the delay
        // before the counter updates.
        QTRY_COMPARE(m_host.adminCall("GET", "/counters").json()["tls_failures"].toInt(), 1);
    }

    // Each row asks for 5000 bytes. With no framing parameter the server uses Content-Length,
    // which these tests call "length".
    void framing_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("framing");
        QTest::newRow("Content-Length") << "/__down?bytes=5000"
                                        << "length";
        QTest::newRow("chunked") << "/__down?bytes=5000&framing=chunked"
                                 << "chunked";
        QTest::newRow("close-delimited") << "/__down?bytes=5000&framing=close"
                                         << "close";
    }

    // header() returns an empty QByteArray for a missing header, so each comparison asserts both
    // the value and its absence. Content-Length appears only for "length", Transfer-Encoding only
    // for "chunked", and Connection: close together with a server-side close only for "close".
    void framing() {
        QFETCH(QString, query);
        QFETCH(QString, framing);
        const RawResponse response = m_host.raw("GET", query);
        QCOMPARE(response.status, 200);
        QVERIFY(response.complete);
        QCOMPARE(response.body.size(), 5000);
        QCOMPARE(response.header("Content-Length"), framing == "length" ? QByteArray("5000") : QByteArray());
        QCOMPARE(response.header("Transfer-Encoding"),
                 framing == "chunked" ? QByteArray("chunked") : QByteArray());
        QCOMPARE(response.closed, framing == "close");
        QCOMPARE(response.header("Connection"), framing == "close" ? QByteArray("close") : QByteArray());
        // The journal entry is read only after the outcome is "completed", so framing and
        // bytes_sent are final.
        QTRY_COMPARE(lastOutcome(), QString("completed"));
        const QJsonObject entry = m_host.lastRequest();
        QCOMPARE(entry["framing"].toString(), framing);
        QCOMPARE(entry["bytes_sent"].toInteger(), 5000);
    }

    // Gzip needs both the /down setting and a client that accepts gzip with a nonzero quality.
    // "deflate, gzip;q=0.5" accepts it at 0.5, "gzip;q=0" refuses it, "*" accepts any coding, and
    // "identity" or "br" alone do not ask for gzip.
    void gzipOnlyWhenAskedAndConfigured_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QByteArray>("acceptEncoding"); // empty: no header
        QTest::addColumn<bool>("compressed");
        QTest::newRow("asked, not configured") << false << QByteArray("gzip") << false;
        QTest::newRow("configured, not asked") << true << QByteArray() << false;
        QTest::newRow("configured and asked") << true << QByteArray("gzip") << true;
        QTest::newRow("among others with a quality") << true << QByteArray("deflate, gzip;q=0.5") << true;
        QTest::newRow("refused with q=0") << true << QByteArray("gzip;q=0") << false;
        QTest::newRow("identity only") << true << QByteArray("identity") << false;
        QTest::newRow("any coding") << true << QByteArray("*") << true;
        QTest::newRow("another coding") << true << QByteArray("br") << false;
    }

    // An empty acceptEncoding sends no header at all. Vary appears whenever gzip is configured,
    // even when this answer is not compressed. Content-Length always equals the body as sent, so
    // for gzip it is the compressed length.
    void gzipOnlyWhenAskedAndConfigured() {
        QFETCH(bool, configured);
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(bool, compressed);
        QVERIFY(script("/down", {{"gzip", configured}, {"content", "zeros"}}));
        Headers headers;
        if (!acceptEncoding.isEmpty()) headers.append({"Accept-Encoding", acceptEncoding});
        const RawResponse response = m_host.raw("GET", "/__down?bytes=4000", headers);
        QVERIFY(response.complete);
        QCOMPARE(response.header("Content-Encoding"), compressed ? QByteArray("gzip") : QByteArray());
        QCOMPARE(response.hasHeader("Vary"), configured);
        QCOMPARE(response.header("Content-Length").toLongLong(), response.body.size());
        if (compressed) {
            // 0x1f 0x8b is the gzip magic. 4000 zero bytes compress to far less than 4000.
            QVERIFY(response.body.startsWith("\x1f\x8b"));
            QVERIFY(response.body.size() < 4000);
        } else {
            QCOMPARE(response.body, QByteArray(4000, '\0'));
        }
    }

    // The same three framings as framing(), now with gzip switched on.
    void gzipDecodesToTheSameBody_data() {
        QTest::addColumn<QString>("framing");
        QTest::newRow("Content-Length") << "length";
        QTest::newRow("chunked") << "chunked";
        QTest::newRow("close-delimited") << "close";
    }

    // Compares a raw identity download with the network manager's decoded gzip download of the
    // same query, for each framing. The journal keeps both sizes: bytes_sent counts the 300000
    // decoded bytes and encoded_bytes_sent counts the smaller compressed stream.
    void gzipDecodesToTheSameBody() {
        QFETCH(QString, framing);
        QVERIFY(script("/down", {{"gzip", true}, {"content", "links"}, {"framing", framing}}));
        const QString query = "/__down?bytes=300000";
        // Asking for identity keeps this response uncompressed, so it serves as the reference
        // body.
        const RawResponse identity = m_host.raw("GET", query, {{"Accept-Encoding", "identity"}});
        QVERIFY(identity.complete);
        QCOMPARE(identity.body.size(), 300000);
        // The network manager asks for gzip by itself and decodes it.
        const WebResult decoded = m_host.get(query);
        QCOMPARE(decoded.error, QNetworkReply::NoError);
        QCOMPARE(decoded.body, identity.body);
        QTRY_COMPARE(lastOutcome(), QString("completed"));
        const QJsonObject entry = m_host.lastRequest();
        QCOMPARE(entry["encoding"].toString(), QString("gzip"));
        QCOMPARE(entry["bytes_sent"].toInteger(), 300000);
        QVERIFY(entry["encoded_bytes_sent"].toInteger() < 300000);
    }

    // 60000 bytes at a rate of 200000 per second take 300 ms, and the 250 ms floor leaves slack
    // below that. The drip row sends 1500 bytes as three drips of 500 with two 100 ms gaps, about
    // 200 ms, checked against 180.
    void rateLimits_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("rate") << "/__down?bytes=60000&rate=200000" << 60000 << 250;
        QTest::newRow("rate, chunked") << "/__down?bytes=60000&rate=200000&framing=chunked" << 60000 << 250;
        // Pacing must also hold when gzip is on and Content-Length is sent.
        QTest::newRow("rate, gzip with Content-Length")
            << "/__down?bytes=60000&rate=200000&gzip=1&content=zeros" << 60000 << 250;
        QTest::newRow("drip") << "/__down?bytes=1500&drip_bytes=500&drip_interval_ms=100" << 1500 << 180;
    }

    void rateLimits() {
        QFETCH(QString, query);
        QFETCH(int, bytes);
        QFETCH(int, atLeastMs);
        const WebResult result = m_host.get(query);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body.size(), bytes);
        // Only a floor: a busy machine may be slower, never faster than the pace.
        QVERIFY2(result.elapsedMs >= atLeastMs, qPrintable(QString::number(result.elapsedMs)));
    }

    // stall_after stops the body at that many bytes and keeps the connection open. A value of 0
    // sends the head and no body. The paced-links row checks that the stall point is exact even
    // with rate pacing and generated lines.
    void stallAfter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("stallAt");
        QTest::newRow("Content-Length") << "/__down?bytes=100000&stall_after=30000" << 30000;
        QTest::newRow("chunked") << "/__down?bytes=100000&stall_after=30000&framing=chunked" << 30000;
        QTest::newRow("close-delimited") << "/__down?bytes=100000&stall_after=30000&framing=close" << 30000;
        QTest::newRow("paced links") << "/__down?bytes=100000&stall_after=12345&content=links&rate=1000000"
                                     << 12345;
        QTest::newRow("at once") << "/__down?bytes=100000&stall_after=0" << 0;
    }

    // The fourth raw() argument is 700 here, against 10000 in most tests, so the raw client stops
    // waiting soon after the stall. It then sees a complete head, exactly stallAt body bytes, and
    // no close from the server.
    void stallAfter() {
        QFETCH(QString, query);
        QFETCH(int, stallAt);
        const RawResponse response = m_host.raw("GET", query, {}, 700);
        QVERIFY(response.headComplete);
        QCOMPARE(response.body.size(), stallAt);
        QVERIFY(!response.complete);
        QVERIFY(!response.closed);
        // The raw client has hung up by now.
        QTRY_COMPARE(lastOutcome(), QString("aborted"));
        // bytes_sent equals the stall point exactly, so nothing beyond it was counted as sent.
        QCOMPARE(m_host.lastRequest()["bytes_sent"].toInteger(), stallAt);
    }

    // The stall point counts decoded bytes: after 20000 the gzip stream is flushed, so the network
    // manager can decode all of them while the response stays open.
    void stallAfterWithGzip() {
        QVERIFY(script("/down", {{"gzip", true}, {"content", "links"}, {"stall_after", 20000}}));
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = m_host.begin("GET", m_host.url("/__down?bytes=100000"));
        // Each piece is flushed, so everything before the stall decodes.
        QVERIFY(standin_test::waitUntil([reply] { return reply->bytesAvailable() >= 20000; }, 5000));
        // The extra 400 ms shows that no bytes arrive after the stall.
        QTest::qWait(400);
        QCOMPARE(reply->bytesAvailable(), 20000);
        QVERIFY(!reply->isFinished());
        QCOMPARE(QString::fromLatin1(reply->rawHeader("Content-Encoding")), QString("gzip"));
        // finish() gets 0 as its last argument here. The server then records the stalled response
        // as aborted.
        m_host.finish(reply, clock, 0);
        QTRY_COMPARE(lastOutcome(), QString("aborted"));
    }

    // With stall_ms the body pauses for 300 ms at 20000 bytes and then completes to 50000. The 250
    // ms floor allows for timer slack.
    void stallResumes() {
        const RawResponse response = m_host.raw("GET", "/__down?bytes=50000&stall_after=20000&stall_ms=300");
        QVERIFY(response.complete);
        QCOMPARE(response.body.size(), 50000);
        QVERIFY(response.elapsedMs >= 250);
    }

    // drop_after closes the connection after 20000 bytes. The client sees a close with an
    // incomplete body, and the journal says "dropped" rather than "aborted".
    void dropAfter() {
        const RawResponse response = m_host.raw("GET", "/__down?bytes=50000&drop_after=20000");
        QVERIFY(response.closed);
        QVERIFY(!response.complete);
        QCOMPARE(response.body.size(), 20000);
        QTRY_COMPARE(lastOutcome(), QString("dropped"));
    }

    // Each row scripts /down with an object, which may be empty, and then requests a query.
    // headerName is empty when no header is checked.
    void statuses_data() {
        QTest::addColumn<QJsonObject>("down");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        // bytes=0 still produces a framed response with Content-Length 0.
        QTest::newRow("empty 200") << QJsonObject{} << "/__down?bytes=0" << 200 << QByteArray()
                                   << QByteArray("Content-Length") << QByteArray("0");
        // A scripted body replaces the 100 generated bytes, and the answer is labeled text/plain
        // UTF-8.
        QTest::newRow("500 with a page")
            << QJsonObject{{"status", 500}, {"body", "broken"}} << "/__down?bytes=100" << 500
            << QByteArray("broken") << QByteArray("Content-Type") << QByteArray("text/plain; charset=utf-8");
        // A status given in the query keeps the generated body: 10 zero bytes because
        // content=zeros.
        QTest::newRow("503 from the query") << QJsonObject{} << "/__down?bytes=10&status=503&content=zeros"
                                            << 503 << QByteArray(10, '\0') << QByteArray() << QByteArray();
        // Scripted headers such as Retry-After are sent as given.
        QTest::newRow("429 with Retry-After") << QJsonObject{{"status", 429},
                                                             {"headers", QJsonObject{{"Retry-After", "7"}}},
                                                             {"body", "slow down"}}
                                              << "/__down?bytes=5" << 429 << QByteArray("slow down")
                                              << QByteArray("Retry-After") << QByteArray("7");
    }

    // The object is posted even when empty, so script() must also accept an empty /down object.
    void statuses() {
        QFETCH(QJsonObject, down);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QVERIFY(script("/down", down));
        const RawResponse response = m_host.raw("GET", query);
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        if (!headerName.isEmpty()) QCOMPARE(response.header(headerName), headerValue);
    }

    // extra 500 on top of bytes=1000 gives 1500 bytes. size replaces the query's bytes, giving
    // 5000. endless has no length, shown by -1.
    void oversizedBodies_data() {
        QTest::addColumn<QJsonObject>("down");
        QTest::addColumn<qint64>("size"); // -1: endless
        QTest::newRow("extra beyond bytes") << QJsonObject{{"extra", 500}} << qint64(1500);
        QTest::newRow("size instead of bytes") << QJsonObject{{"size", 5000}} << qint64(5000);
        QTest::newRow("endless, chunked") << QJsonObject{{"endless", true}} << qint64(-1);
        QTest::newRow("endless, close-delimited")
            << QJsonObject{{"endless", true}, {"framing", "close"}} << qint64(-1);
    }

    // For endless rows the fifth raw() argument stops reading after 3,000,000 bytes; other rows
    // pass -1.
    void oversizedBodies() {
        QFETCH(QJsonObject, down);
        QFETCH(qint64, size);
        QVERIFY(script("/down", down));
        constexpr qint64 kEnough = 3'000'000;
        const RawResponse response =
            m_host.raw("GET", "/__down?bytes=1000", {}, 10000, size < 0 ? kEnough : -1);
        QCOMPARE(response.status, 200);
        if (size >= 0) {
            QVERIFY(response.complete);
            QCOMPARE(response.body.size(), size);
            QCOMPARE(response.header("Content-Length").toLongLong(), size);
            return;
        }
        // An endless body has no Content-Length and stays incomplete. Once the raw client stops,
        // the server records "aborted".
        QVERIFY(!response.hasHeader("Content-Length"));
        QVERIFY(response.body.size() >= kEnough);
        QVERIFY(!response.complete);
        QTRY_COMPARE(lastOutcome(), QString("aborted"));
    }

    // The 450 ms floor sits below the 600 ms that 600000 bytes take at a read rate of 1000000 per
    // second. 503 is sent after the body is read; with early set, 500 is sent before reading it.
    void uploads_data() {
        QTest::addColumn<QJsonObject>("up");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("as fast as it comes") << QJsonObject{} << 8000000 << 200 << 0;
        QTest::newRow("read rate") << QJsonObject{{"read_rate", 1000000}} << 600000 << 200 << 450;
        QTest::newRow("503 after reading") << QJsonObject{{"status", 503}} << 200000 << 503 << 0;
        QTest::newRow("500 before reading")
            << QJsonObject{{"status", 500}, {"early", true}} << 2000 << 500 << 0;
    }

    // Uploads a body of 'u' bytes. Only a 200 answer is checked for the JSON "bytes" count.
    void uploads() {
        QFETCH(QJsonObject, up);
        QFETCH(int, size);
        QFETCH(int, status);
        QFETCH(int, atLeastMs);
        QVERIFY(script("/up", up));
        const WebResult result = m_host.send("POST", m_host.url("/__up"), QByteArray(size, 'u'));
        QVERIFY(result.finished);
        QCOMPARE(result.status, status);
        QVERIFY2(result.elapsedMs >= atLeastMs, qPrintable(QString::number(result.elapsedMs)));
        if (status == 200) QCOMPARE(result.json()["bytes"].toInteger(), size);
        // An early answer drains the body afterwards.
        QTRY_COMPARE(m_host.lastRequest()["bytes_received"].toInteger(), size);
    }

    // The chunk sizes are hex: 5 ("hello") plus 6 (" world"), 11 bytes in all. The second size
    // carries a ";x=1" extension, and the final 0 chunk ends the body.
    void chunkedUpload() {
        const RawResponse response = m_host.raw("POST", "/__up", {{"Transfer-Encoding", "chunked"}}, 10000,
                                                -1, "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n");
        QCOMPARE(response.status, 200);
        QCOMPARE(QJsonDocument::fromJson(response.body).object()["bytes"].toInt(), 11);
    }

    // stallMs -1 stalls for good. giveUpAfterMs is how long the client waits before abandoning the
    // reply.
    void uploadStall_data() {
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("giveUpAfterMs"); // -1: the client waits for the answer
        QTest::newRow("for good, the client gives up") << -1 << 800;
        QTest::newRow("for a while") << 300 << -1;
        QTest::newRow("for a while, the client gives up") << 1200 << 500;
    }

    // The server stops reading an 8,000,000 byte upload at 100,000 bytes. In the waiting row the
    // stall ends, the body arrives in full, and elapsed time is at least stallMs - 50, so 250 ms
    // for 300. In the give-up rows the reply is still open, the journal shows "active" with
    // exactly 100,000 bytes received, and the reply is then finished at once.
    void uploadStall() {
        QFETCH(int, stallMs);
        QFETCH(int, giveUpAfterMs);
        constexpr int kSize = 8000000;
        constexpr int kStallAt = 100000;
        QVERIFY(script("/up", {{"stall_after", kStallAt}, {"stall_ms", stallMs}}));
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = m_host.begin("POST", m_host.url("/__up"), QByteArray(kSize, 'u'));
        if (giveUpAfterMs < 0) {
            const WebResult result = m_host.finish(reply, clock);
            QCOMPARE(result.status, 200);
            QCOMPARE(result.json()["bytes"].toInt(), kSize);
            QVERIFY(result.elapsedMs >= stallMs - 50);
            return;
        }
        QTest::qWait(giveUpAfterMs);
        QVERIFY(!reply->isFinished());
        // Kernel buffers take some of it, never the whole body.
        QVERIFY(m_host.uploaded() < kSize);
        const QJsonObject entry = m_host.lastRequest();
        QCOMPARE(entry["outcome"].toString(), QString("active"));
        QCOMPARE(entry["bytes_received"].toInt(), kStallAt);
        m_host.finish(reply, clock, 0);
        if (stallMs < 0) return; // the client's close waits behind its unread body
        QTRY_COMPARE(lastOutcome(), QString("aborted"));
        // After the abort, the count of received bytes stays short of the full body.
        QVERIFY(m_host.lastRequest()["bytes_received"].toInt() < kSize);
    }

    // 2097152 is 2 MiB; each row tests that size or one byte more. Routes get the size as a
    // member; query rows pass it as bytes.
    void subscriptionBodies_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("viaQuery");
        QTest::newRow("plain at the limit") << "links" << 2097152 << false;
        QTest::newRow("plain one over") << "links" << 2097153 << false;
        QTest::newRow("Base64 at the limit") << "base64" << 2097152 << false;
        QTest::newRow("Base64 one over") << "base64" << 2097153 << false;
        QTest::newRow("plain one over, by query") << "links" << 2097153 << true;
        QTest::newRow("Base64 at the limit, by query") << "base64" << 2097152 << true;
    }

    // Whether served by route or query, the body and Content-Length match size exactly. Base64
    // content must decode strictly, and the decoded text must be lines that are either vless links
    // or filler, with more than 10000 links.
    void subscriptionBodies() {
        QFETCH(QString, content);
        QFETCH(int, size);
        QFETCH(bool, viaQuery);
        QString path = "/__down?bytes=" + QString::number(size) + "&content=" + content;
        if (!viaQuery) {
            QVERIFY(script("/routes", {{"path", "/sub/token-1"}, {"content", content}, {"size", size}}));
            path = "/sub/token-1";
        }
        const WebResult result = m_host.get(path);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body.size(), size);
        QCOMPARE(result.header("Content-Length").toInt(), size);

        QByteArray text = result.body;
        if (content == "base64") {
            const QByteArray block = result.body.trimmed();
            // 2097153 leaves remainder 1 when divided by 4, so the trimmed block is one byte
            // shorter and the last byte was whitespace. 2097152 keeps its full length. The block
            // itself has no line breaks and no '=' padding.
            QCOMPARE(block.size(), size % 4 == 1 ? size - 1 : size);
            QVERIFY(!block.contains('\n') && !block.contains('='));
            // AbortOnBase64DecodingErrors makes the optional empty on any bad character, which the
            // QVERIFY below catches.
            const auto decoded =
                QByteArray::fromBase64Encoding(block, QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(decoded);
            text = *decoded;
        }
        int links = 0;
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty()) continue;
            QVERIFY2(isLinkOrFiller(line), line.left(80).constData());
            links += line.startsWith("vless://") ? 1 : 0;
        }
        QVERIFY(links > 10000);
    }

    // The 16-byte line repeats up to the size of 320 bytes. Four drips of 80 bytes with three 60
    // ms gaps take at least 180 ms.
    void slowDripRoute() {
        const QByteArray line = "vless://u@h:1#a\n";
        QVERIFY(script("/routes", {{"path", "/sub/slow"},
                                   {"body", QString::fromLatin1(line)},
                                   {"size", 20 * line.size()},
                                   {"drip_bytes", 80},
                                   {"drip_interval_ms", 60}}));
        const WebResult result = m_host.get("/sub/slow");
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, line.repeated(20));
        QVERIFY(result.elapsedMs >= 180);
    }

    // An endless route is chunked. The raw client stops at 500000 bytes, so only the last line may
    // be cut short; every line before it must be a whole link.
    void endlessRoute() {
        QVERIFY(script("/routes", {{"path", "/sub/endless"}, {"content", "links"}, {"endless", true}}));
        const RawResponse response = m_host.raw("GET", "/sub/endless", {}, 10000, 500000);
        QCOMPARE(response.header("Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(!response.complete);
        QVERIFY(response.body.size() >= 500000);
        const QList<QByteArray> lines = response.body.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY(lines[i].startsWith("vless://"));
    }

    // send() is given a limit of 3 redirects. requestsSeen counts distinct path and query pairs in
    // the journal. "3 hops" means three redirects plus /final, which is 4. "4 hops" stops at the
    // limit, still 4 and none of them /final. The query chain gives 2 + 1, and one absolute hop
    // gives 1 + 1.
    void redirectChains_data() {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("requestsSeen"); // distinct ones
        const QJsonObject none;
        const int safe = QNetworkRequest::NoLessSafeRedirectPolicy;
        const auto chain = [](const QString& to, int hops) {
            return QJsonObject{{"path", "/sub/r"}, {"redirect", QJsonObject{{"to", to}, {"hops", hops}}}};
        };
        QTest::newRow("3 hops within a limit of 3")
            << chain("/final", 3) << "/sub/r" << safe << int(QNetworkReply::NoError) << 4;
        QTest::newRow("4 hops over a limit of 3")
            << chain("/final", 4) << "/sub/r" << safe << int(QNetworkReply::TooManyRedirectsError) << 4;
        QTest::newRow("by query, 2 hops")
            << none << "/__redirect?to=/final&hops=2" << safe << int(QNetworkReply::NoError) << 3;
        // url() with true yields the plain http address. Its default is https, so the last row
        // moves from https to http.
        QTest::newRow("to a given address") << chain(m_host.url("/final").toString(), 1) << "/sub/r" << safe
                                            << int(QNetworkReply::NoError) << 2;
        QTest::newRow("https to http, refused by the client")
            << chain(m_host.url("/final", true).toString(), 1) << "/sub/r" << safe
            << int(QNetworkReply::InsecureRedirectError) << 1;
    }

    // /final is scripted first, so a successful chain ends on a route with the body "arrived".
    void redirectChains() {
        QFETCH(QJsonObject, route);
        QFETCH(QString, start);
        QFETCH(int, policy);
        QFETCH(int, error);
        QFETCH(int, requestsSeen);
        QVERIFY(script("/routes", {{"path", "/final"}, {"body", "arrived"}}));
        if (!route.isEmpty()) QVERIFY(script("/routes", route));
        const WebResult result =
            m_host.send("GET", m_host.url(start), {}, {}, QNetworkRequest::RedirectPolicy(policy), 3);
        QCOMPARE(int(result.error), error);
        if (error == QNetworkReply::NoError) QCOMPARE(result.body, QByteArray("arrived"));
        // Distinct requests: the network manager may send one twice while it follows redirects.
        const QJsonArray seen = m_host.requests();
        QSet<QString> distinct;
        for (const QJsonValue& entry : seen)
            distinct.insert(entry["path"].toString() + '?' + entry["query"].toString());
        QCOMPARE(distinct.size(), requestsSeen);
        // The key for /final has an empty query ("/final?"), and it appears only when the chain
        // succeeded.
        QCOMPARE(distinct.contains("/final?"), error == QNetworkReply::NoError);
    }

    // Follows redirects by hand, which the network manager's safe policy refuses. The loop stops
    // at the first non-3xx status or after 5 requests. Each Location is resolved against the
    // current URL, so relative and absolute targets both work. Two 301 hops end on plain http with
    // a 200.
    void redirectToPlainHttpFollowedByHand() {
        QVERIFY(script("/routes", {{"path", "/final"}, {"body", "arrived"}}));
        QVERIFY(script("/routes", {{"path", "/sub/r"},
                                   {"redirect", QJsonObject{{"to", m_host.url("/final", true).toString()},
                                                            {"hops", 2},
                                                            {"status", 301}}}}));
        QUrl next = m_host.url("/sub/r");
        QList<int> statuses;
        WebResult result;
        while (statuses.size() < 5) {
            result = m_host.send("GET", next);
            statuses << result.status;
            if (result.status < 300 || result.status >= 400) break;
            next = next.resolved(QUrl::fromEncoded(result.header("Location")));
        }
        QCOMPARE(statuses, QList<int>({301, 301, 200}));
        QCOMPARE(next.scheme(), QString("http"));
        QCOMPARE(result.body, QByteArray("arrived"));
        QCOMPARE(m_host.lastRequest()["scheme"].toString(), QString("http"));
    }

    // Each row scripts one or more routes, then sends one request per expected status and compares
    // each answer in turn.
    void scriptedRoutes_data() {
        QTest::addColumn<QJsonArray>("routes");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QByteArrayList>("bodies");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::newRow("any status, custom headers")
            << QJsonArray{QJsonObject{{"path", "/sub/x"},
                                      {"status", 410},
                                      {"headers", QJsonObject{{"X-Reason", "test"}}},
                                      {"body", "gone"},
                                      {"content_type", "text/html"}}}
            << QByteArray("GET") << QList<int>{410} << QByteArrayList{"gone"} << QByteArray("X-Reason")
            << QByteArray("test");
        // A scripted Server header replaces the one the server would send.
        QTest::newRow("a custom header replaces a made one")
            << QJsonArray{QJsonObject{
                   {"path", "/sub/x"}, {"body", "hi"}, {"headers", QJsonObject{{"Server", "other"}}}}}
            << QByteArray("GET") << QList<int>{200} << QByteArrayList{"hi"} << QByteArray("Server")
            << QByteArray("other");
        // count 1 makes a route serve once. After that, the next route scripted for the same path
        // answers.
        QTest::newRow("counted, then the next route")
            << QJsonArray{QJsonObject{{"path", "/sub/x"}, {"status", 503}, {"body", "busy"}, {"count", 1}},
                          QJsonObject{{"path", "/sub/x"}, {"body", "ready"}}}
            << QByteArray("GET") << QList<int>{503, 200, 200} << QByteArrayList{"busy", "ready", "ready"}
            << QByteArray() << QByteArray();
        // After its only use, the path falls back to a 404 with a fixed message.
        QTest::newRow("used up") << QJsonArray{QJsonObject{
                                        {"path", "/sub/x"}, {"body", "once"}, {"count", 1}}}
                                 << QByteArray("GET") << QList<int>{200, 404}
                                 << QByteArrayList{"once", "Nothing is scripted at this path.\n"}
                                 << QByteArray() << QByteArray();
        // The method "post" is scripted in lower case and still matches POST requests.
        const QJsonArray postOnly{QJsonObject{{"path", "/sub/x"}, {"method", "post"}, {"body", "posted"}}};
        QTest::newRow("for its method") << postOnly << QByteArray("POST") << QList<int>{200}
                                        << QByteArrayList{"posted"} << QByteArray() << QByteArray();
        QTest::newRow("not for another method")
            << postOnly << QByteArray("GET") << QList<int>{404}
            << QByteArrayList{"Nothing is scripted at this path.\n"} << QByteArray() << QByteArray();
    }

    // POST requests carry the one-byte body "x"; other methods send none.
    void scriptedRoutes() {
        QFETCH(QJsonArray, routes);
        QFETCH(QByteArray, method);
        QFETCH(QList<int>, statuses);
        QFETCH(QByteArrayList, bodies);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        for (const QJsonValue& route : routes)
            QVERIFY(script("/routes", route.toObject()));
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            const RawResponse response =
                m_host.raw(method, "/sub/x", {}, 10000, -1, method == "POST" ? "x" : "");
            QCOMPARE(response.status, statuses[i]);
            QCOMPARE(response.body, bodies[i]);
            if (!headerName.isEmpty()) QCOMPARE(response.header(headerName), headerValue);
        }
    }

    // Admin validation answers 422 and names the offending member in "field", using a dotted path
    // for nested members such as "redirect.hopz". Malformed JSON gets 400, and unknown paths get
    // 404 with no field. Download and upload paths answer 405 to the wrong method, and bad query
    // values answer 400.
    void refusals_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("field");
        QTest::newRow("unknown route member") << QByteArray("POST") << "/__admin/routes"
                                              << compact({{"path", "/x"}, {"bogus", 1}}) << 422 << "bogus";
        QTest::newRow("unknown down member")
            << QByteArray("POST") << "/__admin/down" << compact({{"rat", 5}}) << 422 << "rat";
        QTest::newRow("unknown redirect member")
            << QByteArray("POST") << "/__admin/routes"
            << compact({{"path", "/x"}, {"redirect", QJsonObject{{"to", "/y"}, {"hopz", 2}}}}) << 422
            << "redirect.hopz";
        QTest::newRow("wrong type") << QByteArray("POST") << "/__admin/down" << compact({{"rate", "fast"}})
                                    << 422 << "rate";
        QTest::newRow("rate and drip together")
            << QByteArray("POST") << "/__admin/down"
            << compact({{"rate", 10}, {"drip_bytes", 5}, {"drip_interval_ms", 10}}) << 422 << "rate";
        QTest::newRow("endless with a length")
            << QByteArray("POST") << "/__admin/down" << compact({{"endless", true}, {"framing", "length"}})
            << 422 << "framing";
        QTest::newRow("reserved path") << QByteArray("POST") << "/__admin/routes"
                                       << compact({{"path", "/__down"}, {"body", "x"}}) << 422 << "path";
        QTest::newRow("generated without size")
            << QByteArray("POST") << "/__admin/routes" << compact({{"path", "/x"}, {"content", "links"}})
            << 422 << "size";
        QTest::newRow("negative read rate")
            << QByteArray("POST") << "/__admin/up" << compact({{"read_rate", -1}}) << 422 << "read_rate";
        QTest::newRow("not JSON") << QByteArray("POST") << "/__admin/down" << QByteArray("{rate") << 400
                                  << "";
        QTest::newRow("unknown admin path")
            << QByteArray("GET") << "/__admin/nothing" << QByteArray() << 404 << "";
        QTest::newRow("bytes not a number")
            << QByteArray("GET") << "/__down?bytes=abc" << QByteArray() << 400 << "";
        QTest::newRow("bytes missing") << QByteArray("GET") << "/__down" << QByteArray() << 400 << "";
        QTest::newRow("bad query member")
            << QByteArray("GET") << "/__down?bytes=5&rate=fast" << QByteArray() << 400 << "";
        QTest::newRow("download by POST")
            << QByteArray("POST") << "/__down?bytes=5" << QByteArray("x") << 405 << "";
        QTest::newRow("upload by GET") << QByteArray("GET") << "/__up" << QByteArray() << 405 << "";
        QTest::newRow("redirect without target")
            << QByteArray("GET") << "/__redirect?hops=2" << QByteArray() << 400 << "";
        QTest::newRow("nothing scripted") << QByteArray("GET") << "/sub/none" << QByteArray() << 404 << "";
    }

    // Every request carries a JSON content type, even the GETs.
    void refusals() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, field);
        const WebResult result =
            m_host.send(method, m_host.url(path), body, {{"Content-Type", "application/json"}});
        QCOMPARE(result.status, status);
        if (!field.isEmpty()) QCOMPARE(result.json()["field"].toString(), field);
        // A refused change changes nothing.
        QCOMPARE(m_host.adminCall("GET", "/state").json()["routes"].toArray().size(), 0);
        QCOMPARE(m_host.adminCall("GET", "/down").json()["rate"].toInt(), 0);
    }

    // The admin interface is not served on the plain http port, which answers 404.
    void adminOnlyOverHttps() {
        const WebResult result = m_host.send("GET", m_host.url("/__admin/state", true));
        QCOMPARE(result.status, 404);
    }

    // Downloads work on the plain http port, and the journal records the scheme as "http".
    void plainHttpPort() {
        const WebResult result = m_host.send("GET", m_host.url("/__down?bytes=10", true));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body.size(), 10);
        QCOMPARE(m_host.lastRequest()["scheme"].toString(), QString("http"));
    }

    // The raw download sends a Host of speed.test with the https port. Only the download and the
    // upload are journaled, in order. Counters are also kept per "METHOD path" key. bytes_sent is
    // checked only against a floor of 1234.
    void journalAndCounters() {
        const RawResponse download = m_host.raw("GET", "/__down?bytes=1234", {{"Accept-Encoding", "gzip"}});
        QVERIFY(download.complete);
        const WebResult upload = m_host.send("POST", m_host.url("/__up"), QByteArray(5000, 'u'));
        QCOMPARE(upload.status, 200);
        QTRY_COMPARE(lastOutcome(), QString("completed"));

        // Admin requests are not journaled.
        const QJsonArray entries = m_host.requests();
        QCOMPARE(entries.size(), 2);
        const QJsonObject get = entries[0].toObject();
        QCOMPARE(get["scheme"].toString(), QString("https"));
        QCOMPARE(get["method"].toString(), QString("GET"));
        QCOMPARE(get["path"].toString(), QString("/__down"));
        QCOMPARE(get["query"].toString(), QString("bytes=1234"));
        QCOMPARE(get["host"].toString(), "speed.test:" + QString::number(m_host.https.port()));
        QCOMPARE(get["accept_encoding"].toString(), QString("gzip"));
        QCOMPARE(get["status"].toInt(), 200);
        QCOMPARE(get["bytes_sent"].toInt(), 1234);
        QCOMPARE(get["outcome"].toString(), QString("completed"));
        const QJsonObject post = entries[1].toObject();
        QCOMPARE(post["method"].toString(), QString("POST"));
        QCOMPARE(post["bytes_received"].toInt(), 5000);

        const QJsonObject counters = m_host.adminCall("GET", "/counters").json();
        QCOMPARE(counters["requests"].toInt(), 2);
        QCOMPARE(counters["completed"].toInt(), 2);
        QCOMPARE(counters["bytes_received"].toInt(), 5000);
        QVERIFY(counters["bytes_sent"].toInt() >= 1234);
        QCOMPARE(counters["paths"].toObject()["GET /__down"].toInt(), 1);
        QCOMPARE(counters["paths"].toObject()["POST /__up"].toInt(), 1);

        // Resetting the counters also empties the journal.
        QCOMPARE(m_host.adminCall("POST", "/counters/reset").status, 200);
        QCOMPARE(m_host.requests().size(), 0);
        QCOMPARE(m_host.adminCall("GET", "/counters").json()["requests"].toInt(), 0);
    }

    // After scripting all three areas, a reset brings back the defaults: no gzip, rate 0, upload
    // status 200 and no routes.
    void resetRestoresTheStart() {
        QVERIFY(script("/down", {{"gzip", true}, {"rate", 1000}}));
        QVERIFY(script("/up", {{"status", 500}}));
        QVERIFY(script("/routes", {{"path", "/sub/x"}, {"body", "x"}}));
        QCOMPARE(m_host.adminCall("POST", "/reset").status, 200);
        const QJsonObject state = m_host.adminCall("GET", "/state").json();
        QCOMPARE(state["down"].toObject()["gzip"].toBool(), false);
        QCOMPARE(state["down"].toObject()["rate"].toInt(), 0);
        QCOMPARE(state["up"].toObject()["status"].toInt(), 200);
        QCOMPARE(state["routes"].toArray().size(), 0);
    }

    // A separate host starts from a script file and two --name options, which it reports in the
    // given order. A TLS request for alt.test succeeds. The scripted 503 applies to downloads.
    // After a reset the scripted route still answers, so a reset returns to the start script
    // rather than to an empty state.
    void startScriptAndNames() {
        QTemporaryDir dir;
        QFile file(dir.filePath("script.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            compact({{"down", QJsonObject{{"status", 503}}},
                     {"routes", QJsonArray{QJsonObject{{"path", "/sub/s"}, {"body", "from the script"}}}}}));
        file.close();
        // This host is separate from m_host and ends with this test's scope.
        WebStandin host({"--script", file.fileName(), "--name", "alt.test", "--name", "speed.test"});
        QVERIFY(host.start());
        QCOMPARE(host.names, QStringList({"alt.test", "speed.test"}));
        QVERIFY(host.raw("GET", "/sub/s", {}, 10000, -1, {}, "alt.test").encrypted);
        QCOMPARE(host.raw("GET", "/__down?bytes=1").status, 503);
        QCOMPARE(host.adminCall("POST", "/reset").status, 200);
        QCOMPARE(host.raw("GET", "/sub/s").body, QByteArray("from the script"));
    }

    // Runs the binary directly with --quiet and reads the fixture's count of start lines within 30
    // s. The fourth line, after its first space, names a PEM file holding exactly one certificate.
    // terminate() must give exit code 0, and the file must be gone afterwards.
    void certificateFileOfItsOwn() {
        QProcess process;
        process.start(QStringLiteral(HC_BIN_DIR) + "/web-standin", {"--quiet"});
        QStringList lines;
        QVERIFY(standin_test::waitUntil(
            [&] {
                while (process.canReadLine())
                    lines << QString::fromUtf8(process.readLine()).trimmed();
                return lines.size() >= WebStandin::kStartLines;
            },
            30000));
        // section(' ', 1) keeps everything after the first space, so a path that contains spaces
        // stays whole.
        const QString path = lines[3].section(' ', 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QSslCertificate::fromData(file.readAll(), QSsl::Pem).size(), 1);
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QFile::exists(path));
    }

    // Each row must stop the process at start: a listen address that is not one, a name containing
    // a comma, port 70000 above the 65535 maximum, and a script with the unknown member "rat".
    void refusesBadStartOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("listen address") << QStringList{"--listen", "nowhere"};
        QTest::newRow("name with a comma") << QStringList{"--name", "a.test,DNS:b.test"};
        QTest::newRow("port") << QStringList{"--https-port", "70000"};
        QTest::newRow("script member") << QStringList{"--script", "BAD_SCRIPT"};
    }

    // BAD_SCRIPT is replaced by the path of the bad script written here. A refusal is a normal
    // exit with code 1, nothing on stdout, and stderr starting with "web-standin: ".
    void refusesBadStartOptions() {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QFile bad(dir.filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(compact({{"down", QJsonObject{{"rat", 1}}}}));
        bad.close();
        arguments.replaceInStrings("BAD_SCRIPT", bad.fileName());
        QProcess process;
        process.start(QStringLiteral(HC_BIN_DIR) + "/web-standin", arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(process.readAllStandardError().startsWith("web-standin: "));
    }

    void stopsOnSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    // The stalled download keeps a client connection open, so the test checks that SIGTERM or
    // SIGINT still ends the process with exit code 0. The reply is finished afterwards with 2000
    // as its last argument.
    void stopsOnSignal() {
        QFETCH(int, signal);
        WebStandin host;
        QVERIFY(host.start());
        // A stalled download keeps a connection open.
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = host.begin("GET", host.url("/__down?bytes=100000&stall_after=1000"));
        QVERIFY(standin_test::waitUntil([reply] { return reply->bytesAvailable() >= 1000; }, 5000));
        ::kill(pid_t(host.process().processId()), signal);
        QVERIFY(host.process().waitForFinished(5000));
        QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.process().exitCode(), 0);
        host.finish(reply, clock, 2000);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the network replies and the QTRY
// retries need.
QTEST_GUILESS_MAIN(TestWebStandin)
#include "tst_web_standin.moc"
