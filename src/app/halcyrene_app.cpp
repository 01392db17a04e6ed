#include "app/halcyrene_app.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/session/session_controller.h"

#include <QQuickWindow>

HalcyreneApp::HalcyreneApp(ServiceGraph& graph, QObject* parent)
    : QObject(parent)
    , m_graph(graph) {}

HalcyreneApp::~HalcyreneApp() = default;

bool HalcyreneApp::show() {
    // Every screen controller and QML-facing service, built when QML first uses it.
    for (const ServiceGraph::QmlEntry& entry : m_graph.qmlEntries())
        EngineInstance::attach(m_engine, *entry.type, entry.instance);
    m_graph.get<LanguageController>().followIn(m_engine);
    // Building the session schedules its start-up decision; the splash shows meanwhile.
    m_graph.get<SessionController>();
    m_engine.load(QUrl(QStringLiteral("qrc:/Halcyrene/Main.qml")));
    const auto roots = m_engine.rootObjects();
    if (roots.isEmpty()) return false;
    if (auto* window = qobject_cast<QQuickWindow*>(roots.first())) {
        connect(window, &QQuickWindow::frameSwapped, this, &HalcyreneApp::firstFrameShown,
                Qt::SingleShotConnection);
    }
    return true;
}
