#pragma once

#include "core/storage/storage_keys.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class PreferencesFile;

// Typed access to the preferences file: reads come from memory, writes complete
// once saved.
class PrefsStore {
public:
    // Binds the opened file (bootstrap); nullptr unbinds. The file is not owned.
    static void bind(PreferencesFile* file);
    static PreferencesFile* file();

    static std::optional<QString> getString(const QString& key);
    static QCoro::Task<> setString(const QString& key, std::optional<QString> value);
    static bool getBool(const QString& key, bool fallback = false);
    static QCoro::Task<> setBool(const QString& key, bool value);
    static std::optional<qint64> getInt(const QString& key);
    static QCoro::Task<> setInt(const QString& key, std::optional<qint64> value);
    static std::optional<double> getDouble(const QString& key);
    static QCoro::Task<> setDouble(const QString& key, double value);
    static QCoro::Task<> remove(const QString& key);

    // The same through the key register: the type and the fallback come with the key.
    static bool get(const PrefKey<bool>& key) { return getBool(key.key(), key.fallback); }
    static std::optional<qint64> get(const PrefKey<qint64>& key) { return getInt(key.key()); }
    static std::optional<double> get(const PrefKey<double>& key) { return getDouble(key.key()); }
    static std::optional<QString> get(const PrefKey<QString>& key) { return getString(key.key()); }
    static QCoro::Task<> set(const PrefKey<bool>& key, bool value) { return setBool(key.key(), value); }
    static QCoro::Task<> set(const PrefKey<qint64>& key, std::optional<qint64> value) {
        return setInt(key.key(), value);
    }
    static QCoro::Task<> set(const PrefKey<double>& key, double value) { return setDouble(key.key(), value); }
    static QCoro::Task<> set(const PrefKey<QString>& key, std::optional<QString> value) {
        return setString(key.key(), std::move(value));
    }
    template <typename T> static QCoro::Task<> remove(const PrefKey<T>& key) { return remove(key.key()); }

    // Removes every key the register marks as cleared at sign-out.
    static QCoro::Task<> clearAtSignOut();
};
