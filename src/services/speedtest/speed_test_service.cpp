/*
 * Measures latency, download and upload over HTTP against one base URL, each as one or more
 * QNetworkReply transfers. transfer() runs a single attempt and returns an Attempt. It wires the
 * reply to a ProgressSampler, the caller's cancel token and a wall-clock timer, all funnelled into
 * one internal token whose reason tells an outside cancel from a timeout. measureDownload() and
 * measureUpload() retry failed attempts up to kAttempts and turn the first usable one into a
 * figure, partial when the time limit cut it short; run() sequences the two phases. The shared
 * m_alive flag makes a transfer that resumes after the service is destroyed throw instead of
 * touching it.
 */
#include "services/speedtest/speed_test_service.h"

#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"

#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

namespace {

// The internal token's reason for a cancel that came from the caller, telling it apart from the
// wall-clock reason.
constexpr char kCancelledReason[] = "speed-test-cancelled";
// The reply buffers at most this much; the download discards it as it comes.
constexpr qint64 kReadBufferBytes = qint64(256) * 1024;
// Size of each read() in the download's discard loop; the one buffer is reused.
constexpr qsizetype kChunkBytes = qsizetype(64) * 1024;

// Only "localhost" by name or a literal loopback address counts; any other name parses to no
// address and is not loopback.
bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// Example: 25,000,000 bytes in 2 s give 25e6 * 8 / 2 / 1e6 = 100 Mbps; no bytes or no elapsed time
// give no figure.
std::optional<double> megabitsPerSecond(qint64 bytes, std::chrono::microseconds elapsed) {
    if (bytes <= 0 || elapsed.count() <= 0) return std::nullopt;
    const double seconds = double(elapsed.count()) / 1e6;
    return double(bytes) * 8.0 / seconds / 1e6;
}

QString phaseName(SpeedTestPhase phase) {
    return QString::fromLatin1(QMetaEnum::fromType<SpeedTestPhase>().valueToKey(int(phase)));
}

// Ends the wait for a reply. It lives in the waiting coroutine, not in the reply, so the
// wait also ends when the network manager deletes the reply first.
class AttemptEnd : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// Deletes the reply at the end of the attempt unless the network manager already did.
struct ReplyHolder {
    QPointer<QNetworkReply> reply;
    // The QPointer is null once the manager has deleted the reply, and deleting null does nothing.
    ~ReplyHolder() { delete reply.data(); }
};

} // namespace

// The facts of one transfer attempt, which the measure functions read to choose between a full
// figure, a partial one and a retry.
struct SpeedTestService::Attempt {
    bool succeeded = false;
    bool timedOut = false;
    bool cancelled = false;
    // The download went past its cap and was stopped there.
    bool overflowed = false;
    // Bytes moved by the progress events: received (download) or sent (upload).
    qint64 moved = 0;
    // Download body bytes read and discarded.
    qint64 bodyBytes = 0;
    // From just before the request is issued to the end of the wait.
    std::chrono::microseconds elapsed{0};
    // 0 when no HTTP status arrived, e.g. on a connection error.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    // No status does not rule a figure out, so such an attempt is judged by `error`; 204 passes,
    // 302 and 404 don't.
    bool statusAllowsFigure() const { return status == 0 || (status >= 200 && status < 300); }
    // A success, or a 2xx body stopped at the cap: what came until then still counts.
    bool answered() const { return succeeded || (overflowed && statusAllowsFigure()); }
    // Checked in this order: a timeout, then a non-2xx status, then the name of the Qt network
    // error.
    QString failure() const {
        if (timedOut) return QStringLiteral("no data within the time limit");
        if (status != 0 && !statusAllowsFigure()) return QStringLiteral("HTTP ") + QString::number(status);
        return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    }
};

SpeedTestService::SpeedTestService(Settings settings)
    : m_settings(std::move(settings)) {}

SpeedTestService::~SpeedTestService() {
    *m_alive = false;
    // The replies in flight are found as children of the manager.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>())
        reply->abort();
}

