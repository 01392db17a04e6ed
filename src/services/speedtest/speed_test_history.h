#pragma once

#include "services/speedtest/speed_test_record.h"

#include <QList>
#include <QObject>
#include <QString>

// The last finished tests, newest first, kept in a file of the user's cache folder so
// they outlive the run (a cache: losing it loses nothing that matters). The file is
// read once at construction; a file that can't be read starts an empty history. Each
// add() rewrites it whole, readable by this user alone. Location names say where the
// user connects, which is why the file is private.
class SpeedTestHistory : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedTestHistory)
public:
    static constexpr int kCapacity = 20;

    // An empty path keeps the history in memory only.
    explicit SpeedTestHistory(QString path, int capacity = kCapacity, QObject* parent = nullptr);

    const QList<SpeedTestRecord>& records() const { return m_records; }
    // Puts `record` first and drops the oldest beyond the capacity.
    void add(const SpeedTestRecord& record);
    QString path() const { return m_path; }

    // speed_test_history.json in the halcyrene folder of the user's cache folder.
    static QString defaultPath();

signals:
    void changed();

private:
    void load();
    void save() const;

    QString m_path;
    int m_capacity;
    QList<SpeedTestRecord> m_records;
};
