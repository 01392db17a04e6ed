// ctest-label: unit
#include "services/speedtest/progress_sampler.h"

#include <QTest>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A progress event at a clock reading (ms after the sampler was made).
struct Event {
    // Milliseconds after the sampler was made; samples() turns this into the fake clock reading 5
    // s plus this value.
    int atMs;
    qint64 count;
    qint64 total;
};
// A sample as the test expects it: the clock reading it came at, its rate and progress.
struct Expected {
    int atMs;
    double mbps;
    double progress;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Event>)
Q_DECLARE_METATYPE(std::vector<Expected>)

class TestProgressSampler : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a list of progress events with the samples they should emit, with rates in
    // Mbps given as bytes × 8 / seconds / 1e6. For example, 200,000 bytes over 0.2 s gives
    // 1,600,000 / 0.2 / 1e6 = 8.
    void samples_data() {
        QTest::addColumn<std::vector<Event>>("events");
        QTest::addColumn<std::vector<Expected>>("expected");

        // 1,000,000 bytes at 50,000 bytes per 50 ms: 8 Mbps throughout.
        std::vector<Event> steady;
        // Twenty events at 50, 100, … 1000 ms, with the count reaching the total of 1,000,000 at
        // 1000 ms. Only every fourth event is 200 ms past the previous sample, so five samples are
        // expected.
        for (int i = 1; i <= 20; ++i)
            steady.push_back({i * 50, qint64(i) * 50'000, 1'000'000});
        QTest::newRow("events 50 ms apart give one sample per 200 ms")
            << steady
            << std::vector<Expected>{
                   {200, 8.0, 0.2}, {400, 8.0, 0.4}, {600, 8.0, 0.6}, {800, 8.0, 0.8}, {1000, 8.0, 1.0}};

        // At 150 ms, less than 200 ms have passed since the start, yet the sample comes because
        // count equals total. The rate then covers all 1,000,000 bytes over 0.150 s, about 53.3
        // Mbps.
        QTest::newRow("the completing event passes the throttle")
            << std::vector<Event>{{100, 400'000, 1'000'000}, {150, 1'000'000, 1'000'000}}
            << std::vector<Expected>{{150, 1'000'000 * 8 / 0.150 / 1e6, 1.0}};

        // Only 10 ms after the 200 ms sample, a fresh rate would be 500,000 × 8 / 0.01 / 1e6 =
        // 400. The sampler repeats 20 instead.
        QTest::newRow("a completing event within 15 ms repeats the last rate")
            << std::vector<Event>{{200, 500'000, 1'000'000}, {210, 1'000'000, 1'000'000}}
            << std::vector<Expected>{{200, 20.0, 0.5}, {210, 20.0, 1.0}};

        // The 300 ms event is only 100 ms after the last sample and stays silent. At 400 ms the
        // rate covers 100,000 bytes over 0.2 s, which is 4 Mbps. At 450 ms it covers 400,000 bytes
        // over 0.05 s, which is 64 Mbps; 50 ms is past the 15 ms window, so that rate is computed
        // rather than repeated.
        QTest::newRow("the rate covers the bytes since the last sample only")
            << std::vector<Event>{{200, 500'000, 1'000'000},
                                  {300, 600'000, 1'000'000},
                                  {400, 600'000, 1'000'000},
                                  {450, 1'000'000, 1'000'000}}
            << std::vector<Expected>{{200, 20.0, 0.5},
                                     {400, 100'000 * 8 / 0.2 / 1e6, 0.6},
                                     {450, 400'000 * 8 / 0.05 / 1e6, 1.0}};

        // The count falls from 500,000 to 100,000. The rate is clamped to 0, while progress still
        // follows the count: 0.1.
        QTest::newRow("a count that goes back gives a rate of 0")
            << std::vector<Event>{{200, 500'000, 1'000'000}, {400, 100'000, 1'000'000}}
            << std::vector<Expected>{{200, 20.0, 0.5}, {400, 0.0, 0.1}};

        // A total of −1 and a total of 0 both give no samples, even for a count of 1,000,000.
        QTest::newRow("no announced length, no samples")
            << std::vector<Event>{{200, 500'000, -1}, {400, 1'000'000, 0}} << std::vector<Expected>{};
    }

    void samples() {
        QFETCH(std::vector<Event>, events);
        QFETCH(std::vector<Expected>, expected);

        // The sampler is made at clock reading 5 s: its own readings start at zero.
        std::chrono::microseconds now = 5s;
        std::vector<std::pair<int, SpeedTestSample>> seen;
        // Set before each onProgress call, so every sample the callback sees is tagged with the
        // event that caused it.
        int eventAt = 0;
        ProgressSampler sampler(
            SpeedTestPhase::upload,
            [&](const SpeedTestSample& sample) { seen.emplace_back(eventAt, sample); },
            [&now] { return now; });
        for (const Event& event : events) {
            eventAt = event.atMs;
            now = 5s + std::chrono::milliseconds(event.atMs);
            sampler.onProgress(event.count, event.total);
        }

        QCOMPARE(seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(seen[i].first, expected[i].atMs);
            QCOMPARE(seen[i].second.phase, SpeedTestPhase::upload);
            // QCOMPARE on doubles compares fuzzily, so the computed expectations such as 8,000,000
            // / 0.150 / 1e6 match without exact equality.
            QCOMPARE(seen[i].second.mbps, expected[i].mbps);
            QCOMPARE(seen[i].second.progress, expected[i].progress);
        }
    }
};

QTEST_GUILESS_MAIN(TestProgressSampler)
#include "tst_progress_sampler.moc"
