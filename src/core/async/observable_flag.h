#pragma once

#include <QObject>

// A boolean that others observe: `changed` follows every change of the value.
// Graph entries derive from it to get a type of their own.
class ObservableFlag : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ObservableFlag)
    Q_PROPERTY(bool value READ value NOTIFY changed)
public:
    explicit ObservableFlag(bool initial = false, QObject* parent = nullptr)
        : QObject(parent)
        , m_value(initial) {}

    bool value() const { return m_value; }
    // Notifies only when the value changes.
    void set(bool value) {
        if (value == m_value) return;
        m_value = value;
        emit changed();
    }

signals:
    void changed();

private:
    bool m_value;
};
