/*
 * Renders a ConnectionController for the connection commands. ready() awaits the engine check and
 * hands back the controller. data() builds the JSON object, and statusText() and text() build the
 * human lines. Empty strings and a negative latency become JSON null.
 */
#include "app/cli/commands/connection_view.h"

#include "app/cli/command_context.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/connection/connection_controller.h"

#include <QPointer>

QCoro::Task<ConnectionController*> ConnectionView::ready(std::shared_ptr<CommandContext> context) {
    // Held through a QPointer because the controller may be destroyed during checkEngine(). In
    // that case, or when the context has closed, null is returned.
    QPointer<ConnectionController> connection(&context->get<ConnectionController>());
    // Bounded by the engine's own version limit.
    co_await connection->checkEngine();
    if (!connection || !context->open()) co_return nullptr;
    co_return connection.data();
}

QJsonObject ConnectionView::data(const ConnectionController& connection) {
    // A default QJsonValue is null, so empty strings appear as null instead of "".
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    const QDateTime connectedAt = connection.connectedAt();
    return {
        {"state", statusName(connection.status())},
        {"location", QJsonObject{{"id", connection.locationId()},
                                 {"name", connection.locationName()},
                                 {"country_code", orNull(connection.countryCode())}}},
        {"latency_ms", connection.latencyMs() < 0 ? QJsonValue() : QJsonValue(connection.latencyMs())},
        {"connected_at",
         connectedAt.isValid() ? QJsonValue(connectedAt.toString(Qt::ISODate)) : QJsonValue()},
        {"error", orNull(connection.errorMessage())},
        {"demo", connection.demo()},
    };
}

QString ConnectionView::statusText(const ConnectionController& connection, const AppStrings& strings) {
    // Prefers the controller's own text. Otherwise an error status reads couldNotConnect, then ":
    // ", then the error message. Every other status reads as not connected.
    if (!connection.statusText().isEmpty()) return connection.statusText();
    if (connection.status() == ConnectionStatus::error)
        return strings.couldNotConnect.toString() + QStringLiteral(": ") + connection.errorMessage();
    return strings.statusNotConnected.toString();
}

QString ConnectionView::text(const ConnectionController& connection, const AppStrings& strings) {
    QStringList lines{
        TextFormat::fill(strings.cliConnectionLine, u"{status}", statusText(connection, strings)),
        TextFormat::fill(strings.cliLocationLine, u"{location}", connection.locationName())};
    if (connection.demo()) lines << strings.demoEngineNotice.toString();
    return lines.join(QLatin1Char('\n'));
}
