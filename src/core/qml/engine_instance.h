#pragma once

#include <QObject>

class QQmlEngine;

// QML singletons whose one instance lives in the service graph: the app attaches
// the instance to its engine, and the type's create() fetches it from there.
namespace EngineInstance {

void attach(QQmlEngine& engine, QObject& instance);
// The instance attached for `type`, or nullptr (with a critical log line naming it).
// QML never owns it.
QObject* find(QQmlEngine* engine, const QMetaObject& type);

template <typename T> T* find(QQmlEngine* engine) {
    return qobject_cast<T*>(find(engine, T::staticMetaObject));
}

} // namespace EngineInstance
