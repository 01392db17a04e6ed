/*
 * Sends one HTTP/1.1 answer on a socket. writeHead settles the framing, the compression and the
 * per-write quantum, then writes the status line and headers. pump pulls content from the
 * BodyGenerator, or from gzip segments encoded ahead of time, and writes it while the socket
 * backlog and the rate or drip allowance permit. The pace timer and the socket's bytesWritten
 * signals re-enter pump. The state runs Waiting, Body (with Stalled in between), Flushing, Done,
 * and finished fires when the write buffers are empty or when the drop point is reached.
 */
#include "response_sender.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <limits>

namespace webstandin {

namespace {
constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();
// Largest content piece per write, and the upper bound of a rate quantum.
constexpr qint64 kPiece = qint64(64) * 1024;
// Bytes queued on the socket before writing waits, so a fast body never sits in memory.
constexpr qint64 kHighWater = qint64(256) * 1024;
// Pace timer period; a rate quantum is rate*20/1000, so 1000 bytes per second gives 20 bytes per
// tick.
constexpr int kRateTickMs = 20;
// Compressing ahead of time needs the whole encoded body in memory.
constexpr qint64 kMaxPreEncoded = qint64(64) * 1024 * 1024;
// Lower bound for pre-encoded pieces, so a tiny rate quantum does not split the body into very
// many gzip segments.
constexpr qint64 kMinPreEncodedPiece = 4096;

// Any status not listed gets a generic phrase, e.g. 418 gives "Status 418".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status " + QByteArray::number(status);
    }
}

// Random and Zeros are binary; Literal, Links and Base64Links are text.
QByteArray defaultContentType(ContentKind kind) {
    return kind == ContentKind::Random || kind == ContentKind::Zeros ? "application/octet-stream"
                                                                     : "text/plain; charset=utf-8";
}
} // namespace

ResponseSender::ResponseSender(QTcpSocket* socket, ResponsePlan plan, qint64 contentSize, Request request,
                               QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_plan(std::move(plan))
    , m_contentSize(contentSize)
    , m_request(request) {
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, &ResponseSender::pump);
    // After each write, the body continues or the flush is rechecked; TLS sockets also report
    // encrypted writes, because pendingBytes counts the encrypted backlog too.
    const auto written = [this] {
        if (m_state == State::Body) pump();
        if (m_state == State::Flushing) checkFlushed();
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, written);
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, written);
}

ResponseSender::~ResponseSender() = default;

// 1xx, 204 and 304 carry no body, and no body headers are written for them.
bool ResponseSender::bodyAllowed() const {
    return m_plan.status >= 200 && m_plan.status != 204 && m_plan.status != 304;
}

// writeHead checks for Waiting, so a stop() during the delay leaves the head unwritten.
void ResponseSender::start() {
    if (m_plan.delayMs > 0)
        QTimer::singleShot(m_plan.delayMs, this, &ResponseSender::writeHead);
    else
        writeHead();
}

// Done makes any later resume, writeHead or pump call do nothing, since each checks the state.
void ResponseSender::stop() {
    m_state = State::Done;
    m_paceTimer.stop();
    disconnect(m_socket, nullptr, this, nullptr);
}