QUrl SpeedTestService::defaultBaseUrl() {
    const QString configured = qEnvironmentVariable("HALCYRENE_SPEEDTEST_URL").trimmed();
    if (!configured.isEmpty()) {
        QUrl url(configured);
        // https to any host, plain http only to a loopback host; anything else is logged without
        // credentials, path or query, and the default address is used.
        if (url.isValid() && (url.scheme() == QLatin1String("https") ||
                              (url.scheme() == QLatin1String("http") && isLoopback(url))))
            return url;
        AppLogger::warn(QStringLiteral("Ignoring a speed-test address that is not https: ") +
                        url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
    }
    return QUrl(QStringLiteral("https://speed.cloudflare.com"));
}

SpeedTestService::Settings SpeedTestService::defaultSettings() {
    Settings settings;
    const QString caFile = qEnvironmentVariable("HALCYRENE_SPEEDTEST_CA");
    if (!caFile.isEmpty()) {
        // Kept in the settings and added to the default roots per request; a file that yields no
        // certificate leaves none, and only the default roots apply.
        settings.caCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (settings.caCertificates.isEmpty())
            AppLogger::warn(QStringLiteral("No certificate read from HALCYRENE_SPEEDTEST_CA: ") + caFile);
    }
    return settings;
}

QNetworkRequest SpeedTestService::request(const QString& path, std::optional<qint64> bytes) const {
    QUrl url = m_settings.baseUrl;
    QString basePath = url.path();
    // Trailing slashes are dropped so that a base path "/x/" and "/__down" join as "/x/__down".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    // The size goes in as bytes=N, replacing any query of the base URL.
    if (bytes) url.setQuery(QStringLiteral("bytes=") + QString::number(*bytes));
    QNetworkRequest http(url);
    // Compressed bodies would be inflated by the client and overstate the bytes that
    // crossed the network; a raw header also turns Qt's own decompression off.
    http.setRawHeader("Accept-Encoding", "identity");
    // Extra roots are added to the defaults, not put in their place.
    if (!m_settings.caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_settings.caCertificates);
        http.setSslConfiguration(tls);
    }
    return http;
}

QCoro::Task<SpeedTestService::Attempt> SpeedTestService::transfer(SpeedTestPhase phase,
                                                                  QNetworkRequest request, QByteArray upload,
                                                                  std::chrono::milliseconds limit, qint64 cap,
                                                                  OnSample onSample, CancelToken cancel) {
    // Copied now: the service may be destroyed while this coroutine waits, and the copy keeps the
    // flag readable.
    const std::shared_ptr<bool> alive = m_alive;
    const ProgressSampler::Clock clock = m_settings.clock;
    Attempt attempt;
    const std::chrono::microseconds startedAt = clock();
    ProgressSampler sampler(phase, std::move(onSample), clock, m_settings.sampleIntervals);
    // The attempt's own token: the caller's cancel and the wall clock both cancel it, with
    // different reasons, and cancelling it aborts the reply.
    CancelToken handle;
    AttemptEnd end;
    QByteArray chunk;

    const bool downloading = phase == SpeedTestPhase::download;
    // GET for the download and the latency probes, POST of the body for the upload.
    ReplyHolder holder{downloading ? m_network.get(request) : m_network.post(request, upload)};
    QNetworkReply* reply = holder.reply;
    QObject::connect(reply, &QNetworkReply::finished, &end, &AttemptEnd::ended);
    // The reply is the context, so this connection goes away with the reply.
    QObject::connect(handle.state(), &CancelTokenState::cancelRequested, reply, &QNetworkReply::abort);

    // Counts and drops the body as it comes; past the cap the transfer stops.
    const auto discard = [&attempt, &chunk, reply, cap] {
        // Reads in kChunkBytes pieces until nothing is buffered; the first byte past the cap
        // aborts the reply, so a latency probe with cap 0 overflows on any body byte.
        while (!attempt.overflowed && reply->isOpen()) {
            const qint64 read = reply->read(chunk.data(), chunk.size());
            if (read <= 0) break;
            attempt.bodyBytes += read;
            if (attempt.bodyBytes > cap) {
                attempt.overflowed = true;
                reply->abort();
            }
        }
    };
    if (downloading) {
        chunk.resize(kChunkBytes);
        reply->setReadBufferSize(kReadBufferBytes);
        QObject::connect(reply, &QIODevice::readyRead, reply, discard);
        // An error page is no reading of the line: only a 2xx body gives samples. Without
        // an announced length there is no progress, though Qt reports the count as the
        // total when the body ends.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [&attempt, &sampler, &handle, reply](qint64 count, qint64 total) {
                             // max keeps the count from going back if a later event reports less.
                             attempt.moved = std::max(attempt.moved, count);
                             // Read on every event so a non-2xx status stops samples as soon as it
                             // is known.
                             attempt.status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             const bool announced =
                                 reply->header(QNetworkRequest::ContentLengthHeader).isValid();
                             // Once the attempt's token is cancelled, progress events that still
                             // arrive give no samples.
                             if (!handle.isCancelled() && attempt.statusAllowsFigure())
                                 sampler.onProgress(count, announced ? total : -1);
                         });
    } else {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [&attempt, &sampler, &handle](qint64 count, qint64 total) {
                             attempt.moved = std::max(attempt.moved, count);
                             if (!handle.isCancelled()) sampler.onProgress(count, total);
                         });
    }

    auto cancelFromOutside = [handle]() mutable { handle.cancel(QString::fromLatin1(kCancelledReason)); };
    // Forwards the caller's cancel into the attempt's token with kCancelledReason, with the reply
    // as context.
    QObject::connect(cancel.state(), &CancelTokenState::cancelRequested, reply, cancelFromOutside);
    QTimer wallClock;
    wallClock.setSingleShot(true);
    // A coarse timer may fire early, and the partial figure divides by the time.
    wallClock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wallClock, &QTimer::timeout, reply,
                     [handle]() mutable { handle.cancel(QString::fromLatin1(kWallClockReason)); });
    // An already cancelled caller cancels the attempt at once, and the timer is never started.
    if (cancel.isCancelled())
        cancelFromOutside();
    else
        wallClock.start(limit);

    // A reply that has already finished has emitted its signal already, and awaiting it would
    // never resume.
    if (!reply->isFinished()) co_await qCoro(&end, &AttemptEnd::ended);
    // The service went away during the wait; nothing of it may be touched, so the attempt fails as
    // unavailable.
    if (!*alive) throw AppException(AppErrorKind::unavailable);
    wallClock.stop();
    attempt.elapsed = clock() - startedAt;
    // Null when the manager already deleted the reply; status and error then keep what the
    // progress events saw.
    if (holder.reply) {
        // Counts any body still buffered at the end.
        if (downloading) discard();
        attempt.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        attempt.error = reply->error();
    }
    // The reason tells the two cancel sources apart; a reply aborted for overflow has no reason
    // and sets neither.
    attempt.cancelled = handle.reason() == QLatin1String(kCancelledReason);
    attempt.timedOut = handle.reason() == QLatin1String(kWallClockReason);
    // Any cancel, an overflow, a network error or a non-2xx status fails the attempt, though an
    // overflow may still count through answered().
    attempt.succeeded = !handle.isCancelled() && !attempt.overflowed &&
                        attempt.error == QNetworkReply::NoError && attempt.statusAllowsFigure();
    co_return attempt;
}

