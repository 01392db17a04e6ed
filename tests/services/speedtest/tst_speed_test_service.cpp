// ctest-label: integration
#include "speed_test_host.h"

#include "core/errors/app_exception.h"
#include "services/speedtest/speed_test_service.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using speedtest_test::settle;
using speedtest_test::SpeedTestHost;

namespace {

// Selects what checkSamples demands: none requires no sample, complete requires at least one with
// the last at progress 1.0, and any adds nothing beyond the per-sample phase check.
enum class Samples { none, complete, any };

// Builds a QJsonArray from a brace list, so a data row can write the host's extra routes inline.
QJsonArray routes(std::initializer_list<QJsonObject> list) {
    QJsonArray array;
    for (const QJsonObject& route : list)
        array.append(route);
    return array;
}

// Route paths for the routed download and upload. The journal queries below use "/__down" and
// "/__up".
const QString kRoutedDown = speedtest_test::kRoutedPrefix + "/__down";
const QString kRoutedUp = speedtest_test::kRoutedPrefix + "/__up";

} // namespace

// Registers the enum with the meta-type system, which QTest::addColumn<Samples> and QFETCH need
// for a custom column type.
Q_DECLARE_METATYPE(Samples)

class TestSpeedTestService : public QObject {
    Q_OBJECT

    SpeedTestHost m_host;

    // Checks a transfer's figure against a row's expectations.
    static void checkFigure(const std::optional<SpeedTestFigure>& figure, bool expectFigure,
                            bool expectPartial, double maxMbps) {
        // When no figure is expected, only its absence is checked; the partial flag and the rate
        // bound apply only to a present figure.
        QCOMPARE(figure.has_value(), expectFigure);
        if (!figure) return;
        QVERIFY(figure->mbps > 0);
        QCOMPARE(figure->partial, expectPartial);
        // A maxMbps of zero or less, as the rows' -1.0, skips the upper bound; on failure the
        // measured rate is printed.
        if (maxMbps > 0) QVERIFY2(figure->mbps <= maxMbps, qPrintable(QString::number(figure->mbps)));
    }

    // Every sample must carry the transfer's phase, whatever Samples says; only none and complete
    // add checks on the count and on the final progress.
    static void checkSamples(const std::vector<SpeedTestSample>& samples, SpeedTestPhase phase,
                             Samples expected) {
        for (const SpeedTestSample& sample : samples)
            QCOMPARE(sample.phase, phase);
        if (expected == Samples::none) QVERIFY(samples.empty());
        if (expected == Samples::complete) {
            QVERIFY(!samples.empty());
            QCOMPARE(samples.back().progress, 1.0);
        }
    }

private slots:
    // The host starts once for the whole case, and init resets it before each test function and
    // data row so that scripts and journals don't leak between rows.
    void initTestCase() { QVERIFY(m_host.start()); }
    void init() { QVERIFY(m_host.reset()); }

