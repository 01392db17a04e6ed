#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class PinService;
struct AppStrings;

// A new PIN, typed twice: 4 to 6 digits, then the same again. A different second entry
// starts over; a PIN the store refuses is reported and the PIN in force stays.
// Answers once with finished(): true when the new PIN is in force.
class PinSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by whoever asks for a new PIN")
    Q_DISABLE_COPY_MOVE(PinSetupModel)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(int filled READ filled NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(bool mismatch READ mismatch NOTIFY changed)
    Q_PROPERTY(bool canProceed READ canProceed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int round READ round NOTIFY changed)
public:
    using Strings = std::function<const AppStrings&()>;

    PinSetupModel(PinService& pins, Strings strings, QObject* parent = nullptr);

    // A fresh start; `subtitle` shows in the first step only.
    void start(bool dismissible, QString subtitle);

    bool dismissible() const { return m_dismissible; }
    QString subtitle() const { return m_subtitle; }
    int filled() const { return int(m_entered.size()); }
    bool confirming() const { return m_confirming; }
    bool mismatch() const { return m_mismatch; }
    bool canProceed() const { return !m_busy && m_entered.size() >= 4; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool isFinished() const { return m_finished; }

    Q_INVOKABLE void digit(const QString& digit);
    Q_INVOKABLE void backspace();
    // "Continue" in the first step, "Enable" in the second.
    Q_INVOKABLE void proceed();
    // The close button: leaves without a PIN when dismissible.
    Q_INVOKABLE void dismiss();
    // The screen went away without an answer (its page was closed under it).
    Q_INVOKABLE void abandon();
    // The page of start() number `round` went away: abandon() unless a later start() owns
    // the model now.
    Q_INVOKABLE void pageGone(int round);
    int round() const { return m_round; }

signals:
    void changed();
    void finished(bool stored);

private:
    QCoro::Task<> store(QString pin);
    void finish(bool stored);

    PinService& m_pins;
    Strings m_strings;
    bool m_dismissible = true;
    QString m_subtitle;
    QString m_first;
    QString m_entered;
    bool m_confirming = false;
    bool m_mismatch = false;
    bool m_busy = false;
    bool m_finished = false;
    int m_round = 0;
    QString m_error;
    quint64 m_generation = 0;
};
