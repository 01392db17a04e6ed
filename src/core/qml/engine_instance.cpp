#include "core/qml/engine_instance.h"

#include <QQmlEngine>

namespace {

QByteArray propertyName(const QMetaObject& type) {
    return QByteArrayLiteral("hc_instance_") + type.className();
}

} // namespace

void EngineInstance::attach(QQmlEngine& engine, QObject& instance) {
    const QByteArray name = propertyName(*instance.metaObject());
    engine.setProperty(name, QVariant::fromValue(&instance));
    QObject::connect(&instance, &QObject::destroyed, &engine,
                     [&engine, name] { engine.setProperty(name, QVariant()); });
}

QObject* EngineInstance::find(QQmlEngine* engine, const QMetaObject& type) {
    QObject* instance = engine ? engine->property(propertyName(type)).value<QObject*>() : nullptr;
    if (!instance) {
        qCritical("%s: no instance attached to this QML engine", type.className());
        return nullptr;
    }
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
