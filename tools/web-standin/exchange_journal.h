#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <deque>

namespace webstandin {

// One request and its answer as the host saw them. Holds no body. The query is kept for
// tests to read but never logged: subscription addresses may carry tokens there.
struct Exchange {
    qint64 seq = 0;
    qint64 connection = 0; // the same number for requests on one connection
    QString scheme;        // "https" or "http"
    QByteArray method;
    QString path;
    QString query;
    QByteArray host;
    QByteArray acceptEncoding;
    int status = 0;
    QString encoding = QStringLiteral("identity");
    QString framing;
    qint64 bytesSent = 0;                       // content bytes, before compression
    qint64 encodedBytesSent = 0;                // body bytes on the wire, without chunk framing
    qint64 bytesReceived = 0;                   // request body bytes read
    QString outcome = QStringLiteral("active"); // "completed", "aborted" or "dropped" at the end
    QDateTime at;
    QElapsedTimer clock;
    qint64 durationMs = -1;
};

// Counters and the most recent exchanges, read by tests through the admin interface.
class ExchangeJournal {
public:
    static constexpr int kKeptEntries = 1000;

    qint64 open(Exchange exchange);
    // nullptr once the entry was cleared or has aged out.
    Exchange* find(qint64 seq);
    void close(qint64 seq, const QString& outcome);
    void clear();

    // The new connection's number.
    qint64 countConnection(const QString& scheme);
    void countTlsFailure();

    QJsonObject counters() const;
    QJsonArray entries(int limit) const;

private:
    std::deque<Exchange> m_entries;
    qint64 m_nextSeq = 1;
    qint64 m_nextConnection = 1;
    QMap<QString, int> m_perPath; // "METHOD /path" -> count
    QMap<QString, int> m_outcomes;
    QHash<QString, int> m_connections;
    int m_requests = 0;
    int m_tlsFailures = 0;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
};

} // namespace webstandin
