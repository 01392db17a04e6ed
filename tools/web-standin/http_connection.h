#pragma once

#include "exchange_journal.h"
#include "handling.h"
#include "request_head.h"
#include "response_sender.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace webstandin {

// One client connection: reads HTTP/1.1 requests one after the other (keep-alive and
// pipelining), reads each body at the pace the handling asks (stalling when told), hands
// the answer to a ResponseSender and keeps the exchange's journal entry up to date.
// Deletes itself when the socket closes.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Handling(const RequestHead& head, const QString& scheme)>;

    HttpConnection(QTcpSocket* socket, QString scheme, qint64 number, Handler handler,
                   ExchangeJournal& journal, bool logRequests, QObject* parent = nullptr);
    ~HttpConnection() override;

private:
    enum class Phase { Head, Body, Answer, Drain, Closing };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void process();
    void readHead();
    void beginRequest(const RequestHead& head);
    void readBody();
    void consume(const QByteArray& data);
    void bodyDone();
    void startAnswer(const Answer& answer);
    void answerFinished(ResponseSender::Outcome outcome);
    void nextRequest();
    void finishExchange(const QString& outcome);
    void refuse(int status, const QByteArray& message);
    void close();
    void resumeReading();
    void watchPeer();
    void syncJournal();
    qint64 readAllowance();
    QByteArray take(qint64 max);
    bool takeLine(QByteArray* line);

    QTcpSocket* m_socket;
    QString m_scheme;
    qint64 m_number;
    Handler m_handler;
    ExchangeJournal& m_journal;
    bool m_log;
    QByteArray m_buffer; // read from the socket, not yet parsed
    Phase m_phase = Phase::Head;

    std::optional<RequestHead> m_head;
    Handling m_handling;
    bool m_exchangeOpen = false;
    qint64 m_seq = 0; // 0: not journaled
    int m_status = 0;
    bool m_answered = false;
    ResponseSender* m_sender = nullptr;

    bool m_bodyComplete = true;
    qint64 m_bodyRead = 0;
    qint64 m_lengthLeft = 0;
    Chunk m_chunk = Chunk::Size;
    qint64 m_chunkLeft = 0;
    QByteArray m_body;
    bool m_bodyTooLarge = false;
    bool m_stalled = false;
    bool m_stallOver = false;
    QElapsedTimer m_readClock;
    qint64 m_readBase = 0;
    QTimer m_readTimer;
    QTimer m_peerWatch;
};

} // namespace webstandin
