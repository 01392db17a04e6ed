/*
 * Drives one client socket through a state machine: Head parses a request head, Body reads its
 * body under the handling's pace and stall rules, Answer lets a ResponseSender write the reply,
 * Drain throws away a body left unread after an early answer, and Closing ignores input. process
 * is the one entry from readyRead, the read timer and queued calls, and dispatches on the phase.
 * Bytes read ahead, such as a pipelined next request, wait in m_buffer, which take and takeLine
 * empty before the socket. The journal entry is opened in beginRequest and closed by
 * finishExchange, which m_exchangeOpen keeps to one call per request.
 */
#include "http_connection.h"

#include <QTcpSocket>

#include <cstdio>
#include <limits>

#include <poll.h>

namespace webstandin {

namespace {
constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();
constexpr qint64 kMaxHead = qint64(64) * 1024;
constexpr qint64 kPiece = qint64(64) * 1024;
// Kept small so a body that is not read pushes back on the client at once.
constexpr qint64 kSocketReadBuffer = qint64(64) * 1024;
// Pipelined requests waiting behind an answer.
constexpr qint64 kMaxBuffered = qint64(1024) * 1024;
// With a read rate, data left unread raises no new readyRead, so this timer wakes the loop to take
// the next allowance.
constexpr int kReadTickMs = 20;
// How often watchPeer polls the socket while a body is paced or stalled.
constexpr int kPeerWatchMs = 200;

QString framingName(Framing framing) {
    switch (framing) {
    case Framing::Length:
        return "length";
    case Framing::Chunked:
        return "chunked";
    case Framing::Close:
        return "close";
    case Framing::Auto:
        break;
    }
    return "auto";
}
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, QString scheme, qint64 number, Handler handler,
                               ExchangeJournal& journal, bool logRequests, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_scheme(std::move(scheme))
    , m_number(number)
    , m_handler(std::move(handler))
    , m_journal(journal)
    , m_log(logRequests) {
    // Owned from here on, so the socket is deleted with the connection.
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    m_readTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_readTimer, &QTimer::timeout, this, &HttpConnection::process);
    connect(&m_peerWatch, &QTimer::timeout, this, &HttpConnection::watchPeer);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::process);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // The journal entry is closed before the object goes; deleteLater defers deletion to the
        // event loop since this runs inside a socket signal.
        if (m_exchangeOpen) finishExchange("aborted");
        if (m_sender) m_sender->stop();
        m_phase = Phase::Closing;
        deleteLater();
    });
    // Data may have arrived with the handshake already.
    QTimer::singleShot(0, this, &HttpConnection::process);
}

HttpConnection::~HttpConnection() {
    // Covers deletion while a request is still open, which records it as aborted.
    if (m_exchangeOpen) finishExchange("aborted");
}

void HttpConnection::process() {
    switch (m_phase) {
    case Phase::Head:
        readHead();
        break;
    case Phase::Body:
    case Phase::Drain:
        readBody();
        break;
    case Phase::Answer:
        // Keeps noticing a client that goes away, and keeps what it pipelines.
        if (m_buffer.size() < kMaxBuffered) m_buffer += m_socket->read(kMaxBuffered - m_buffer.size());
        break;
    case Phase::Closing:
        m_socket->readAll();
        break;
    }
}

void HttpConnection::readHead() {
    while (m_phase == Phase::Head) {
        // Blank lines between pipelined requests are skipped.
        while (m_buffer.startsWith("\r\n"))
            m_buffer.remove(0, 2);
        qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() >= kMaxHead) {
                refuse(431, "The request head is too large.");
                return;
            }
            // Reads at most 4 bytes beyond kMaxHead so a head just under the limit can still bring
            // its blank line. Example: with an empty buffer, up to 65540 bytes are read.
            const QByteArray more = m_socket->read(kMaxHead + 4 - m_buffer.size());
            if (more.isEmpty()) return;
            m_buffer += more;
            continue;
        }
        const QByteArray headBytes = m_buffer.left(end + 4);
        m_buffer.remove(0, end + 4);
        QString error;
        const std::optional<RequestHead> head = RequestHead::parse(headBytes, &error);
        if (!head) {
            refuse(400, "Bad request: " + error.toUtf8() + ".");
            return;
        }
        // beginRequest always leaves Head (for Body, Answer or Closing), so one head is parsed per
        // call; the next waits for nextRequest.
        beginRequest(*head);
    }
}

