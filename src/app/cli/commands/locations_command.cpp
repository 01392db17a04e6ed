/*
 * Implements "locations". It waits for the session, gets rows from listLocations (built from the
 * locations value and the prober), and renders them as JSON objects and as a text table. Latency
 * is optional per row: null in JSON and a dash in the table.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "app/cli/commands/text_table.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/data/location_listing.h"
#include "services/data/locations_value.h"
#include "services/probing/location_prober.h"

#include <QJsonArray>

namespace {

// latency_source is named through probeSourceName even when latency_ms is null.
QJsonObject rowData(const LocationListingRow& row) {
    return {{"id", row.id},
            {"name", row.name},
            {"country", row.country},
            {"region", row.region},
            {"online", row.online},
            {"personal", row.personal},
            {"latency_ms", row.latencyMs ? QJsonValue(*row.latencyMs) : QJsonValue(QJsonValue::Null)},
            {"latency_source", probeSourceName(row.latencySource)}};
}

// A probe taken before connecting uses its own template, and any other source uses plain
// milliseconds. For example, 42 from either one fills {ms} with "42".
QString latencyText(const LocationListingRow& row, const AppStrings& strings) {
    if (!row.latencyMs) return QStringLiteral("—");
    const QString ms = QString::number(*row.latencyMs);
    return TextFormat::fill(row.latencySource == ProbeSource::beforeConnection
                                ? strings.cliLatencyBeforeConnection
                                : strings.cliMilliseconds,
                            u"{ms}", ms);
}

QString tableText(const QList<LocationListingRow>& rows, const AppStrings& strings) {
    // An empty listing gives the single no-locations line instead of a header-only table.
    if (rows.isEmpty()) return strings.cliNoLocations.toString();
    QList<QStringList> cells{{strings.cliColumnId.toString(), strings.cliColumnName.toString(),
                              strings.cliColumnCountry.toString(), strings.cliColumnStatus.toString(),
                              strings.speedLatency.toString()}};
    for (const LocationListingRow& row : rows) {
        cells.append({row.id, row.name, row.country,
                      (row.online ? strings.cliOnline : strings.cliOffline).toString(),
                      latencyText(row, strings)});
    }
    return TextTable::render(cells);
}

// The list the locations screen shows, with one probe sweep's connect times.
QCoro::Task<CommandResult> runLocations(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    QCoro::Task<QList<LocationListingRow>> listing =
        listLocations(context->get<LocationsValue>(), context->get<LocationProber>());
    // The rows are awaited before the context is checked, and nothing from them is used when it
    // has closed.
    const QList<LocationListingRow> rows = co_await std::move(listing);
    if (!context->open()) co_return CommandResult::failure(QString());
    QJsonArray list;
    for (const LocationListingRow& row : rows)
        list.append(rowData(row));
    co_return CommandResult::success({{"locations", list}}, tableText(rows, context->strings()));
}

} // namespace

CommandDef locationsCommand() {
    return {
        .words = {QStringLiteral("locations")},
        .summary = QStringLiteral("the locations you may connect to, with their connect times"),
        .run = runLocations,
    };
}
