#include "core/storage/preferences_file.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences_write_error.h"
#include "platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorosignal.h>

std::unique_ptr<PreferencesFile> PreferencesFile::open(const QString& path) {
    QVariantMap values;
    QFile file(path);
    if (file.exists()) {
        QJsonParseError parseError{};
        QJsonDocument document;
        bool readable = file.open(QIODevice::ReadOnly);
        if (readable) document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (!readable || parseError.error != QJsonParseError::NoError || !document.isObject()) {
            AppLogger::warn(QStringLiteral("Preferences file unreadable, starting empty: ") + path);
            // Keep the damaged copy for support; the original stays until the first write.
            QFile::remove(path + QStringLiteral(".corrupt"));
            QFile::copy(path, path + QStringLiteral(".corrupt"));
        } else {
            values = document.object().toVariantMap();
        }
    }
    return std::unique_ptr<PreferencesFile>(new PreferencesFile(path, std::move(values)));
}

PreferencesFile::PreferencesFile(QString path, QVariantMap values)
    : m_path(std::move(path))
    , m_values(std::move(values)) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &PreferencesFile::flush);
}

PreferencesFile::~PreferencesFile() {
    flush();
}

QCoro::Task<> PreferencesFile::set(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    return scheduleSave();
}

QCoro::Task<> PreferencesFile::remove(const QString& key) {
    m_values.remove(key);
    return scheduleSave();
}

QCoro::Task<> PreferencesFile::scheduleSave() {
    m_dirty = true;
    if (!m_saveTimer.isActive()) m_saveTimer.start();
    const QString error = co_await qCoro(this, &PreferencesFile::saveFinished);
    if (!error.isEmpty()) throw PreferencesWriteError(error.toStdString());
}

void PreferencesFile::flush() {
    if (!m_dirty) return;
    m_dirty = false;
    m_saveTimer.stop();

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray bytes =
        QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Indented);
    QString error;
    try {
        writePrivateFile(m_path, bytes);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        AppLogger::warn(QStringLiteral("Preferences write failed: ") + error);
    }
    emit saveFinished(error);
}