void HttpConnection::beginRequest(const RequestHead& head) {
    m_head = head;
    m_handling = m_handler(head, m_scheme);
    m_status = 0;
    m_answered = false;
    m_bodyComplete = !head.hasBody();
    m_bodyRead = 0;
    // A chunked body is tracked by the chunk state instead; a negative Content-Length is clamped
    // to 0.
    m_lengthLeft = head.chunked ? 0 : std::max<qint64>(0, head.contentLength);
    m_chunk = Chunk::Size;
    m_chunkLeft = 0;
    m_body.clear();
    m_bodyTooLarge = false;
    m_stalled = false;
    m_stallOver = false;
    m_readClock.start();
    m_readBase = 0;

    m_exchangeOpen = true;
    // Seq 0 finds no journal entry, so unjournaled requests skip every journal update.
    m_seq = 0;
    if (m_handling.journaled) {
        Exchange exchange;
        exchange.scheme = m_scheme;
        exchange.connection = m_number;
        exchange.method = head.method;
        exchange.path = head.path;
        exchange.query = head.query.query(QUrl::FullyDecoded);
        exchange.host = head.header("Host");
        exchange.acceptEncoding = head.header("Accept-Encoding");
        m_seq = m_journal.open(std::move(exchange));
    }

    if (m_handling.answerFirst) {
        // The answer is built before any body byte is read, so it sees an empty body and 0 bytes;
        // the body is drained after the answer.
        startAnswer(m_handling.answer({}, 0));
        return;
    }
    // 100 Continue goes out only when a body is still owed and the answer is not sent first.
    if (!m_bodyComplete && head.expectsContinue()) m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_phase = Phase::Body;
    if (m_handling.reading.readRate > 0) m_readTimer.start(kReadTickMs);
    // A paced or stalled read leaves data unread, which keeps a departing client hidden from Qt;
    // the peer watch makes up for that.
    if (m_handling.reading.readRate > 0 || m_handling.reading.stallAfter >= 0)
        m_peerWatch.start(kPeerWatchMs);
    readBody();
}

qint64 HttpConnection::readAllowance() {
    // After the answer the rest of the body is discarded at full speed.
    if (m_phase == Phase::Drain) return kUnlimited;
    const UploadPlan& reading = m_handling.reading;
    qint64 allowed = kUnlimited;
    if (reading.stallAfter >= 0 && !m_stallOver) {
        if (m_bodyRead >= reading.stallAfter) {
            if (!m_stalled) {
                m_stalled = true;
                m_readTimer.stop();
                // A negative stallMs schedules no resume, so reading stays stalled.
                if (reading.stallMs >= 0)
                    QTimer::singleShot(reading.stallMs, this, &HttpConnection::resumeReading);
            }
            return 0;
        }
        // Reading stops exactly at the stall point: with stallAfter 1000 and 600 read, at most 400
        // more are allowed.
        allowed = reading.stallAfter - m_bodyRead;
    }
    if (reading.readRate > 0) {
        const double byRate = double(reading.readRate) * double(m_readClock.elapsed()) / 1000.0;
        // The allowance is what the rate permits since m_readClock started minus what was read
        // since then. Example: 1000 bytes/s, 250 ms elapsed and 100 bytes read give 150. The 4e18
        // check keeps the conversion inside qint64.
        if (byRate < 4e18) allowed = std::min(allowed, qint64(byRate) - (m_bodyRead - m_readBase));
    }
    return allowed;
}

void HttpConnection::resumeReading() {
    if (!m_stalled || m_phase != Phase::Body) return;
    m_stalled = false;
    m_stallOver = true;
    // Restarting the clock and base keeps the stalled time from counting as earned allowance;
    // m_stallOver makes the stall happen once per request.
    m_readClock.restart();
    m_readBase = m_bodyRead;
    if (m_handling.reading.readRate > 0) m_readTimer.start(kReadTickMs);
    readBody();
}

QByteArray HttpConnection::take(qint64 max) {
    QByteArray data = m_buffer.left(max);
    m_buffer.remove(0, data.size());
    // Buffered bytes come first so read-ahead data stays in order.
    if (data.size() < max) data += m_socket->read(max - data.size());
    return data;
}

