#include "app/halcyrene_app.h"

#include "app/router.h"
#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "core/theme/app_fonts.h"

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
    AppFonts::install();
    // The router builds the session, which schedules its start-up decision; the splash
    // shows meanwhile.
    m_graph.get<Router>();
    m_engine.load(QUrl(QStringLiteral("qrc:/Halcyrene/Main.qml")));
    const auto roots = m_engine.rootObjects();
    if (roots.isEmpty()) return false;
    if (auto* window = qobject_cast<QQuickWindow*>(roots.first())) {
        connect(window, &QQuickWindow::frameSwapped, this, &HalcyreneApp::firstFrameShown,
                Qt::SingleShotConnection);
    }
    return true;
}
