#pragma once

#include <QByteArray>
#include <QString>

namespace standin {

enum class PortId { Primary, Mirror, Admin };

// One injected fault: it applies to the next `remaining` matching requests on a port.
struct FaultRule {
    int id = 0;
    QString path;      // relative path to match exactly ("/auth/refresh"); empty matches every path
    QByteArray method; // empty matches every method
    int remaining = 1; // -1: until the rules are cleared
    int stallMs = 0;   // 0: answer at once; -1: hold until released or the client gives up
    int status = 0;    // 0: answer from the state; else this status without touching the state
    bool malformed = false;

    bool matches(const QByteArray& requestMethod, const QString& requestPath) const {
        return (path.isEmpty() || path == requestPath) && (method.isEmpty() || method == requestMethod);
    }
};

} // namespace standin
