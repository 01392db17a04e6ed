/*
 * Records each request as an Exchange in a bounded deque, keeps running totals, and turns both
 * into JSON for the admin interface. A connection calls open when a request head arrives and keeps
 * the returned sequence number. It updates the entry in place through find while the body and
 * answer move, then calls close once with the outcome. Sequence numbers rise by one per open, so
 * the deque holds a contiguous run and find reaches an entry by offset, not by search.
 */
#include "exchange_journal.h"

namespace webstandin {

qint64 ExchangeJournal::open(Exchange exchange) {
    exchange.seq = m_nextSeq++;
    exchange.at = QDateTime::currentDateTimeUtc();
    exchange.clock.start();
    ++m_requests;
    // Counted at open, so a request that never completes still counts; the key is like "GET
    // /__down", without the query.
    ++m_perPath[QString::fromLatin1(exchange.method) + ' ' + exchange.path];
    m_entries.push_back(std::move(exchange));
    // Entries still running stay findable as long as they are within the kept window.
    while (m_entries.size() > size_t(kKeptEntries))
        m_entries.pop_front();
    return m_entries.back().seq;
}

Exchange* ExchangeJournal::find(qint64 seq) {
    // Example: front seq 5 and seq 7 give index 2. Seq 0, used for requests kept out of the
    // journal, is always below the front because numbering starts at 1.
    if (m_entries.empty() || seq < m_entries.front().seq || seq > m_entries.back().seq) return nullptr;
    return &m_entries[size_t(seq - m_entries.front().seq)];
}

void ExchangeJournal::close(qint64 seq, const QString& outcome) {
    Exchange* exchange = find(seq);
    // Only an active entry is closed, so a second close is ignored and each outcome and byte count
    // is added once.
    if (!exchange || exchange->outcome != QLatin1String("active")) return;
    exchange->outcome = outcome;
    exchange->durationMs = exchange->clock.elapsed();
    ++m_outcomes[outcome];
    // Byte totals grow only here, so counters() leaves out bytes of exchanges still running.
    m_bytesSent += exchange->bytesSent;
    m_bytesReceived += exchange->bytesReceived;
}

void ExchangeJournal::clear() {
    // Sequence numbers keep counting, so a running exchange never finds a newer entry.
    m_entries.clear();
    m_perPath.clear();
    m_outcomes.clear();
    m_connections.clear();
    m_requests = 0;
    m_tlsFailures = 0;
    m_bytesSent = 0;
    m_bytesReceived = 0;
}

qint64 ExchangeJournal::countConnection(const QString& scheme) {
    ++m_connections[scheme];
    return m_nextConnection++;
}

void ExchangeJournal::countTlsFailure() {
    ++m_tlsFailures;
}

QJsonObject ExchangeJournal::counters() const {
    QJsonObject paths;
    for (auto it = m_perPath.begin(); it != m_perPath.end(); ++it)
        paths.insert(it.key(), it.value());
    int active = 0;
    for (const Exchange& exchange : m_entries)
        active += exchange.outcome == QLatin1String("active") ? 1 : 0;
    return {
        {"requests", m_requests},
        {"paths", paths},
        {"active", active},
        {"completed", m_outcomes.value("completed")},
        {"aborted", m_outcomes.value("aborted")},
        {"dropped", m_outcomes.value("dropped")},
        {"bytes_sent", m_bytesSent},
        {"bytes_received", m_bytesReceived},
        {"connections",
         QJsonObject{{"https", m_connections.value("https")}, {"http", m_connections.value("http")}}},
        {"tls_failures", m_tlsFailures},
    };
}

QJsonArray ExchangeJournal::entries(int limit) const {
    QJsonArray list;
    // A limit of zero or less returns every kept entry; otherwise the newest ones, oldest first.
    const size_t count = limit > 0 ? std::min(size_t(limit), m_entries.size()) : m_entries.size();
    for (size_t i = m_entries.size() - count; i < m_entries.size(); ++i) {
        const Exchange& e = m_entries[i];
        list.append(QJsonObject{
            {"seq", e.seq},
            {"connection", e.connection},
            {"scheme", e.scheme},
            {"method", QString::fromLatin1(e.method)},
            {"path", e.path},
            {"query", e.query},
            {"host", QString::fromLatin1(e.host)},
            {"accept_encoding", QString::fromLatin1(e.acceptEncoding)},
            {"status", e.status},
            {"encoding", e.encoding},
            {"framing", e.framing},
            {"bytes_sent", e.bytesSent},
            {"encoded_bytes_sent", e.encodedBytesSent},
            {"bytes_received", e.bytesReceived},
            {"outcome", e.outcome},
            {"at", e.at.toString(Qt::ISODateWithMs)},
            {"duration_ms", e.outcome == QLatin1String("active") ? e.clock.elapsed() : e.durationMs},
        });
    }
    return list;
}

} // namespace webstandin