void ResponseSender::writeHead() {
    if (m_state != State::Waiting) return;
    const bool withBody = bodyAllowed() && !m_request.headOnly;
    // Compress only when the client accepts gzip and bytes will actually be sent; an endless size
    // (-1) counts as non-empty.
    if (m_plan.gzip && m_request.gzipAccepted && bodyAllowed() && !m_request.headOnly && m_contentSize != 0)
        m_gzip = std::make_unique<GzipEncoder>();

    // Framing resolution: an unknown size cannot use Content-Length. Gzip above 64 MiB is not
    // pre-encoded, so a 100 MiB gzipped Length plan becomes Chunked. HTTP/1.0 has no chunked
    // coding, so closing the connection marks the end instead.
    m_framing = m_plan.framing;
    if (m_framing == Framing::Auto) m_framing = m_contentSize >= 0 ? Framing::Length : Framing::Chunked;
    if (m_framing == Framing::Length && m_contentSize < 0) m_framing = Framing::Chunked;
    if (m_framing == Framing::Length && m_gzip && m_contentSize > kMaxPreEncoded)
        m_framing = Framing::Chunked;
    if (m_framing == Framing::Chunked && m_request.http10) m_framing = Framing::Close;
    m_closes = m_framing == Framing::Close || !m_request.keepAlive;

    // Bytes per pump step: rate 100000 gives 2000 per 20 ms tick, rate 10 clamps up to 1, and drip
    // uses its own byte count.
    if (m_plan.rate > 0)
        m_quantum = std::clamp<qint64>(m_plan.rate * kRateTickMs / 1000, 1, kPiece);
    else if (m_plan.dripBytes > 0)
        m_quantum = m_plan.dripBytes;
    else
        m_quantum = kPiece;

    if (withBody) {
        m_generator =
            std::make_unique<BodyGenerator>(m_plan.content, m_contentSize, m_plan.body, m_plan.linkTemplate);
        // Must follow the quantum above, because preEncode sizes its pieces from it.
        if (m_gzip && m_framing == Framing::Length) preEncode();
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    headers.emplaceBack("Server", "web-standin");
    // Tested with bodyAllowed rather than withBody, so a HEAD answer carries the same Content-Type
    // and Content-Length a GET would.
    if (bodyAllowed()) {
        headers.emplaceBack("Content-Type", m_plan.contentType.isEmpty() ? defaultContentType(m_plan.content)
                                                                         : m_plan.contentType);
        if (m_gzip) headers.emplaceBack("Content-Encoding", "gzip");
        // Vary is sent whenever the plan offers gzip, even to a client that did not accept it.
        if (m_plan.gzip) headers.emplaceBack("Vary", "Accept-Encoding");
        if (m_framing == Framing::Length)
            headers.emplaceBack("Content-Length",
                                QByteArray::number(m_preEncoded ? m_encodedLength : m_contentSize));
        else if (m_framing == Framing::Chunked)
            headers.emplaceBack("Transfer-Encoding", "chunked");
    }
    // HTTP/1.0 closes by default, so keep-alive has to be stated explicitly.
    if (m_closes)
        headers.emplaceBack("Connection", "close");
    else if (m_request.http10)
        headers.emplaceBack("Connection", "keep-alive");
    // Each plan header replaces every generated header of the same name, ignoring case. A later
    // plan header with a repeated name also replaces the earlier one that was appended.
    for (const auto& [name, value] : m_plan.headers) {
        bool replaced = false;
        for (auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header = {name, value};
                replaced = true;
            }
        }
        if (!replaced) headers.emplaceBack(name, value);
    }

    // The status line always says HTTP/1.1, even to an HTTP/1.0 client.
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(m_plan.status) + ' ' + reasonPhrase(m_plan.status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    m_socket->write(head);

    // With no body, Done and finished wait only until the head has drained.
    if (!withBody) {
        m_state = State::Flushing;
        checkFlushed();
        return;
    }
    m_state = State::Body;
    // The rate and drip allowance is measured from this moment.
    m_bucketClock.start();
    m_bucketBase = 0;
    if (m_plan.rate > 0) m_paceTimer.start(kRateTickMs);
    if (m_plan.dripBytes > 0) m_paceTimer.start(m_plan.dripIntervalMs);
    pump();
}

// Pieces never cross the stall or drop point, so the content counts sum exactly to those points;
// pump compares for equality. The last segment holds the gzip trailer with a content count of 0.
void ResponseSender::preEncode() {
    const qint64 piece = std::max(m_quantum, kMinPreEncodedPiece);
    qint64 position = 0;
    while (!m_generator->atEnd()) {
        const QByteArray content = m_generator->next(std::min(piece, untilBoundary(position)));
        position += content.size();
        Segment segment{m_gzip->encode(content), content.size()};
        m_encodedLength += segment.wire.size();
        m_segments.push_back(std::move(segment));
    }
    Segment tail{m_gzip->finish(), 0};
    m_encodedLength += tail.wire.size();
    m_segments.push_back(std::move(tail));
    m_preEncoded = true;
}

// Distance to the nearest stall or drop point still ahead. With stallAfter 1000, dropAfter 5000
// and position 400 the result is 600. Points at or behind the position are ignored.
qint64 ResponseSender::untilBoundary(qint64 position) const {
    qint64 distance = kUnlimited;
    for (const qint64 boundary : {m_plan.stallAfter, m_plan.dropAfter}) {
        if (boundary > position) distance = std::min(distance, boundary - position);
    }
    return distance;
}

// Token bucket. At rate 1000 after 500 ms with 300 bytes sent, 200 more are allowed. Drip releases
// one piece at once and another every interval: at 10 bytes every 100 ms, after 250 ms it allows
// 30 minus those already sent. The 4e18 test keeps the double-to-qint64 conversion in range.
qint64 ResponseSender::allowance() const {
    const qint64 sinceBase = m_contentSent - m_bucketBase;
    const qint64 elapsedMs = m_bucketClock.elapsed();
    if (m_plan.rate > 0) {
        const double allowed = double(m_plan.rate) * double(elapsedMs) / 1000.0;
        return allowed > 4e18 ? kUnlimited : qint64(allowed) - sinceBase;
    }
    if (m_plan.dripBytes > 0) return (1 + elapsedMs / m_plan.dripIntervalMs) * m_plan.dripBytes - sinceBase;
    return kUnlimited;
}

qint64 ResponseSender::pendingBytes() const {
    qint64 pending = m_socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) pending += ssl->encryptedBytesToWrite();
    return pending;
}