bool HttpConnection::takeLine(QByteArray* line) {
    qsizetype end = m_buffer.indexOf('\n');
    while (end < 0) {
        const QByteArray more = m_socket->readLine(4096);
        if (more.isEmpty()) return false;
        m_buffer += more;
        end = m_buffer.indexOf('\n');
        // A line over 4096 bytes with no newline is refused; a shorter partial line stays buffered
        // until more arrives.
        if (end < 0 && m_buffer.size() > 4096) {
            refuse(400, "Bad request: a chunk line is too long.");
            return false;
        }
    }
    *line = m_buffer.left(end).trimmed();
    m_buffer.remove(0, end + 1);
    return true;
}

void HttpConnection::consume(const QByteArray& data) {
    m_bodyRead += data.size();
    if (m_handling.keepBody && !m_bodyTooLarge) {
        // Past kMaxKeptBody the kept bytes are dropped and bodyDone answers 413, while m_bodyRead
        // keeps counting. Example: with the 1 MiB limit, one byte more clears the copy.
        if (m_body.size() + data.size() > Handling::kMaxKeptBody) {
            m_bodyTooLarge = true;
            m_body.clear();
        } else {
            m_body += data;
        }
    }
    if (Exchange* exchange = m_journal.find(m_seq)) exchange->bytesReceived = m_bodyRead;
}

void HttpConnection::readBody() {
    // The phase is captured so the loop and the final bodyDone stop if a refusal closes the
    // connection or the phase moves on mid-read.
    const Phase phase = m_phase;
    while (!m_bodyComplete && m_phase == phase) {
        const qint64 budget = readAllowance();
        if (budget <= 0) return;
        if (!m_head->chunked) {
            const QByteArray data = take(std::min({budget, m_lengthLeft, kPiece}));
            if (data.isEmpty()) return;
            consume(data);
            m_lengthLeft -= data.size();
            m_bodyComplete = m_lengthLeft == 0;
            continue;
        }
        QByteArray line;
        switch (m_chunk) {
        case Chunk::Size: {
            if (!takeLine(&line)) return;
            bool ok = false;
            // Chunk extensions after ';' are ignored; the size is hex, so "1a" means 26 bytes.
            const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                refuse(400, "Bad request: malformed chunk size.");
                return;
            }
            m_chunkLeft = size;
            // A zero size starts the trailer, whose lines are read until the empty one that ends
            // the body.
            m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const QByteArray data = take(std::min({budget, m_chunkLeft, kPiece}));
            if (data.isEmpty()) return;
            consume(data);
            m_chunkLeft -= data.size();
            if (m_chunkLeft == 0) m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (!takeLine(&line)) return;
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer:
            if (!takeLine(&line)) return;
            m_bodyComplete = line.isEmpty();
            break;
        }
    }
    if (m_bodyComplete && m_phase == phase) bodyDone();
}

void HttpConnection::bodyDone() {
    m_readTimer.stop();
    m_peerWatch.stop();
    // A body that ends after its answer was sent just leads to the next request.
    if (m_answered) {
        nextRequest();
        return;
    }
    if (m_bodyTooLarge) {
        ResponsePlan plan;
        plan.status = 413;
        plan.content = ContentKind::Literal;
        plan.body = "The body is larger than the host keeps.\n";
        // The handler is not asked, since it cannot get the whole body.
        startAnswer({plan, plan.body.size()});
        return;
    }
    startAnswer(m_handling.answer(m_body, m_bodyRead));
}

void HttpConnection::startAnswer(const Answer& answer) {
    m_phase = Phase::Answer;
    m_answered = true;
    m_status = answer.plan.status;
    if (Exchange* exchange = m_journal.find(m_seq)) exchange->status = m_status;
    ResponseSender::Request request;
    // HEAD, keep-alive, HTTP/1.0 and gzip acceptance all come from the request head and shape how
    // the sender frames the reply.
    request.gzipAccepted = m_head->acceptsGzip();
    request.headOnly = m_head->method == "HEAD";
    request.keepAlive = m_head->keepAlive();
    request.http10 = m_head->minorVersion == 0;
    m_sender = new ResponseSender(m_socket, answer.plan, answer.contentSize, request, this);
    connect(m_sender, &ResponseSender::progressed, this, &HttpConnection::syncJournal);
    // Queued: the sender may finish while it is still starting.
    connect(m_sender, &ResponseSender::finished, this, &HttpConnection::answerFinished, Qt::QueuedConnection);
    m_sender->start();
    // Picks up data already waiting in the socket, so a client pipelining or leaving during the
    // answer is seen.
    process();
}