QCoro::Task<std::optional<SpeedTestFigure>> SpeedTestService::measureDownload(std::chrono::milliseconds limit,
                                                                              qint64 bytes, OnSample onSample,
                                                                              CancelToken cancel) {
    // Retries up to kAttempts while the caller's token stands; each attempt gets the full limit.
    for (int number = 1; number <= kAttempts && !cancel.isCancelled(); ++number) {
        const Attempt attempt =
            co_await transfer(SpeedTestPhase::download, request(QStringLiteral("/__down"), bytes), {}, limit,
                              bytes, onSample, cancel);
        // A caller's cancel ends the phase with no figure and no retry.
        if (attempt.cancelled) co_return std::nullopt;
        // A success is never retried, even when empty.
        if (attempt.answered()) {
            // A complete or capped body is timed whole, as body bytes over the attempt's elapsed
            // time; an empty body gives no figure.
            const auto mbps = megabitsPerSecond(attempt.bodyBytes, attempt.elapsed);
            if (!mbps) co_return std::nullopt;
            co_return SpeedTestFigure{*mbps, false};
        }
        // Cut by the time limit after some 2xx data: a partial figure from the bytes the progress
        // events reported, e.g. 50,000,000 bytes in 10 s give 40 Mbps.
        if (attempt.timedOut && attempt.moved > 0 && attempt.statusAllowsFigure()) {
            const auto mbps = megabitsPerSecond(attempt.moved, attempt.elapsed);
            if (!mbps) co_return std::nullopt;
            co_return SpeedTestFigure{*mbps, true};
        }
        // Any other failure is logged and retried.
        AppLogger::warn(QStringLiteral("Speed test download attempt ") + QString::number(number) +
                        QStringLiteral(" failed: ") + attempt.failure());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SpeedTestFigure>> SpeedTestService::measureUpload(OnSample onSample,
                                                                            CancelToken cancel) {
    const qint64 size = m_settings.uploadBytes;
    for (int number = 1; number <= kAttempts && !cancel.isCancelled(); ++number) {
        // Made before the attempt's clock starts, so making it is not measured.
        QByteArray body(size, Qt::Uninitialized);
        QRandomGenerator random = QRandomGenerator::securelySeeded();
        const qsizetype words = size / qsizetype(sizeof(quint32));
        // Fills whole 32-bit words, then the up to 3 trailing bytes one at a time: a size of 10
        // fills bytes 0 to 7 as two words and bytes 8 and 9 singly.
        random.fillRange(reinterpret_cast<quint32*>(body.data()), words);
        for (qsizetype i = words * qsizetype(sizeof(quint32)); i < size; ++i)
            body[i] = char(random.bounded(256));
        QNetworkRequest http = request(QStringLiteral("/__up"));
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        http.setHeader(QNetworkRequest::ContentLengthHeader, size);
        // The cap of -1 has no effect, because the discard loop runs only for downloads.
        const Attempt attempt = co_await transfer(SpeedTestPhase::upload, http, body, m_settings.uploadLimit,
                                                  -1, onSample, cancel);
        if (attempt.cancelled) co_return std::nullopt;
        if (attempt.succeeded) {
            // A success is timed over the whole body size, not over the progress count.
            const auto mbps = megabitsPerSecond(size, attempt.elapsed);
            if (!mbps) co_return std::nullopt;
            co_return SpeedTestFigure{*mbps, false};
        }
        if (attempt.timedOut && attempt.moved > 0 && attempt.statusAllowsFigure()) {
            const auto mbps = megabitsPerSecond(attempt.moved, attempt.elapsed);
            if (!mbps) co_return std::nullopt;
            co_return SpeedTestFigure{*mbps, true};
        }
        AppLogger::warn(QStringLiteral("Speed test upload attempt ") + QString::number(number) +
                        QStringLiteral(" failed: ") + attempt.failure());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> SpeedTestService::measureLatency(CancelToken cancel) {
    std::optional<int> best;
    // Each probe is an empty-bodied download with cap 0 and no sample callback, so its sampler
    // stays silent.
    for (int probe = 0; probe < m_settings.latencyProbes && !cancel.isCancelled(); ++probe) {
        const Attempt attempt =
            co_await transfer(SpeedTestPhase::download, request(QStringLiteral("/__down"), 0), {},
                              m_settings.latencyLimit, 0, {}, cancel);
        // A host that sends a body anyway has still answered.
        if (!attempt.answered()) continue;
        // Rounded to whole ms, and the lowest is kept: probes of 41.6 ms and 38.2 ms give 38; no
        // answered probe gives none.
        const int ms = int(std::lround(double(attempt.elapsed.count()) / 1000.0));
        best = best ? std::min(*best, ms) : ms;
    }
    co_return best;
}

QCoro::Task<SpeedTestResult> SpeedTestService::run(OnPhaseResult onPhaseResult, OnPhaseStart onPhaseStart,
                                                   OnSample onSample, CancelToken cancel) {
    SpeedTestResult result;
    for (const SpeedTestPhase phase : {SpeedTestPhase::download, SpeedTestPhase::upload}) {
        // Checked before each phase, so a cancel during the download skips the upload.
        if (cancel.isCancelled()) break;
        if (onPhaseStart) onPhaseStart(phase);
        std::optional<SpeedTestFigure> figure;
        if (phase == SpeedTestPhase::download)
            figure = co_await measureDownload(m_settings.downloadLimit, m_settings.downloadBytes, onSample,
                                              cancel);
        else
            figure = co_await measureUpload(onSample, cancel);
        // A phase ended by the caller's cancel stores no figure and reports no result.
        if (cancel.isCancelled()) break;
        (phase == SpeedTestPhase::download ? result.download : result.upload) = figure;
        if (figure)
            AppLogger::info(QStringLiteral("Speed test ") + phaseName(phase) + QStringLiteral(": ") +
                            QString::number(figure->mbps, 'f', 1) + QStringLiteral(" Mbps") +
                            (figure->partial ? QStringLiteral(" (partial)") : QString()));
        if (onPhaseResult) onPhaseResult(phase, figure);
    }
    // Latency is never set here; callers add it.
    result.cancelled = cancel.isCancelled();
    co_return result;
}

#include "speed_test_service.moc"
