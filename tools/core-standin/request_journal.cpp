#include "request_journal.h"

namespace standin {

void RequestJournal::record(JournalEntry entry) {
    entry.seq = m_nextSeq++;
    ++m_totals[entry.port];
    ++m_perPath[entry.port][QString::fromLatin1(entry.method) + " " + entry.path];
    m_entries.push_back(std::move(entry));
    if (m_entries.size() > kKeptEntries) m_entries.pop_front();
}

void RequestJournal::clear() {
    m_entries.clear();
    m_perPath.clear();
    m_totals.clear();
}

QJsonObject RequestJournal::counters() const {
    QJsonObject result;
    for (const QString& port : {QStringLiteral("primary"), QStringLiteral("mirror")}) {
        QJsonObject paths;
        const QMap<QString, int> counts = m_perPath.value(port);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            paths.insert(it.key(), it.value());
        result.insert(port, QJsonObject{{"total", m_totals.value(port)}, {"paths", paths}});
    }
    return result;
}

QJsonArray RequestJournal::entries(int limit, const QString& port) const {
    QJsonArray list;
    int taken = 0;
    for (auto it = m_entries.crbegin(); it != m_entries.crend() && taken < limit; ++it) {
        if (!port.isEmpty() && it->port != port) continue;
        ++taken;
        list.prepend(QJsonObject{
            {"seq", it->seq},
            {"port", it->port},
            {"method", QString::fromLatin1(it->method)},
            {"path", it->path},
            {"request_id", QString::fromLatin1(it->requestId)},
            {"features", QString::fromLatin1(it->features)},
            {"authorization", it->authorization},
            {"fault", it->fault},
            {"status", it->status},
            {"at", it->at.toString(Qt::ISODateWithMs)},
        });
    }
    return list;
}

} // namespace standin
