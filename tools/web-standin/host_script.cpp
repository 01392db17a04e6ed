/*
 * Holds the scripted behaviour of the host and changes it from JSON. load checks a whole script
 * object and applies it part by part, prefixing each error's field with where it sat, such as
 * "routes[2].path". keepAsInitial then records the result and reset returns to it. Routes live in
 * a vector in insertion order; takeRoute hands out the first match and counts down its remaining
 * uses.
 */
#include "host_script.h"

#include <QJsonArray>

namespace webstandin {

std::optional<FieldError> HostScript::load(const QJsonObject& script) {
    // Unknown members are refused before anything is changed.
    for (const QString& key : script.keys()) {
        if (key != QLatin1String("down") && key != QLatin1String("up") && key != QLatin1String("routes"))
            return FieldError{key, "Unknown member " + key + "."};
    }
    const auto objectMember = [&script](const char* key, QJsonObject* out) -> std::optional<FieldError> {
        const QJsonValue value = script.value(key);
        // An absent member is not an error; the matching part is then read from an empty object.
        if (value.isUndefined()) return std::nullopt;
        if (!value.isObject()) return FieldError{key, QString::fromLatin1(key) + " must be an object."};
        *out = value.toObject();
        return std::nullopt;
    };
    QJsonObject down;
    QJsonObject up;
    if (auto error = objectMember("down", &down)) return error;
    if (auto error = objectMember("up", &up)) return error;
    if (auto error = changeDown(down)) return FieldError{"down." + error->field, error->message};
    if (auto error = changeUp(up)) return FieldError{"up." + error->field, error->message};
    const QJsonValue routes = script.value("routes");
    if (!routes.isUndefined() && !routes.isArray()) return FieldError{"routes", "routes must be an array."};
    const QJsonArray list = routes.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = "routes[" + QString::number(i) + "]";
        if (!list[i].isObject()) return FieldError{where, where + " must be an object."};
        int id = 0;
        if (auto error = addRoute(list[i].toObject(), &id))
            return FieldError{where + "." + error->field, error->message};
    }
    return std::nullopt;
}

void HostScript::reset() {
    // Route ids keep counting across a reset, so an id handed out earlier is not issued again.
    m_down = m_initial.down;
    m_up = m_initial.up;
    m_routes = m_initial.routes;
}

std::optional<FieldError> HostScript::changeDown(const QJsonObject& members) {
    return plan_json::readResponsePlan(members, &m_down);
}

std::optional<FieldError> HostScript::changeUp(const QJsonObject& members) {
    return plan_json::readUploadPlan(members, &m_up);
}

int HostScript::addRoute(Route route) {
    // Any id the route carried is replaced by the next one from the counter.
    route.id = m_nextRouteId++;
    m_routes.push_back(std::move(route));
    return m_routes.back().id;
}

std::optional<FieldError> HostScript::addRoute(const QJsonObject& members, int* id) {
    Route route;
    if (auto error = plan_json::readRoute(members, &route)) return error;
    *id = addRoute(std::move(route));
    return std::nullopt;
}

bool HostScript::removeRoute(int id) {
    // True when a route with this id was removed.
    return std::erase_if(m_routes, [id](const Route& route) { return route.id == id; }) > 0;
}

std::optional<ResponsePlan> HostScript::takeRoute(const QByteArray& method, const QString& path) {
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        if (it->path != path) continue;
        // A route for any method also answers HEAD; one for GET does too.
        const bool methodMatches =
            it->method.isEmpty() || it->method == method || (method == "HEAD" && it->method == "GET");
        if (!methodMatches) continue;
        // Copied before a possible erase, which would invalidate the iterator. A remaining count
        // of 0 or less is never counted down, so such a route stays; with remaining 2 the first
        // use leaves 1 and the second removes the route.
        const ResponsePlan plan = it->plan;
        if (it->remaining > 0 && --it->remaining == 0) m_routes.erase(it);
        return plan;
    }
    return std::nullopt;
}

QJsonArray HostScript::routesJson() const {
    QJsonArray routes;
    for (const Route& route : m_routes)
        routes.append(plan_json::toJson(route));
    return routes;
}

QJsonObject HostScript::toJson() const {
    return {{"down", plan_json::toJson(m_down)}, {"up", plan_json::toJson(m_up)}, {"routes", routesJson()}};
}

} // namespace webstandin
