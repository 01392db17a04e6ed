/*
 * Turns speed test history records into display strings for a QML list. The constructor and every
 * change to the history or the language call rebuild. rebuild resets the model and reformats each
 * record with the current strings and locale. data then only reads the cached row for a role.
 */
#include "features/speedtest/speed_test_history_model.h"

#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "features/speedtest/speed_test_view.h"
#include "services/speedtest/speed_test_history.h"

#include <QLocale>

SpeedTestHistoryModel::SpeedTestHistoryModel(SpeedTestHistory& history, LanguageController& language,
                                             QObject* parent)
    : QAbstractListModel(parent)
    , m_history(history)
    , m_language(language) {
    // Either signal can change every formatted string, so both lead to a full rebuild.
    connect(&m_history, &SpeedTestHistory::changed, this, &SpeedTestHistoryModel::rebuild);
    connect(&m_language, &LanguageController::languageChanged, this, &SpeedTestHistoryModel::rebuild);
    rebuild();
}

int SpeedTestHistoryModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpeedTestHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case whenRole:
        return row.when;
    case locationRole:
        return row.location;
    case countryCodeRole:
        return row.countryCode;
    case latencyRole:
        return row.latency;
    case downloadRole:
        return row.download;
    case uploadRole:
        return row.upload;
    default:
        return {};
    }
}

QHash<int, QByteArray> SpeedTestHistoryModel::roleNames() const {
    return {{whenRole, "when"},       {locationRole, "location"}, {countryCodeRole, "countryCode"},
            {latencyRole, "latency"}, {downloadRole, "download"}, {uploadRole, "upload"}};
}

void SpeedTestHistoryModel::rebuild() {
    const AppStrings& strings = m_language.strings();
    // The locale comes from the app's language code, so month names match the rest of the app's
    // text.
    const QLocale locale(AppLanguages::code(m_language.language()));
    const int before = int(m_rows.size());
    // A full reset is used because any row's text may change; attached views reload every row.
    beginResetModel();
    m_rows.clear();
    for (const SpeedTestRecord& record : m_history.records()) {
        Row row;
        // Day, month name and time: short enough for the row, in the language's month names.
        row.when = locale.toString(record.at.toLocalTime(), QStringLiteral("d MMM, HH:mm"));
        // The "auto" location shows the translated fastest-location label with no country code.
        // Other locations show the stored name, or the id when the name is empty.
        row.location = record.locationId == u"auto"    ? strings.fastestLocation.toString()
                       : record.locationName.isEmpty() ? record.locationId
                                                       : record.locationName;
        row.countryCode = record.locationId == u"auto" ? QString() : record.countryCode;
        // A missing latency shows the same dash as a missing rate, without the ms unit.
        row.latency = record.latencyMs ? TextFormat::fill(strings.speedMsValue, u"{ms}",
                                                          QString::number(*record.latencyMs))
                                       : SpeedTestView::formatMbps(std::nullopt);
        row.download = TextFormat::fill(strings.speedMbpsValue, u"{mbps}",
                                        SpeedTestView::formatMbps(record.downloadMbps));
        row.upload =
            TextFormat::fill(strings.speedMbpsValue, u"{mbps}", SpeedTestView::formatMbps(record.uploadMbps));
        m_rows.append(row);
    }
    endResetModel();
    // A reset does not notify count, so it is emitted here, and only when the number of rows
    // differs.
    if (before != int(m_rows.size())) emit countChanged();
}
