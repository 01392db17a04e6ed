#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

// The opened preferences file: a typed map held in memory, read synchronously and
// saved as JSON on the next turn of the event loop. Writes made in one turn are
// saved together; each save is atomic (a temporary file private to the user from
// the start, then a rename).
class PreferencesFile : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesFile)
public:
    // Reads `path`. A missing file starts empty. An unreadable or corrupt one starts
    // empty with a warning; it is copied aside to `path + ".corrupt"` and left in
    // place until the first write replaces it.
    static std::unique_ptr<PreferencesFile> open(const QString& path);
    ~PreferencesFile() override;

    QString path() const { return m_path; }
    QVariant value(const QString& key) const { return m_values.value(key); }
    bool contains(const QString& key) const { return m_values.contains(key); }

    // Change the copy in memory at once; the returned task completes once saved, and
    // fails with PreferencesWriteError when the save fails (the memory copy keeps the value).
    QCoro::Task<> set(const QString& key, const QVariant& value);
    QCoro::Task<> remove(const QString& key);

    // Saves now if anything is pending (also run by the destructor).
    void flush();

signals:
    // After each save: `error` says why the file could not be written, empty when it was.
    void saveFinished(const QString& error);

private:
    explicit PreferencesFile(QString path, QVariantMap values);
    QCoro::Task<> scheduleSave();

    QString m_path;
    QVariantMap m_values;
    QTimer m_saveTimer;
    bool m_dirty = false;
};
