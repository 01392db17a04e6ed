// Memory and CPU of the speed test's transfers against the test host on loopback.
// Prints, per run: the peak resident growth during a 20 MB download (streamed by the
// service, and for comparison held whole in memory by a plain request), and the
// client's CPU time (user + system) per MB for the download and the 8 MB upload.
#include "../tests/tools/web_standin_fixture.h"

#include "core/async/wait_for.h"
#include "services/speedtest/speed_test_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    standin_test::WebStandin host;
    if (!host.start()) {
        std::fprintf(stderr, "speedtest_bench: the test host did not start\n");
        return 1;
    }

    SpeedTestService::Settings settings;
    settings.baseUrl = host.https;
    settings.caCertificates = QSslCertificate::fromPath(host.certPath, QSsl::Pem);
    settings.uploadLimit = 120s;
    SpeedTestService service(settings);
    constexpr qint64 kDownload = 20'000'000;
    // Warm-up: TLS, the connection and the allocator's arenas.
    hc::waitFor(service.measureDownload(120s, 2'000'000, {}));

    std::vector<double> streamedKb, wholeKb, downCpu, upCpu, downMbps;
    for (int run = 0; run < runs; ++run) {
        if (!resetPeak()) return 1;
        qint64 before = statusKb("VmRSS:");
        double cpu = cpuSeconds();
        const auto figure = hc::waitFor(service.measureDownload(120s, kDownload, {}));
        downCpu.push_back((cpuSeconds() - cpu) / (double(kDownload) / 1e6) * 1000.0);
        streamedKb.push_back(double(statusKb("VmHWM:") - before));
        downMbps.push_back(figure ? figure->mbps : 0.0);

        cpu = cpuSeconds();
        hc::waitFor(service.measureUpload({}));
        upCpu.push_back((cpuSeconds() - cpu) / (double(settings.uploadBytes) / 1e6) * 1000.0);

        // The former way: the whole body in memory, its length the byte count.
        if (!resetPeak()) return 1;
        before = statusKb("VmRSS:");
        const standin_test::WebResult whole =
            host.send("GET", host.url(QStringLiteral("/__down?bytes=%1").arg(kDownload)), {}, {},
                      QNetworkRequest::ManualRedirectPolicy, 3, 120000);
        wholeKb.push_back(double(statusKb("VmHWM:") - before));
        if (whole.body.size() != kDownload) return 1;

        std::printf(
            "run %d: streamed peak +%.0f KB, held whole +%.0f KB, download %.2f ms CPU/MB (%.0f Mbps), "
            "upload %.2f ms CPU/MB\n",
            run + 1, streamedKb.back(), wholeKb.back(), downCpu.back(), downMbps.back(), upCpu.back());
    }
    std::printf("median of %d: streamed peak +%.0f KB, held whole +%.0f KB, download %.2f ms CPU/MB "
                "(%.0f Mbps), upload %.2f ms CPU/MB\n",
                runs, median(streamedKb), median(wholeKb), median(downCpu), median(downMbps), median(upCpu));
    return 0;
}
