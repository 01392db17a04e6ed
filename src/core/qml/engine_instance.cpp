#include "core/qml/engine_instance.h"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>

namespace {

// Lives as a child of the engine, so the providers go with it.
class Providers : public QObject {
public:
    using QObject::QObject;
    QHash<QByteArray, EngineInstance::Provider> byType;
};

Providers& providersOf(QQmlEngine& engine) {
    auto* providers = engine.findChild<Providers*>(QString(), Qt::FindDirectChildrenOnly);
    return providers ? *providers : *new Providers(&engine);
}

} // namespace

void EngineInstance::attach(QQmlEngine& engine, const QMetaObject& type, Provider provider) {
    providersOf(engine).byType.insert(type.className(), std::move(provider));
}

void EngineInstance::attach(QQmlEngine& engine, QObject& instance) {
    QPointer<QObject> alive(&instance);
    attach(engine, *instance.metaObject(), [alive] { return alive.data(); });
}

QObject* EngineInstance::find(QQmlEngine* engine, const QMetaObject& type) {
    QObject* instance = nullptr;
    if (engine) {
        const Provider provider = providersOf(*engine).byType.value(type.className());
        instance = provider ? provider() : nullptr;
    }
    if (!instance) {
        qCritical("%s: no instance attached to this QML engine", type.className());
        return nullptr;
    }
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
