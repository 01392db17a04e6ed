#pragma once

#include "core/async/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

// An observable value as QML sees it: `loading`, `value` and `error`. Reading any
// property is an observation, so the first read starts the computation. `value`
// is the source's value converted for QML (undefined while there is none); `error`
// is the failure worded for the user, empty when there is none.
class AsyncValueQml : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(AsyncValueQml)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(QVariant value READ value NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    using ToVariant = std::function<QVariant()>;
    using Wording = std::function<QString(std::exception_ptr)>;

    // `toVariant` reads the source's current value, which exists when it is called.
    AsyncValueQml(AsyncValueBase& source, ToVariant toVariant, Wording wording, QObject* parent = nullptr);

    // A facade over a typed value; `convert` turns one value into its QML form.
    template <typename T>
    static std::unique_ptr<AsyncValueQml> of(AsyncValue<T>& source, QVariant (*convert)(const T&),
                                             Wording wording) {
        return std::make_unique<AsyncValueQml>(
            source, [&source, convert] { return convert(*source.value()); }, std::move(wording));
    }

    bool loading();
    bool hasValue();
    QVariant value();
    bool hasError();
    QString error();

    // The screen's refresh: a fresh answer now.
    Q_INVOKABLE void refresh();
    // The words of the error changed (another language): tells the bindings.
    void reword() { emit changed(); }

signals:
    void changed();

private:
    AsyncValueBase& observed();

    QPointer<AsyncValueBase> m_source;
    ToVariant m_toVariant;
    Wording m_wording;
};
