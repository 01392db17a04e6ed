#include "app/halcyrene_app.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"

#include <QQuickWindow>

HalcyreneApp::HalcyreneApp(ServiceGraph& graph, QObject* parent)
    : QObject(parent)
    , m_graph(graph)
{
}

bool HalcyreneApp::show()
{
    // Screens bind to the catalogue and the language through the controller.
    m_graph.get<LanguageController>().attach(m_engine);
    m_engine.load(QUrl(QStringLiteral("qrc:/Halcyrene/Main.qml")));
    const auto roots = m_engine.rootObjects();
    if (roots.isEmpty())
        return false;
    if (auto* window = qobject_cast<QQuickWindow*>(roots.first())) {
        connect(window, &QQuickWindow::frameSwapped, this, &HalcyreneApp::firstFrameShown,
                Qt::SingleShotConnection);
    }
    return true;
}
