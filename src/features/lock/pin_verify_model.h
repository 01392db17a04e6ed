#pragma once

#include "features/lock/pin_entry_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// The check of the current PIN before it may be changed or removed: the PIN pad, a close
// button and the same sign-out escape as the lock screen (its error message points there).
// Answers once with finished(): true for the right PIN.
class PinVerifyModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by whoever asks for the current PIN")
    Q_DISABLE_COPY_MOVE(PinVerifyModel)
    Q_PROPERTY(PinEntryModel* entry READ entry CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int round READ round NOTIFY busyChanged)
public:
    using Escape = std::function<QCoro::Task<>()>;

    PinVerifyModel(PinService& pins, PinEntryModel::Strings strings, Escape escape,
                   QObject* parent = nullptr);

    PinEntryModel* entry() { return &m_entry; }
    bool busy() const { return m_busy; }

    // A fresh check: nothing typed, no answer given yet.
    void start();

    Q_INVOKABLE void close();
    Q_INVOKABLE void logOut();
    Q_INVOKABLE void abandon();
    // The page of start() number `round` went away: abandon() unless a later start() owns
    // the model now.
    Q_INVOKABLE void pageGone(int round);
    int round() const { return m_round; }

signals:
    void busyChanged();
    void finished(bool right);

private:
    QCoro::Task<> escape();
    void finish(bool right);

    PinEntryModel m_entry;
    Escape m_escape;
    bool m_busy = false;
    bool m_finished = false;
    int m_round = 0;
};
