#include "core/storage/prefs_store.h"

#include "core/storage/preferences_file.h"

#include <QStringList>
#include <QVariant>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

PreferencesFile*& bound() {
    static PreferencesFile* file = nullptr;
    return file;
}

PreferencesFile& prefs() {
    if (!bound()) throw std::logic_error("PrefsStore used before bootstrap opened the preferences");
    return *bound();
}

} // namespace

void PrefsStore::bind(PreferencesFile* file) {
    bound() = file;
}

PreferencesFile* PrefsStore::file() {
    return bound();
}

std::optional<QString> PrefsStore::getString(const QString& key) {
    const QVariant value = prefs().value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

QCoro::Task<> PrefsStore::setString(const QString& key, std::optional<QString> value) {
    return value ? prefs().set(key, *value) : prefs().remove(key);
}

bool PrefsStore::getBool(const QString& key, bool fallback) {
    const QVariant value = prefs().value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

QCoro::Task<> PrefsStore::setBool(const QString& key, bool value) {
    return prefs().set(key, value);
}

std::optional<qint64> PrefsStore::getInt(const QString& key) {
    // JSON keeps one number type; an integral number reads back as an integer.
    const QVariant value = prefs().value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool ||
        std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QCoro::Task<> PrefsStore::setInt(const QString& key, std::optional<qint64> value) {
    return value ? prefs().set(key, *value) : prefs().remove(key);
}

std::optional<double> PrefsStore::getDouble(const QString& key) {
    const QVariant value = prefs().value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool) return std::nullopt;
    return number;
}

QCoro::Task<> PrefsStore::setDouble(const QString& key, double value) {
    return prefs().set(key, value);
}

QCoro::Task<> PrefsStore::remove(const QString& key) {
    return prefs().remove(key);
}

QCoro::Task<> PrefsStore::clearAtSignOut() {
    QStringList keys;
    std::apply(
        [&keys](const auto&... key) {
            ((key.atSignOut == AtSignOut::clear ? keys.append(key.key()) : void()), ...);
        },
        PrefKeys::all);
    // Started together, the removals share one save.
    std::vector<QCoro::Task<>> removals;
    for (const QString& key : keys)
        removals.push_back(remove(key));
    for (auto& removal : removals)
        co_await removal;
}
