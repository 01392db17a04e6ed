#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error the tunnel adapter raises; its text form is the message.
class AdapterError : public std::exception {
public:
    explicit AdapterError(QString message);

    const QString& message() const { return m_message; }
    const QString& toString() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