// Empty pieces are skipped, because a zero-size chunk would end a chunked body early.
void ResponseSender::writeBody(const QByteArray& encoded) {
    if (encoded.isEmpty()) return;
    if (m_framing == Framing::Chunked)
        m_socket->write(QByteArray::number(encoded.size(), 16) + "\r\n" + encoded + "\r\n");
    else
        m_socket->write(encoded);
    m_encodedSent += encoded.size();
}

// m_pumping blocks re-entry while a pump is already running.
void ResponseSender::pump() {
    if (m_pumping) return;
    m_pumping = true;
    bool moved = false;
    while (m_state == State::Body) {
        // m_stalledOnce makes the stall happen once; after resume the sent count still equals
        // stallAfter.
        if (m_plan.stallAfter >= 0 && m_contentSent == m_plan.stallAfter && !m_stalledOnce) {
            stall();
            break;
        }
        if (m_plan.dropAfter >= 0 && m_contentSent == m_plan.dropAfter) {
            m_state = State::Done;
            m_paceTimer.stop();
            if (moved) emit progressed();
            m_pumping = false;
            emit finished(Outcome::Dropped);
            return;
        }
        // Checked after the stall and drop tests, so a stall or drop placed exactly at the end
        // still happens.
        if (m_preEncoded ? m_segments.empty() : m_generator->atEnd()) {
            endBody();
            break;
        }
        // Writing waits while 256 KiB or more is queued; the next bytesWritten resumes it.
        if (pendingBytes() >= kHighWater) break;
        const qint64 budget = allowance();
        if (budget <= 0) break;
        if (m_preEncoded) {
            Segment& segment = m_segments.front();
            // A pre-encoded segment goes out whole, only once the budget covers its content bytes.
            if (segment.content > budget) break;
            writeBody(segment.wire);
            m_contentSent += segment.content;
            m_segments.pop_front();
        } else {
            const QByteArray content =
                m_generator->next(std::min({m_quantum, untilBoundary(m_contentSent), budget}));
            m_contentSent += content.size();
            writeBody(m_gzip ? m_gzip->encode(content) : content);
        }
        moved = true;
    }
    m_pumping = false;
    if (moved) emit progressed();
}

void ResponseSender::endBody() {
    m_paceTimer.stop();
    // A streamed gzip body still owes its trailer; writeBody chunk-frames it when needed.
    if (m_gzip && !m_preEncoded) writeBody(m_gzip->finish());
    // A zero-size chunk terminates a chunked body.
    if (m_framing == Framing::Chunked) m_socket->write("0\r\n\r\n");
    m_state = State::Flushing;
    checkFlushed();
}

void ResponseSender::stall() {
    m_stalledOnce = true;
    m_state = State::Stalled;
    m_paceTimer.stop();
    // With stallMs -1 no resume is scheduled, so the sender stays Stalled until stop().
    if (m_plan.stallMs >= 0) QTimer::singleShot(m_plan.stallMs, this, &ResponseSender::resume);
}

void ResponseSender::resume() {
    if (m_state != State::Stalled) return;
    m_state = State::Body;
    // Restarting the bucket keeps the stall time from turning into a burst of allowance.
    m_bucketClock.restart();
    m_bucketBase = m_contentSent;
    if (m_plan.rate > 0) m_paceTimer.start(kRateTickMs);
    if (m_plan.dripBytes > 0) m_paceTimer.start(m_plan.dripIntervalMs);
    pump();
}

// Completed is reported only once the plain and TLS write buffers are empty.
void ResponseSender::checkFlushed() {
    if (m_state != State::Flushing || pendingBytes() > 0) return;
    m_state = State::Done;
    emit finished(Outcome::Completed);
}

} // namespace webstandin
