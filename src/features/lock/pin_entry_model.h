#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class PinService;
struct AppStrings;

// The PIN pad's state where a PIN is checked (the lock screen, the check before a change):
// the digits typed, the message under the dots, the check running, and the countdown
// while wrong PINs make the next try wait. Digits come from the on-screen keypad only.
//
// With a known number of digits the check runs by itself once they are all typed. Without
// one (a PIN of the earliest form) it runs silently after each digit from the fourth on,
// with messages at the sixth, and "Continue" checks what is typed.
class PinEntryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the controller of the screen that checks a PIN")
    Q_DISABLE_COPY_MOVE(PinEntryModel)
    Q_PROPERTY(int filled READ filled NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showContinue READ showContinue NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitChanged)
    Q_PROPERTY(QString waitText READ waitText NOTIFY waitChanged)
public:
    using Strings = std::function<const AppStrings&()>;

    PinEntryModel(PinService& pins, Strings strings, QObject* parent = nullptr);

    int filled() const { return int(m_entered.size()); }
    int total() const;
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool showContinue() const;
    bool canContinue() const { return showContinue() && !m_busy && !waiting() && m_entered.size() >= 4; }
    bool waiting() const;
    QString waitText() const;

    Q_INVOKABLE void digit(const QString& digit);
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void submit();
    // Empty and ready again (each time the screen is shown); a check still running is dropped.
    Q_INVOKABLE void reset();

    // "m:ss", the countdown's form.
    static QString clockText(std::chrono::milliseconds wait);

signals:
    void changed();
    void waitChanged();
    // The right PIN was entered; nothing is taken afterwards until reset().
    void accepted();

private:
    QCoro::Task<> check(bool withMessages);
    void followWait();

    PinService& m_pins;
    Strings m_strings;
    QString m_entered;
    QString m_error;
    bool m_busy = false;
    bool m_unlocked = false;
    // Raised by reset(): a check from before it is overtaken.
    quint64 m_generation = 0;
    QTimer m_countdown;
};
