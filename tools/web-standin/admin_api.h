#pragma once

#include "exchange_journal.h"
#include "host_script.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace webstandin {

struct AdminReply {
    int status = 200;
    QJsonObject body;
};

// The admin interface under /__admin: scripting the behaviours and routes, reading the
// counters and the journal. Documented in README.md.
class AdminApi {
public:
    AdminApi(HostScript& script, ExchangeJournal& journal);

    // What GET /state reports about the listeners.
    void setEndpoints(const QJsonObject& endpoints) { m_endpoints = endpoints; }

    // path: relative to /__admin ("/routes/3").
    AdminReply handle(const QByteArray& method, const QString& path, const QUrlQuery& query,
                      const QByteArray& body);

private:
    AdminReply routes(const QByteArray& method, const QStringList& segments, const QJsonObject& body);

    HostScript& m_script;
    ExchangeJournal& m_journal;
    QJsonObject m_endpoints;
};

} // namespace webstandin
