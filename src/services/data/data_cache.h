#pragma once

#include "core/storage/storage_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

// The saved Core answers: one preference per cache key, holding JSON text written
// with the records' own writers. A saved answer that does not read back (not JSON,
// the wrong shape, a record reader that refuses it) counts as absent; the next
// successful fetch overwrites it.
class DataCache {
public:
    // The saved record; none when absent, empty or unreadable.
    template <typename T>
    static std::optional<T> readOne(const PrefKey<QString>& key, T (*read)(const QJsonObject&)) {
        const std::optional<QJsonObject> object = readObject(key);
        if (!object) return std::nullopt;
        try {
            return read(*object);
        } catch (...) {
            return std::nullopt;
        }
    }

    // The saved list, entries that are not objects skipped; empty when absent,
    // unreadable, or when any entry fails to read.
    template <typename T>
    static QList<T> readList(const PrefKey<QString>& key, T (*read)(const QJsonObject&)) {
        QList<T> list;
        try {
            for (const QJsonValue& entry : readArray(key)) {
                if (entry.isObject()) list.append(read(entry.toObject()));
            }
        } catch (...) {
            return {};
        }
        return list;
    }

    template <typename T> static QCoro::Task<> writeOne(const PrefKey<QString>& key, const T& record) {
        return write(key, QJsonDocument(record.toJson()));
    }
    template <typename T>
    static QCoro::Task<> writeList(const PrefKey<QString>& key, const QList<T>& records) {
        QJsonArray array;
        for (const T& record : records)
            array.append(record.toJson());
        return write(key, QJsonDocument(array));
    }

private:
    static std::optional<QJsonObject> readObject(const PrefKey<QString>& key);
    static QJsonArray readArray(const PrefKey<QString>& key);
    static QCoro::Task<> write(const PrefKey<QString>& key, const QJsonDocument& document);
};
