#pragma once

#include <QObject>

#include <functional>

class QQmlEngine;

// QML singletons whose one instance lives in the service graph. The app attaches a
// provider per type to its engine; the type's create() asks for the instance, so a
// screen's controller is only built when QML first uses it. QML never owns it.
namespace EngineInstance {

using Provider = std::function<QObject*()>;

void attach(QQmlEngine& engine, const QMetaObject& type, Provider provider);
// An instance that already exists (tests, and objects outside the graph).
void attach(QQmlEngine& engine, QObject& instance);
// The instance for `type`, or nullptr (with a critical log line naming it).
QObject* find(QQmlEngine* engine, const QMetaObject& type);

template <typename T> T* find(QQmlEngine* engine) {
    return qobject_cast<T*>(find(engine, T::staticMetaObject));
}

} // namespace EngineInstance