    // behaviour scripts "/down", routes adds scripted responses, limitMs is the transfer's limit,
    // requests is how many journal entries "/__down" must reach, and an empty outcome skips the
    // check on the last request's outcome.
    void download_data() {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QJsonArray>("routes");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("expectFigure");
        QTest::addColumn<bool>("expectPartial");
        QTest::addColumn<double>("maxMbps");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<Samples>("samples");

        const QJsonArray none;
        // Default behaviour: the whole body arrives with a length, and samples end at progress
        // 1.0.
        QTest::newRow("whole body with a length") << QJsonObject{} << none << 3000 << true << false << -1.0
                                                  << 1 << "completed" << Samples::complete;
        // With close framing the row expects a full figure but no samples at all.
        QTest::newRow("no length, closed at the end")
            << QJsonObject{{"framing", "close"}} << none << 3000 << true << false << -1.0 << 1 << "completed"
            << Samples::none;
        QTest::newRow("chunked") << QJsonObject{{"framing", "chunked"}} << none << 3000 << true << false
                                 << -1.0 << 1 << "completed" << Samples::none;
        QTest::newRow("compression offered, not taken")
            << QJsonObject{{"gzip", true}, {"content", "zeros"}} << none << 3000 << true << false << -1.0 << 1
            << "completed" << Samples::complete;
        // 200,000 bytes at 1,000,000 per second can't take less than 0.18 s: at most 8.9 Mbps.
        QTest::newRow("paced") << QJsonObject{{"rate", 1000000}} << none << 5000 << true << false << 8.9 << 1
                               << "completed" << Samples::complete;
        // 50,000 bytes over at least 0.8 s.
        QTest::newRow("stall after some bytes: partial at the limit")
            << QJsonObject{{"stall_after", 50000}} << none << 800 << true << true << 0.5 << 1 << "aborted"
            << Samples::any;
        // A pace of 100,000 bytes per second is 0.8 Mbps, so the 1.1 bound leaves slack above the
        // pace while still catching an inflated rate.
        QTest::newRow("too slow: partial at the limit")
            << QJsonObject{{"rate", 100000}} << none << 800 << true << true << 1.1 << 1 << "aborted"
            << Samples::any;
        // No byte within 500 ms: two requests are expected, so one retry, and no figure.
        QTest::newRow("stall before the first byte: retried, then none")
            << QJsonObject{{"stall_after", 0}} << none << 500 << false << false << -1.0 << 2 << "aborted"
            << Samples::none;
        // A zero-size success gives no figure, and only one request is expected.
        QTest::newRow("empty success: none, not retried")
            << QJsonObject{{"size", 0}} << none << 3000 << false << false << -1.0 << 1 << "completed"
            << Samples::none;
        // Status rows leave the outcome empty, so the last request's outcome is not compared.
        QTest::newRow("503: retried, then none") << QJsonObject{{"status", 503}} << none << 3000 << false
                                                 << false << -1.0 << 2 << "" << Samples::none;
        QTest::newRow("429: retried, then none") << QJsonObject{{"status", 429}} << none << 3000 << false
                                                 << false << -1.0 << 2 << "" << Samples::none;
        // The connection drops after 50,000 bytes; two requests and no figure are expected, even
        // though samples may have been reported.
        QTest::newRow("dropped mid-body: retried, then none")
            << QJsonObject{{"drop_after", 50000}} << none << 3000 << false << false << -1.0 << 2 << "dropped"
            << Samples::any;
        // An endless body still yields a whole figure, not a partial one, and the request ends
        // "aborted".
        QTest::newRow("endless body: stopped past the asked size")
            << QJsonObject{{"endless", true}} << none << 10000 << true << false << -1.0 << 1 << "aborted"
            << Samples::none;
        QTest::newRow("more than asked, with a length: stopped")
            << QJsonObject{{"extra", 50000000}} << none << 10000 << true << false << -1.0 << 1 << "aborted"
            << Samples::any;
        QTest::newRow("more than asked, without a length: stopped")
            << QJsonObject{{"extra", 50000000}, {"framing", "close"}} << none << 10000 << true << false
            << -1.0 << 1 << "aborted" << Samples::none;
        // Even with extra bytes behind the 503, the row expects one retry and no figure.
        QTest::newRow("503 with more than asked: retried, then none")
            << QJsonObject{{"status", 503}, {"extra", 50000000}} << none << 10000 << false << false << -1.0
            << 2 << "aborted" << Samples::none;
        // The first route answers 503 once ("count" 1), and the second serves 200,000 bytes, so
        // the retry yields the whole figure.
        QTest::newRow("one 503, then the body")
            << QJsonObject{}
            << routes({{{"path", kRoutedDown}, {"status", 503}, {"body", "busy"}, {"count", 1}},
                       {{"path", kRoutedDown}, {"size", 200000}}})
            << 3000 << true << false << -1.0 << 2 << "completed" << Samples::complete;
        // The first request stalls before any byte; the 1000 ms limit is per attempt, and the
        // second request still completes.
        QTest::newRow("nothing within the limit once, then the body")
            << QJsonObject{}
            << routes({{{"path", kRoutedDown}, {"size", 200000}, {"stall_after", 0}, {"count", 1}},
                       {{"path", kRoutedDown}, {"size", 200000}}})
            << 1000 << true << false << -1.0 << 2 << "completed" << Samples::complete;
    }

    void download() {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QJsonArray, routes);
        QFETCH(int, limitMs);
        QFETCH(bool, expectFigure);
        QFETCH(bool, expectPartial);
        QFETCH(double, maxMbps);
        QFETCH(int, requests);
        QFETCH(QString, outcome);
        QFETCH(Samples, samples);

