#include "app/bootstrap.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"

#include <QStandardPaths>

#include <stdexcept>

namespace {
std::unique_ptr<PreferencesFile>& prefsHandle() {
    static std::unique_ptr<PreferencesFile> handle;
    return handle;
}
} // namespace

QString Bootstrap::defaultPreferencesPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/halcyrene/preferences.json");
}

PreferencesFile* Bootstrap::appPrefs() {
    return prefsHandle().get();
}

QCoro::Task<> Bootstrap::run(Options options) {
    if (prefsHandle()) throw std::logic_error("bootstrap already ran");

    AppLogger::init();
    // Qt's and QML's own warnings belong in an exported log too.
    AppLogger::captureQtMessages();

    const QString path =
        options.preferencesPath.isEmpty() ? defaultPreferencesPath() : options.preferencesPath;
    prefsHandle() = PreferencesFile::open(path);
    PrefsStore::bind(prefsHandle().get());

    // Binding reads nothing: the first secret is read by the session bootstrap.
    SecureStore::init(std::move(options.secretBackend));
    co_return;
}
