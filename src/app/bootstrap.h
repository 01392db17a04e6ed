#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "core/storage/secret_backend.h"

#include <memory>

class PreferencesFile;

// Opens the local stores before any screen exists. Runs once per process; nothing
// here touches the network.
class Bootstrap {
public:
    struct Options {
        QString preferencesPath;                      // empty: the per-user config location
        std::unique_ptr<SecretBackend> secretBackend; // empty: the OS encrypted store
    };

    static QCoro::Task<> run(Options options = {});

    // The opened preferences (also bound to PrefsStore); null before run().
    static PreferencesFile* appPrefs();
    static QString defaultPreferencesPath();
};