        // Empty behaviour leaves "/down" as the host's default after the reset.
        if (!behaviour.isEmpty()) QVERIFY(m_host.script("/down", behaviour));
        // Rows without routes pass an empty array, which must be accepted too.
        QVERIFY(m_host.addRoutes(routes));
        // The second settings argument is true only for rows that supply routes.
        SpeedTestService service(m_host.settings(std::chrono::milliseconds(limitMs), !routes.isEmpty()));
        std::vector<SpeedTestSample> seen;
        const auto onSample = [&seen](const SpeedTestSample& sample) { seen.push_back(sample); };

        // settle waits for the asynchronous measurement; its result must be present, and *figure
        // is then the optional figure itself. The 200,000 bytes asked match the "bytes=200000"
        // query checked below.
        const auto figure =
            settle(service.measureDownload(std::chrono::milliseconds(limitMs), 200'000, onSample));
        QVERIFY(figure);
        checkFigure(*figure, expectFigure, expectPartial, maxMbps);
        // A QCOMPARE inside a helper returns only from the helper, so the test returns here to
        // keep a failed check from cascading.
        if (QTest::currentTestFailed()) return;
        checkSamples(seen, SpeedTestPhase::download, samples);
        if (QTest::currentTestFailed()) return;

        QList<QJsonObject> journal;
        // The host may record a request after the figure is settled, so this polls. The assignment
        // refreshes the journal on each try until the count matches and the last request is no
        // longer "active".
        QTRY_VERIFY((journal = m_host.requestsTo("/__down")).size() == requests &&
                    journal.last()["outcome"].toString() != "active");
        for (const QJsonObject& request : journal) {
            // Bytes counted are bytes that crossed the network.
            QCOMPARE(request["accept_encoding"].toString(), "identity");
            // Every request, retries included, must ask for and get identity encoding and the same
            // byte count.
            QCOMPARE(request["encoding"].toString(), "identity");
            QCOMPARE(request["query"].toString(), "bytes=200000");
        }
        // An empty outcome skips the check.
        if (!outcome.isEmpty()) QCOMPARE(journal.last()["outcome"].toString(), outcome);
    }

    // Same columns as download, except there is no outcome column; requests counts the entries at
    // "/__up".
    void upload_data() {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QJsonArray>("routes");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("expectFigure");
        QTest::addColumn<bool>("expectPartial");
        QTest::addColumn<double>("maxMbps");
        QTest::addColumn<int>("requests");
        QTest::addColumn<Samples>("samples");

        const QJsonArray none;
        QTest::newRow("read at once")
            << QJsonObject{} << none << 3000 << true << false << -1.0 << 1 << Samples::complete;
        QTest::newRow("read at a pace") << QJsonObject{{"read_rate", 1000000}} << none << 5000 << true
                                        << false << 8.9 << 1 << Samples::complete;
        // The host stops reading after 50,000 bytes, and the figure must be partial and below 2.1
        // Mbps.
        QTest::newRow("stall mid-body: partial at the limit")
            << QJsonObject{{"stall_after", 50000}} << none << 800 << true << true << 2.1 << 1 << Samples::any;
        // Samples::any, because upload samples may be reported before the 503 arrives.
        QTest::newRow("503: retried, then none")
            << QJsonObject{{"status", 503}} << none << 3000 << false << false << -1.0 << 2 << Samples::any;
        // The first POST gets a 503 once, and the retry is read in full.
        QTest::newRow("one 503, then read")
            << QJsonObject{}
            << routes({{{"path", kRoutedUp},
                        {"method", "POST"},
                        {"status", 503},
                        {"body", "busy"},
                        {"count", 1}},
                       {{"path", kRoutedUp}, {"method", "POST"}, {"body", "ok"}}})
            << 3000 << true << false << -1.0 << 2 << Samples::complete;
    }

    void upload() {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QJsonArray, routes);
        QFETCH(int, limitMs);
        QFETCH(bool, expectFigure);
        QFETCH(bool, expectPartial);
        QFETCH(double, maxMbps);
        QFETCH(int, requests);
        QFETCH(Samples, samples);

        if (!behaviour.isEmpty()) QVERIFY(m_host.script("/up", behaviour));
        QVERIFY(m_host.addRoutes(routes));
        SpeedTestService service(m_host.settings(std::chrono::milliseconds(limitMs), !routes.isEmpty()));
        std::vector<SpeedTestSample> seen;
        const auto onSample = [&seen](const SpeedTestSample& sample) { seen.push_back(sample); };

        // measureUpload takes only the callback, so its limit and size come from the settings.
        const auto figure = settle(service.measureUpload(onSample));
        QVERIFY(figure);
        checkFigure(*figure, expectFigure, expectPartial, maxMbps);
        if (QTest::currentTestFailed()) return;
        checkSamples(seen, SpeedTestPhase::upload, samples);
        if (QTest::currentTestFailed()) return;

        QList<QJsonObject> journal;
        QTRY_VERIFY((journal = m_host.requestsTo("/__up")).size() == requests &&
                    journal.last()["outcome"].toString() != "active");
        QCOMPARE(journal.last()["method"].toString(), "POST");
        // Only a whole upload checks that the host received exactly 200,000 bytes.
        if (expectFigure && !expectPartial)
            QCOMPARE(journal.last()["bytes_received"].toInteger(), qint64(200'000));
    }

    // figures says whether both directions are expected to produce a figure.
    void runCallsInOrder_data() {
        QTest::addColumn<QJsonObject>("down");
        QTest::addColumn<QJsonObject>("up");
        QTest::addColumn<bool>("figures");

        QTest::newRow("both directions measured") << QJsonObject{} << QJsonObject{} << true;
        QTest::newRow("both directions failing")
            << QJsonObject{{"status", 503}} << QJsonObject{{"status", 503}} << false;
    }

    void runCallsInOrder() {
        QFETCH(QJsonObject, down);
        QFETCH(QJsonObject, up);
        QFETCH(bool, figures);
        if (!down.isEmpty()) QVERIFY(m_host.script("/down", down));
        if (!up.isEmpty()) QVERIFY(m_host.script("/up", up));
        SpeedTestService service(m_host.settings());

        // Consecutive samples of one phase are one entry; a completed transfer's last one has progress 1.
        QStringList calls;
        // Indexed by int(phase): download is 0 and upload is 1, as the expected call lists and the
        // comparisons below show.
        std::optional<SpeedTestFigure> reported[2];
        const auto onPhaseResult = [&](SpeedTestPhase phase, std::optional<SpeedTestFigure> figure) {
            calls << QStringLiteral("result %1").arg(int(phase));
            reported[int(phase)] = figure;
        };
        const auto onPhaseStart = [&](SpeedTestPhase phase) {
            calls << QStringLiteral("start %1").arg(int(phase));
        };
        double lastProgress = 0;
        const auto onSample = [&](const SpeedTestSample& sample) {
            const QString entry = QStringLiteral("samples %1").arg(int(sample.phase));
            // A run of samples from one phase adds a single entry, so the list records the order
            // of phases, not how many samples arrived.
            if (calls.isEmpty() || calls.last() != entry) calls << entry;
            lastProgress = sample.progress;
        };
        const auto result = settle(service.run(onPhaseResult, onPhaseStart, onSample));
        QVERIFY(result);

        // On success, each phase goes start, samples, result; lastProgress holds the final upload
        // sample.
        if (figures) {
            QCOMPARE(calls,
                     QStringList({"start 0", "samples 0", "result 0", "start 1", "samples 1", "result 1"}));
            QCOMPARE(lastProgress, 1.0);
        } else {
            // The upload body crossed the line before the 503, so it was sampled.
            QCOMPARE(calls, QStringList({"start 0", "result 0", "start 1", "samples 1", "result 1"}));
        }
        // The summary must match what onPhaseResult reported for each phase.
        QCOMPARE(result->download.has_value(), figures);
        QCOMPARE(result->upload.has_value(), figures);
        QCOMPARE(result->download, reported[0]);
        QCOMPARE(result->upload, reported[1]);
        // These runs are never cancelled and report no latency.
        QVERIFY(!result->cancelled);
        QVERIFY(!result->latencyMs);
    }

    // calls lists the callbacks expected in order; downloads and uploads are the request counts
    // the host must journal.
    void cancel_data() {
        QTest::addColumn<int>("cancelIn"); // -1: before the run, else the phase during which
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<int>("uploads");

        QTest::newRow("before the run") << -1 << QStringList{} << 0 << 0;
        QTest::newRow("during the download") << 0 << QStringList{"start 0"} << 1 << 0;
        QTest::newRow("during the upload") << 1 << QStringList{"start 0", "result 0", "start 1"} << 1 << 1;
    }

    // Cancelling must cut a roughly 10 s transfer short, and no sample may follow the cancel.
    void cancel() {
        QFETCH(int, cancelIn);
        QFETCH(QStringList, calls);
        QFETCH(int, downloads);
        QFETCH(int, uploads);
        // Both transfers would take about 10 s at these paces, under a 20 s limit.
        QVERIFY(m_host.script("/down", {{"rate", 100000}, {"size", 1000000}}));
        QVERIFY(m_host.script("/up", {{"read_rate", 100000}}));
        SpeedTestService::Settings settings = m_host.settings(20s);
        settings.downloadBytes = 1'000'000;
        settings.uploadBytes = 1'000'000;
        // For a cancel during the upload, the download shrinks to 1000 bytes so it finishes
        // quickly and the upload phase begins.
        if (cancelIn == 1) {
            settings.downloadBytes = 1000;
            QVERIFY(m_host.script("/down", {{"size", 1000}}));
        }
        SpeedTestService service(settings);

        CancelToken token;
        // Cancelled before the run: no callback is expected and no request is made.
        if (cancelIn < 0) token.cancel();
        QStringList seen;
        const auto onPhaseResult = [&](SpeedTestPhase phase, std::optional<SpeedTestFigure>) {
            seen << QStringLiteral("result %1").arg(int(phase));
        };
        const auto onPhaseStart = [&](SpeedTestPhase phase) {
            seen << QStringLiteral("start %1").arg(int(phase));
            // The timer holds a copy of the token, and the test relies on cancelling that copy to
            // cancel this run. The phase numbers 0 and 1 match cancelIn.
            if (int(phase) == cancelIn) QTimer::singleShot(300, [token]() mutable { token.cancel(); });
        };
        bool sampledAfterCancel = false;
        // Any sample seen once the token reads cancelled sets the flag.
        const auto onSample = [&](const SpeedTestSample&) { sampledAfterCancel |= token.isCancelled(); };

        QElapsedTimer clock;
        clock.start();
        const auto result = settle(service.run(onPhaseResult, onPhaseStart, onSample, token));
        QVERIFY(result);
        // 5 s is half of either transfer's paced duration, so a run that ignored the cancel would
        // fail here.
        QVERIFY2(clock.elapsed() < 5000, "the transfer ran on after the cancel");
        QVERIFY(result->cancelled);
        QCOMPARE(seen, calls);
        QVERIFY(!sampledAfterCancel);
        // No row lets the upload finish, so no upload figure is ever reported.
        QVERIFY(!result->upload);

        // Request counts may be recorded after the run settles, so these poll.
        QTRY_COMPARE(int(m_host.requestsTo("/__down").size()), downloads);
        QTRY_COMPARE(int(m_host.requestsTo("/__up").size()), uploads);
        // The phase that was cancelled must leave its last request "aborted"; the host may notice
        // this late, hence 15 s.
        const QString cancelled = cancelIn == 0 ? "/__down" : "/__up";
        if (cancelIn >= 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_host.requestsTo(cancelled).last()["outcome"].toString(), "aborted",
                                      15000);
    }

    // The service is destroyed 300 ms into a download that would take about 10 s. The pending task
    // must then fail with an AppException of kind unavailable rather than settle.
    void destroyedDuringTransfer() {
        QVERIFY(m_host.script("/down", {{"rate", 100000}, {"size", 1000000}}));
        auto service = std::make_unique<SpeedTestService>(m_host.settings(20s));
        QTimer::singleShot(300, [&service] { service.reset(); });
        // The task is created before the event loop runs, so the timer can only fire inside
        // settle.
        auto task = service->measureDownload(20s, 1'000'000, {});
        try {
            // The 10 s timeout bounds the wait in case the task never completes.
            settle(std::move(task), 10s);
            QFAIL("the download outlived its service");
        } catch (const AppException& e) {
            QCOMPARE(e.kind(), AppErrorKind::unavailable);
        }
        // Confirms the timer actually fired and destroyed the service.
        QVERIFY(!service);
    }

    // atLeastMs is a lower bound on the reported latency; -1 means no figure is expected.
    void latency_data() {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<int>("atLeastMs"); // -1: no figure

        QTest::newRow("answers at once") << QJsonObject{} << 0;
        QTest::newRow("answers after 300 ms") << QJsonObject{{"delay_ms", 300}} << 300;
        QTest::newRow("answers with a body anyway") << QJsonObject{{"size", 5000}} << 0;
        QTest::newRow("503") << QJsonObject{{"status", 503}} << -1;
    }

    void latency() {
        QFETCH(QJsonObject, behaviour);
        QFETCH(int, atLeastMs);
        if (!behaviour.isEmpty()) QVERIFY(m_host.script("/down", behaviour));
        SpeedTestService service(m_host.settings());

        // The outer optional is the settled task, and the inner one is the latency.
        const auto latency = settle(service.measureLatency());
        QVERIFY(latency);
        QCOMPARE(latency->has_value(), atLeastMs >= 0);
        if (atLeastMs >= 0) QVERIFY2(**latency >= atLeastMs, qPrintable(QString::number(**latency)));
        // Every probe goes to "/__down", and their number equals the settings' latencyProbes.
        QTRY_COMPARE(int(m_host.requestsTo("/__down").size()), service.settings().latencyProbes);
        // Probes ask for zero bytes.
        QCOMPARE(m_host.requestsTo("/__down").first()["query"].toString(), "bytes=0");
    }

    // Per the rows, https is accepted on any host, plain http only on loopback, and anything else
    // falls back to the default.
    void addressFromEnvironment_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");

        const QString publicHost = SpeedTestService::defaultBaseUrl().toString();
        QTest::newRow("unset") << QString() << publicHost;
        QTest::newRow("https") << "https://speed.test:8443"
                               << "https://speed.test:8443";
        QTest::newRow("plain http on loopback") << "http://127.0.0.1:8080"
                                                << "http://127.0.0.1:8080";
        QTest::newRow("plain http elsewhere") << "http://speed.example.net" << publicHost;
        QTest::newRow("not an address") << "speed test" << publicHost;
    }

    void addressFromEnvironment() {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        if (configured.isEmpty())
            qunsetenv("HALCYRENE_SPEEDTEST_URL");
        else
            qputenv("HALCYRENE_SPEEDTEST_URL", configured.toUtf8());
        const QUrl url = SpeedTestService::defaultBaseUrl();
        // Unset before comparing, because a failing QCOMPARE returns and would otherwise leave the
        // override for later tests.
        qunsetenv("HALCYRENE_SPEEDTEST_URL");
        QCOMPARE(url.toString(), expected);
    }

    // Shows that HALCYRENE_SPEEDTEST_CA is what makes the host's certificate trusted.
    void extraRootFromEnvironment() {
        // Without the host's certificate the transfer fails; with it named in the
        // environment it succeeds.
        SpeedTestService::Settings untrusted = m_host.settings();
        // Without the host's certificate the measurement still settles, but with an empty figure
        // rather than an exception.
        untrusted.caCertificates.clear();
        SpeedTestService refused(untrusted);
        const auto none = settle(refused.measureDownload(3s, 1000, {}));
        QVERIFY(none);
        QVERIFY(!none->has_value());

        // defaultSettings reads the variable, and it is unset right after so that it affects only
        // this call.
        qputenv("HALCYRENE_SPEEDTEST_CA", m_host.host().certPath.toUtf8());
        SpeedTestService::Settings trusted = SpeedTestService::defaultSettings();
        qunsetenv("HALCYRENE_SPEEDTEST_CA");
        // Only the address is taken from the host; trust comes from the environment-built
        // settings.
        trusted.baseUrl = m_host.host().https;
        SpeedTestService service(trusted);
        const auto figure = settle(service.measureDownload(3s, 1000, {}));
        QVERIFY(figure);
        QVERIFY(figure->has_value());
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestService)
#include "tst_speed_test_service.moc"
