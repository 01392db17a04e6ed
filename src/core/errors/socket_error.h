#pragma once

#include <QAbstractSocket>

#include <stdexcept>

// An operating-system socket failure outside the HTTP client (refused, unreachable,
// name not resolved and the like).
class SocketError : public std::runtime_error {
public:
    explicit SocketError(QAbstractSocket::SocketError code, const std::string& detail = "socket error")
        : std::runtime_error(detail)
        , m_code(code) {}

    QAbstractSocket::SocketError code() const noexcept { return m_code; }

private:
    QAbstractSocket::SocketError m_code;
};
