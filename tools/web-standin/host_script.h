#pragma once

#include "plan_json.h"
#include "response_plan.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace webstandin {

// What the host is scripted to do: the /__down and /__up behaviours and the routes. The
// state given at start (--script) is what a reset goes back to.
class HostScript {
public:
    // {"down": {...}, "up": {...}, "routes": [...]}, every member optional.
    std::optional<FieldError> load(const QJsonObject& script);
    void keepAsInitial() { m_initial = State{m_down, m_up, m_routes}; }
    void reset();

    const ResponsePlan& down() const { return m_down; }
    const UploadPlan& up() const { return m_up; }
    std::optional<FieldError> changeDown(const QJsonObject& members);
    std::optional<FieldError> changeUp(const QJsonObject& members);
    void resetDown() { m_down = ResponsePlan{}; }
    void resetUp() { m_up = UploadPlan{}; }

    // Both give the new route's id; the JSON form may refuse the members instead.
    int addRoute(Route route);
    std::optional<FieldError> addRoute(const QJsonObject& members, int* id);
    bool removeRoute(int id);
    void clearRoutes() { m_routes.clear(); }
    // The first route for this method and path; a use is counted.
    std::optional<ResponsePlan> takeRoute(const QByteArray& method, const QString& path);

    QJsonObject toJson() const;
    QJsonArray routesJson() const;

private:
    struct State {
        ResponsePlan down;
        UploadPlan up;
        std::vector<Route> routes;
    };

    ResponsePlan m_down;
    UploadPlan m_up;
    std::vector<Route> m_routes;
    int m_nextRouteId = 1;
    State m_initial;
};

} // namespace webstandin
