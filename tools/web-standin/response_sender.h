#pragma once

#include "body_generator.h"
#include "gzip_encoder.h"
#include "response_plan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>

class QTcpSocket;

namespace webstandin {

// Writes one answer on a socket: the head, then the body at the plan's pace, with its
// stall, drop, compression and framing. It never reads from the socket and never closes
// it; the connection does that once `finished` arrives.
class ResponseSender : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Completed, Dropped };

    struct Request {
        bool gzipAccepted = false;
        bool headOnly = false;
        bool keepAlive = true;
        bool http10 = false;
    };

    // contentSize < 0: endless.
    ResponseSender(QTcpSocket* socket, ResponsePlan plan, qint64 contentSize, Request request,
                   QObject* parent = nullptr);
    ~ResponseSender() override;

    void start();
    // The socket went away: stop without a word.
    void stop();

    bool closesConnection() const { return m_closes; }
    bool compressed() const { return bool(m_gzip); }
    Framing framing() const { return m_framing; }
    qint64 contentSent() const { return m_contentSent; }
    qint64 encodedSent() const { return m_encodedSent; }

signals:
    void progressed();
    void finished(webstandin::ResponseSender::Outcome outcome);

private:
    enum class State { Waiting, Body, Stalled, Flushing, Done };
    struct Segment {
        QByteArray wire;
        qint64 content = 0;
    };

    void writeHead();
    void preEncode();
    void pump();
    void endBody();
    void stall();
    void resume();
    void checkFlushed();
    void writeBody(const QByteArray& encoded);
    qint64 allowance() const;
    qint64 untilBoundary(qint64 position) const;
    qint64 pendingBytes() const;
    bool bodyAllowed() const;

    QTcpSocket* m_socket;
    ResponsePlan m_plan;
    qint64 m_contentSize;
    Request m_request;
    Framing m_framing = Framing::Length;
    bool m_closes = false;
    std::unique_ptr<BodyGenerator> m_generator;
    std::unique_ptr<GzipEncoder> m_gzip;
    std::deque<Segment> m_segments; // gzip with Content-Length: encoded ahead of time
    bool m_preEncoded = false;
    qint64 m_encodedLength = 0;
    qint64 m_quantum = 0;
    State m_state = State::Waiting;
    bool m_stalledOnce = false;
    bool m_pumping = false;
    qint64 m_contentSent = 0;
    qint64 m_encodedSent = 0;
    QElapsedTimer m_bucketClock;
    qint64 m_bucketBase = 0;
    QTimer m_paceTimer;
};

} // namespace webstandin
