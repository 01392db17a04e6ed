#include "app/running_instance.h"

#include "app/halcyrene_app.h"
#include "core/logging/app_logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

QQuickWindow* windowOf(HalcyreneApp& app) {
    const auto roots = app.engine().rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

} // namespace

RunningInstance::RunningInstance(ServiceGraph& graph, bool headless)
    : m_graph(graph)
    , m_headless(headless) {}

// The window goes before the services it shows (the graph outlives this object).
RunningInstance::~RunningInstance() = default;

bool RunningInstance::windowShown() const {
    QQuickWindow* window = m_app ? windowOf(*m_app) : nullptr;
    return window && window->isVisible();
}

bool RunningInstance::showWindow() {
    if (m_app) {
        if (QQuickWindow* window = windowOf(*m_app)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
        return true;
    }
    auto app = std::make_unique<HalcyreneApp>(m_graph);
    // The start-up benchmark reads this marker: the wall clock at the first frame.
    if (qEnvironmentVariableIsSet("HALCYRENE_REPORT_FIRST_FRAME")) {
        QObject::connect(app.get(), &HalcyreneApp::firstFrameShown, [] {
            std::printf("first-frame-epoch-ms %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        });
    }
    if (!app->show()) {
        AppLogger::error(QStringLiteral("the main window failed to load"));
        return false;
    }
    m_app = std::move(app);
    return true;
}

void RunningInstance::stop() {
    // On the next turn, so the answer that asked for it goes out first.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
