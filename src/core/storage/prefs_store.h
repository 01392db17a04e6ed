#pragma once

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
};
