#pragma once

#include "response_plan.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <optional>

namespace webstandin {

// Why a member was refused; answered as 422 by the admin interface, 400 for a query.
struct FieldError {
    QString field;
    QString message;
};

// Reading and writing the scripted behaviours as JSON. Readers apply the members present
// on top of what the plan holds (null restores a member's default), refuse unknown
// members so typos fail loudly, and check the result as a whole.
namespace plan_json {

std::optional<FieldError> readResponsePlan(const QJsonObject& object, ResponsePlan* plan);
std::optional<FieldError> readUploadPlan(const QJsonObject& object, UploadPlan* plan);
// A new route: `path` is required and must not start with "/__".
std::optional<FieldError> readRoute(const QJsonObject& object, Route* route);

QJsonObject toJson(const ResponsePlan& plan);
QJsonObject toJson(const UploadPlan& plan);
QJsonObject toJson(const Route& route);

// The query items that name plan members, typed as the JSON reader wants them; other
// items (a cache buster, `bytes`) are left out.
QJsonObject responseQueryMembers(const QUrlQuery& query);
QJsonObject uploadQueryMembers(const QUrlQuery& query);

} // namespace plan_json
} // namespace webstandin
