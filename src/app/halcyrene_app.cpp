#include "app/halcyrene_app.h"

#include "core/container/service_graph.h"
#include "core/i18n/language_controller.h"
#include "core/network/offline_flag.h"
#include "core/qml/engine_instance.h"
#include "features/auth/login_controller.h"
#include "services/core_api/core_gateway.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QQuickWindow>

HalcyreneApp::HalcyreneApp(ServiceGraph& graph, QObject* parent)
    : QObject(parent)
    , m_graph(graph) {}

HalcyreneApp::~HalcyreneApp() = default;

bool HalcyreneApp::show() {
    // Screens bind to the catalogue and the language through the controller.
    LanguageController& language = m_graph.get<LanguageController>();
    language.attach(m_engine);
    // Built from the start: failures are told apart as "no internet" by its last value.
    m_graph.get<OfflineFlag>();
    // Building the session schedules its start-up decision; the splash shows meanwhile.
    SessionController& session = m_graph.get<SessionController>();
    EngineInstance::attach(m_engine, session);
    m_login = std::make_unique<LoginController>(m_graph.get<CoreGateway>(), session,
                                                m_graph.get<ForcedLogoutReason>(), language);
    EngineInstance::attach(m_engine, *m_login);
    m_engine.load(QUrl(QStringLiteral("qrc:/Halcyrene/Main.qml")));
    const auto roots = m_engine.rootObjects();
    if (roots.isEmpty()) return false;
    if (auto* window = qobject_cast<QQuickWindow*>(roots.first())) {
        connect(window, &QQuickWindow::frameSwapped, this, &HalcyreneApp::firstFrameShown,
                Qt::SingleShotConnection);
    }
    return true;
}
