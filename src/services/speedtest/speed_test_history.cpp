/*
 * Keeps the recent test records in memory and mirrors them to a JSON file. The constructor loads
 * the file once. add() prepends a record, trims to capacity, rewrites the whole file and then
 * emits changed. Load and save problems are logged, and the in-memory list stays as it is.
 */
#include "services/speedtest/speed_test_history.h"

#include "core/logging/app_logger.h"
#include "platform/private_directory.h"
#include "platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <stdexcept>

namespace {
// Written as "v"; load() does not check it.
constexpr int kVersion = 1;
}

SpeedTestHistory::SpeedTestHistory(QString path, int capacity, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_capacity(capacity) {
    load();
}

QString SpeedTestHistory::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/halcyrene/speed_test_history.json");
}

void SpeedTestHistory::add(const SpeedTestRecord& record) {
    m_records.prepend(record);
    // The oldest records fall off the end: with capacity 20, a 21st add drops the record that was
    // last.
    if (m_records.size() > m_capacity) m_records.resize(m_capacity);
    save();
    emit changed();
}

void SpeedTestHistory::load() {
    if (m_path.isEmpty()) return;
    QFile file(m_path);
    // No file yet means an empty history, without a warning.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warn(QStringLiteral("Speed test history unreadable: ") + file.errorString());
        return;
    }
    // Invalid JSON gives a null document whose object is empty, so it loads as no records.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonArray entries = document.object().value("tests").toArray();
    for (const QJsonValue& entry : entries) {
        // Entries past the capacity are ignored; unreadable entries are skipped and don't use up
        // capacity.
        if (m_records.size() >= m_capacity) break;
        if (const auto record = SpeedTestRecord::fromJson(entry.toObject())) m_records.append(*record);
    }
}

void SpeedTestHistory::save() const {
    if (m_path.isEmpty()) return;
    QJsonArray entries;
    for (const SpeedTestRecord& record : m_records)
        entries.append(record.toJson());
    const QJsonObject document{{"v", kVersion}, {"tests", entries}};
    try {
        const QFileInfo folder(QFileInfo(m_path).absolutePath());
        // The cache folder itself may not exist yet on a fresh account.
        QDir().mkpath(folder.absolutePath());
        // An empty path from ensurePrivateDirectory means no private folder; throwing sends it to
        // the same warning as a failed write.
        if (ensurePrivateDirectory(folder.absoluteFilePath()).isEmpty())
            throw std::runtime_error("no private folder for it");
        // A cache: a power loss may take the last entry.
        writePrivateFile(m_path, QJsonDocument(document).toJson(QJsonDocument::Compact),
                         PrivateFileDurability::untilReboot);
    } catch (const std::exception& error) {
        // The history stays in memory for this run.
        AppLogger::warn(QStringLiteral("Speed test history not written: ") + QString::fromUtf8(error.what()));
    }
}
