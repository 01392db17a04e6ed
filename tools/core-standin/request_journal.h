#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <deque>

namespace standin {

// What one request looked like on arrival. Never holds a token, only its state.
struct JournalEntry {
    qint64 seq = 0;
    QString port; // "primary" or "mirror"
    QByteArray method;
    QString path; // relative to the base, or the full path when it matched no base
    QByteArray requestId;
    QByteArray features;
    QString authorization; // "absent", "valid", "expired", "revoked", "unknown" or "malformed"
    QString fault;         // "" or a description of the injected fault
    int status = 0;
    QDateTime at;
};

// Counters and the most recent requests, read by tests through the admin interface.
class RequestJournal {
public:
    static constexpr int kKeptEntries = 500;

    void record(JournalEntry entry);
    void clear();

    QJsonObject counters() const;
    QJsonArray entries(int limit, const QString& port) const;

private:
    std::deque<JournalEntry> m_entries;
    QHash<QString, QMap<QString, int>> m_perPath; // port -> "METHOD /path" -> count
    QHash<QString, int> m_totals;
    qint64 m_nextSeq = 1;
};

} // namespace standin
