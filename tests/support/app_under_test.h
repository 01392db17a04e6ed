#pragma once

// The real client with its window, on a private folder, a file of preferences and an
// in-memory keyring, collecting every Qt and QML warning. `adjust` may redefine
// services in the graph before the app takes it.

#include "app/halcyrene_app.h"
#include "app/service_registry.h"
#include "core/container/service_graph.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "fake_secret_backend.h"
#include "window_driver.h"

#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class AppUnderTest {
public:
    QTemporaryDir dir;
    std::unique_ptr<PreferencesFile> prefs;
    FakeSecretBackend::Shared secrets;
    std::unique_ptr<window_driver::WarningCollector> warnings;
    std::unique_ptr<ServiceGraph> graph;
    std::unique_ptr<HalcyreneApp> app;
    QQuickWindow* window = nullptr;

    ~AppUnderTest() { stop(); }

    // False when the window did not come up.
    bool start(const std::function<void(ServiceGraph&)>& adjust = {}) {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        // HC_TEST_LOG=1 shows the app's log when a step fails for no visible reason.
        AppLogger::setConsoleSink([](const QString& line) {
            if (qEnvironmentVariableIsSet("HC_TEST_LOG")) fprintf(stderr, "%s\n", qPrintable(line));
        });
        warnings = std::make_unique<window_driver::WarningCollector>();
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
        SecureStore::init(std::make_unique<FakeSecretBackend>(&secrets));
        graph = std::make_unique<ServiceGraph>();
        registerServices(*graph);
        if (adjust) adjust(*graph);
        app = std::make_unique<HalcyreneApp>(*graph);
        if (!app->show()) return false;
        window = qobject_cast<QQuickWindow*>(app->engine().rootObjects().value(0));
        return window != nullptr;
    }

    void stop() {
        app.reset();
        graph.reset();
        PrefsStore::bind(nullptr);
        warnings.reset();
        window = nullptr;
    }
};
