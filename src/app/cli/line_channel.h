#pragma once

#include <QByteArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class QLocalSocket;

// Lines over a local socket, both ends of the control protocol: whole lines in,
// whole lines out, with a cap on the length of a line received.
class LineChannel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineChannel)
public:
    struct Received {
        enum class Kind { line, closed, tooLong };
        Kind kind = Kind::closed;
        QByteArray bytes; // the line, without its line feed
    };

    // Does not own `socket`; the channel must not outlive it.
    LineChannel(QLocalSocket& socket, qsizetype maxLineBytes, QObject* parent = nullptr);

    // The next line; `closed` once the peer has gone and no whole line is left,
    // `tooLong` when a line passes the cap (the rest of the stream can't be trusted).
    QCoro::Task<Received> next();
    // Writes `bytes` (one or more whole lines) and pushes them out at once.
    void send(const QByteArray& bytes);

signals:
    void input();

private:
    std::optional<Received> takeLine();

    QLocalSocket& m_socket;
    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
};
