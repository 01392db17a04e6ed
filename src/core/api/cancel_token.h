#pragma once

#include <QObject>
#include <QString>

#include <memory>

// The shared flag behind a CancelToken; it signals the request to abort.
class CancelTokenState : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
    QString reason;
signals:
    void cancelRequested();
};

// Lets a screen abandon a request it no longer waits for. Copies share one flag.
class CancelToken {
public:
    CancelToken()
        : m_state(std::make_shared<CancelTokenState>()) {}

    void cancel(const QString& reason = QStringLiteral("cancelled")) {
        if (m_state->cancelled) return;
        m_state->cancelled = true;
        m_state->reason = reason;
        emit m_state->cancelRequested();
    }
    bool isCancelled() const { return m_state->cancelled; }
    QString reason() const { return m_state->reason; }
    CancelTokenState* state() const { return m_state.get(); }

private:
    std::shared_ptr<CancelTokenState> m_state;
};
