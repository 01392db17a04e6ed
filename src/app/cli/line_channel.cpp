/*
 * Buffers bytes from a local socket and hands them out one line at a time. Both readyRead and
 * disconnected emit input, and next() loops: it takes a whole line from the buffer if there is
 * one, and otherwise waits for the next input.
 */
#include "app/cli/line_channel.h"

#include <QLocalSocket>
#include <QPointer>

#include <qcoro/qcorosignal.h>

LineChannel::LineChannel(QLocalSocket& socket, qsizetype maxLineBytes, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_maxLineBytes(maxLineBytes) {
    connect(&socket, &QLocalSocket::readyRead, this, &LineChannel::input);
    connect(&socket, &QLocalSocket::disconnected, this, &LineChannel::input);
}

std::optional<LineChannel::Received> LineChannel::takeLine() {
    m_buffer += m_socket.readAll();
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        // With no line feed yet, a buffer already past the cap can never become an acceptable
        // line.
        if (m_buffer.size() > m_maxLineBytes) return Received{Received::Kind::tooLong, {}};
        if (m_socket.state() != QLocalSocket::ConnectedState && m_socket.bytesAvailable() == 0)
            return Received{Received::Kind::closed, {}};
        return std::nullopt;
    }
    // end is the line's length without its line feed; e.g. with a cap of 4, "abcde\n" has end 5
    // and is refused.
    if (end > m_maxLineBytes) return Received{Received::Kind::tooLong, {}};
    Received line{Received::Kind::line, m_buffer.left(end)};
    m_buffer.remove(0, end + 1);
    return line;
}

QCoro::Task<LineChannel::Received> LineChannel::next() {
    QPointer self(this);
    while (true) {
        if (std::optional<Received> received = takeLine()) co_return std::move(*received);
        co_await qCoro(this, &LineChannel::input);
        // The channel may be deleted while suspended; the default Received then reports closed.
        if (!self) co_return Received{};
    }
}

void LineChannel::send(const QByteArray& bytes) {
    if (m_socket.state() != QLocalSocket::ConnectedState) return;
    m_socket.write(bytes);
    m_socket.flush();
}