void HttpConnection::syncJournal() {
    Exchange* exchange = m_journal.find(m_seq);
    if (!exchange || !m_sender) return;
    exchange->bytesSent = m_sender->contentSent();
    exchange->encodedBytesSent = m_sender->encodedSent();
    exchange->encoding = m_sender->compressed() ? "gzip" : "identity";
    exchange->framing = framingName(m_sender->framing());
}

void HttpConnection::answerFinished(ResponseSender::Outcome outcome) {
    // A finish that arrives after the connection was refused or closed is ignored.
    if (!m_sender || m_phase != Phase::Answer) return;
    syncJournal();
    const bool closes = m_sender->closesConnection();
    m_sender->deleteLater();
    m_sender = nullptr;
    if (outcome == ResponseSender::Outcome::Dropped) {
        finishExchange("dropped");
        close();
        return;
    }
    finishExchange("completed");
    if (closes) {
        close();
        return;
    }
    if (!m_bodyComplete) {
        // An early answer: the rest of the body is read and thrown away.
        m_phase = Phase::Drain;
        readBody();
        return;
    }
    nextRequest();
}

void HttpConnection::nextRequest() {
    m_phase = Phase::Head;
    m_head.reset();
    m_handling = Handling{};
    // m_buffer is kept: it may already hold the next pipelined request.
    m_body.clear();
    // Queued, so a long pipeline does not recurse.
    QTimer::singleShot(0, this, &HttpConnection::process);
}

void HttpConnection::finishExchange(const QString& outcome) {
    if (!m_exchangeOpen) return;
    m_exchangeOpen = false;
    // The pointer is taken before close, which only updates the entry in place, so it still reads
    // the final byte counts.
    const Exchange* exchange = m_journal.find(m_seq);
    m_journal.close(m_seq, outcome);
    if (!m_log || !m_head) return;
    // Method, path and sizes only: bodies and queries may carry secrets.
    QString line = "web-standin: " + m_scheme + " " + QString::fromLatin1(m_head->method) + " " +
                   m_head->path + " -> " +
                   (m_status ? QString::number(m_status) : QStringLiteral("no answer")) + " " + outcome;
    if (exchange) {
        line += ", sent " + QString::number(exchange->bytesSent);
        if (exchange->encoding != QLatin1String("identity"))
            line += " (" + QString::number(exchange->encodedBytesSent) + " " + exchange->encoding + ")";
        line += ", received " + QString::number(exchange->bytesReceived);
    }
    // Example line: "web-standin: https GET /__down -> 200 completed, sent 1000 (312 gzip),
    // received 0".
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

void HttpConnection::refuse(int status, const QByteArray& message) {
    if (m_phase == Phase::Closing) return;
    if (m_exchangeOpen) {
        m_status = status;
        if (Exchange* exchange = m_journal.find(m_seq)) exchange->status = status;
        finishExchange("completed");
    }
    const QByteArray body = message + "\n";
    // Every refusal carries Connection: close and a short plain-text body, whatever the status.
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) +
                    " Refused\r\nContent-Type: text/plain\r\n"
                    "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    close();
}

void HttpConnection::close() {
    m_phase = Phase::Closing;
    m_readTimer.stop();
    m_peerWatch.stop();
    // Graceful: what was written still reaches the client.
    m_socket->disconnectFromHost();
}

void HttpConnection::watchPeer() {
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor < 0) return;
    pollfd entry{int(descriptor), POLLRDHUP, 0};
    // Zero timeout: the poll only checks the current state and never blocks the event loop.
    if (::poll(&entry, 1, 0) <= 0) return;
    // While the body is not read Qt cannot see the client leave; the kernel can.
    const bool reset = entry.revents & (POLLERR | POLLHUP);
    const bool halfClosed = entry.revents & POLLRDHUP;
    // A reset ends the exchange at once; a half-close counts only while stalled, since during
    // paced reading the client may have finished sending and still wait for the answer.
    if (reset || (halfClosed && m_stalled)) {
        if (m_exchangeOpen) finishExchange("aborted");
        m_peerWatch.stop();
        m_socket->abort();
    }
}

} // namespace webstandin
