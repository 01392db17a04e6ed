#pragma once

#include "core/api/cancel_token.h"
#include "services/speedtest/progress_sampler.h"
#include "services/speedtest/speed_test_figure.h"
#include "services/speedtest/speed_test_phase.h"
#include "services/speedtest/speed_test_result.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// Measures the throughput of the current internet path against the speed-test host:
// a download, then an upload, each with live samples and one final figure. It sets no
// proxy, so while a tunnel is up the transfers go through it. Each transfer has two
// attempts with no pause between them; the wall-clock limit is its only time limit,
// and reaching it after at least one byte moved gives a partial figure, not a failure.
//
// The download body is counted and discarded as it streams in (never held whole), and
// stops once more than the requested size has arrived. It asks for the body
// uncompressed, so the figure counts the bytes that crossed the network.
class SpeedTestService {
    Q_DISABLE_COPY_MOVE(SpeedTestService)
public:
    struct Settings {
        // The speed-test host; requests go to /__down and /__up under it.
        QUrl baseUrl = defaultBaseUrl();
        // Extra roots to trust besides the system's, for a host with a private certificate.
        QList<QSslCertificate> caCertificates;
        qint64 downloadBytes = 20'000'000;
        qint64 uploadBytes = 8'000'000;
        std::chrono::milliseconds downloadLimit{20000};
        std::chrono::milliseconds uploadLimit{20000};
        // Latency: the quickest of a few empty downloads, each under this limit.
        int latencyProbes = 3;
        std::chrono::milliseconds latencyLimit{5000};
        // The clock of the figures and of the samplers.
        ProgressSampler::Clock clock = ProgressSampler::steadyClock();
        SampleIntervals sampleIntervals{};
    };

    using OnPhaseResult = std::function<void(SpeedTestPhase, std::optional<SpeedTestFigure>)>;
    using OnPhaseStart = std::function<void(SpeedTestPhase)>;
    using OnSample = ProgressSampler::OnSample;

    explicit SpeedTestService(Settings settings = defaultSettings());
    // Transfers still running are aborted; their callers then fail with `unavailable`.
    ~SpeedTestService();

    // The download, then the upload (also when the download gave no figure). Calls, in
    // order: onPhaseStart(download), its samples, onPhaseResult(download, figure), the
    // same for upload; then yields both figures. A failed direction is an absent figure,
    // never an error. Cancelling `cancel` aborts the running transfer at once; after that
    // no callback is called and the result has `cancelled` set.
    QCoro::Task<SpeedTestResult> run(OnPhaseResult onPhaseResult, OnPhaseStart onPhaseStart,
                                     OnSample onSample, CancelToken cancel = {});

    QCoro::Task<std::optional<SpeedTestFigure>> measureDownload(std::chrono::milliseconds limit, qint64 bytes,
                                                                OnSample onSample, CancelToken cancel = {});
    QCoro::Task<std::optional<SpeedTestFigure>> measureUpload(OnSample onSample, CancelToken cancel = {});
    // The round trip of an empty download in whole milliseconds; absent when none answered.
    QCoro::Task<std::optional<int>> measureLatency(CancelToken cancel = {});

    const Settings& settings() const { return m_settings; }

    // The public host, or HALCYRENE_SPEEDTEST_URL when set (https; plain http only on loopback).
    static QUrl defaultBaseUrl();
    // Settings with HALCYRENE_SPEEDTEST_CA (a PEM file of extra roots) applied.
    static Settings defaultSettings();

    static constexpr int kAttempts = 2;
    static constexpr char kWallClockReason[] = "speed-test-wall-clock-timeout";

private:
    struct Attempt;

    QCoro::Task<Attempt> transfer(SpeedTestPhase phase, QNetworkRequest request, QByteArray upload,
                                  std::chrono::milliseconds limit, qint64 cap, OnSample onSample,
                                  CancelToken cancel);
    // path below the base address; bytes as the query when given.
    QNetworkRequest request(const QString& path, std::optional<qint64> bytes = std::nullopt) const;

    Settings m_settings;
    QNetworkAccessManager m_network;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
