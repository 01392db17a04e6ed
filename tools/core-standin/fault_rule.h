#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace standin {

enum class PortId { Primary, Mirror, Admin };

// One injected fault: it applies to the next `remaining` matching requests on a port.
struct FaultRule {
    int id = 0;
    // Relative path to match ("/auth/refresh"); a "{}" segment matches any one segment
    // ("/access/grants/{}/config"); empty matches every path.
    QString path;
    QByteArray method; // empty matches every method
    int remaining = 1; // -1: until the rules are cleared
    int stallMs = 0;   // 0: answer at once; -1: hold until released or the client gives up
    int status = 0;    // 0: answer from the state; else this status without touching the state
    QString code;      // with status: a JSON answer with this code instead of the default body
    bool malformed = false;

    bool matches(const QByteArray& requestMethod, const QString& requestPath) const {
        return pathMatches(requestPath) && (method.isEmpty() || method == requestMethod);
    }

private:
    bool pathMatches(const QString& requestPath) const {
        if (path.isEmpty() || path == requestPath) return true;
        if (!path.contains(QLatin1String("{}"))) return false;
        const QStringList wanted = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList given = requestPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (wanted.size() != given.size()) return false;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (wanted.at(i) != QLatin1String("{}") && wanted.at(i) != given.at(i)) return false;
        }
        return true;
    }
};

} // namespace standin
