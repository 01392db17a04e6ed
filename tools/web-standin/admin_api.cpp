/*
 * Dispatches admin requests by path segment and method onto the HostScript and ExchangeJournal it
 * holds by reference, and shapes every answer as a status plus a JSON object. handle parses the
 * body once and then tries each fixed path in turn; routes takes the /routes subtree. Errors carry
 * a code and a message, and a field refusal from the script becomes a 422 that names the field.
 */
#include "admin_api.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace webstandin {

namespace {
AdminReply error(int status, const QString& code, const QString& message) {
    return {status, {{"code", code}, {"message", message}}};
}

AdminReply refused(const FieldError& field) {
    return {422, {{"code", "validation_failed"}, {"field", field.field}, {"message", field.message}}};
}

AdminReply okReply() {
    return {200, {{"ok", true}}};
}
} // namespace

AdminApi::AdminApi(HostScript& script, ExchangeJournal& journal)
    : m_script(script)
    , m_journal(journal) {}

AdminReply AdminApi::handle(const QByteArray& method, const QString& path, const QUrlQuery& query,
                            const QByteArray& body) {
    QJsonObject members;
    // A body of only whitespace counts as none and leaves members empty. Any other body must be a
    // JSON object, even on GET, so malformed JSON is refused with 400 before the path is looked
    // at.
    if (!body.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return error(400, "invalid_json", "The body is not valid JSON.");
        if (!document.isObject()) return error(422, "body_not_object", "The body must be a JSON object.");
        members = document.object();
    }
    // Empty segments are dropped, so "/routes/3/", "routes/3" and "//routes//3" all give
    // ["routes", "3"].
    const QStringList s = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool get = method == "GET";
    const bool post = method == "POST";
    const bool del = method == "DELETE";
    const QString first = s.value(0);

    // Endpoint entries are inserted after the script's keys, so a shared key reports the listener
    // value. A known path with the wrong method, such as POST /state, falls through to 404 rather
    // than 405.
    if (s.size() == 1 && first == QLatin1String("state") && get) {
        QJsonObject state = m_script.toJson();
        for (auto it = m_endpoints.begin(); it != m_endpoints.end(); ++it)
            state.insert(it.key(), it.value());
        return {200, state};
    }
    if (s.size() == 1 && first == QLatin1String("reset") && post) {
        m_script.reset();
        m_journal.clear();
        return okReply();
    }
    // POST applies members and answers 422 if the script refuses them, DELETE resets, and GET only
    // reads. Each success returns the plan as it now stands.
    if (s.size() == 1 && (first == QLatin1String("down") || first == QLatin1String("up"))) {
        const bool down = first == QLatin1String("down");
        if (post) {
            if (auto refusal = down ? m_script.changeDown(members) : m_script.changeUp(members))
                return refused(*refusal);
        } else if (del) {
            down ? m_script.resetDown() : m_script.resetUp();
        } else if (!get) {
            return error(405, "method_not_allowed", "GET, POST or DELETE.");
        }
        return {200, down ? plan_json::toJson(m_script.down()) : plan_json::toJson(m_script.up())};
    }
    if (!s.isEmpty() && first == QLatin1String("routes")) return routes(method, s, members);
    if (s.size() == 1 && first == QLatin1String("counters") && get) return {200, m_journal.counters()};
    if (s.size() == 2 && first == QLatin1String("counters") && s[1] == QLatin1String("reset") && post) {
        m_journal.clear();
        return okReply();
    }
    if (s.size() == 1 && first == QLatin1String("requests") && get) {
        bool ok = true;
        const QString limitText = query.queryItemValue("limit");
        // A missing limit means 0. "abc" fails toInt and "-1" fails the sign check, and both give
        // 400.
        const int limit = limitText.isEmpty() ? 0 : limitText.toInt(&ok);
        if (!ok || limit < 0) return error(400, "invalid_limit", "limit must be a non-negative integer.");
        return {200, {{"requests", m_journal.entries(limit)}}};
    }
    return error(404, "not_found", "No such admin request.");
}

AdminReply AdminApi::routes(const QByteArray& method, const QStringList& segments, const QJsonObject& body) {
    if (segments.size() == 1) {
        if (method == "GET") return {200, {{"routes", m_script.routesJson()}}};
        if (method == "POST") {
            int id = 0;
            if (auto refusal = m_script.addRoute(body, &id)) return refused(*refusal);
            return {201, {{"id", id}}};
        }
        if (method == "DELETE") {
            // The count is taken before clearing, since the list is empty afterwards.
            const qsizetype removed = m_script.routesJson().size();
            m_script.clearRoutes();
            return {200, {{"removed", removed}}};
        }
        return error(405, "method_not_allowed", "GET, POST or DELETE.");
    }
    bool ok = false;
    // A non-numeric id, or any method other than DELETE on /routes/N, reaches the 404 below; an
    // unknown numeric id gives route_not_found instead.
    const int id = segments.value(1).toInt(&ok);
    if (segments.size() == 2 && ok && method == "DELETE") {
        if (!m_script.removeRoute(id)) return error(404, "route_not_found", "No route with that id.");
        return okReply();
    }
    return error(404, "not_found", "No such admin request.");
}

} // namespace webstandin
