#pragma once

// A loopback HTTP server that answers each "METHOD /path" with a scripted status
// and body, for tests that need answers the Core stand-in would never give.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class ScriptedHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body = "{}";
    };

    explicit ScriptedHttpServer(QString basePath = QStringLiteral("/core/v1"))
        : m_basePath(std::move(basePath)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl baseUrl() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(m_basePath));
    }

    // route: "GET /me/devices"; unscripted routes answer 404.
    void answer(const QString& route, int status, const QByteArray& body = "{}") {
        m_answers[route] = {status, body};
    }
    void clear() {
        m_answers.clear();
        requests.clear();
        bodies.clear();
    }

    QStringList requests;     // "GET /plans", in arrival order
    QList<QByteArray> bodies; // the request bodies, in the same order

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            qsizetype length = 0;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer->size() < headerEnd + 4 + length) return;
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
            if (path.startsWith(m_basePath)) path = path.mid(m_basePath.size());
            const QString route = QString::fromLatin1(requestLine.value(0)) + QLatin1Char(' ') + path;
            requests << route;
            bodies << buffer->mid(headerEnd + 4, length);
            const Answer reply = m_answers.value(route, Answer{404, "{\"code\":\"not_found\"}"});
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                          " Scripted\r\n"
                          "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
            socket->disconnectFromHost();
        });
    }

    QString m_basePath;
    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
};
