#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace webstandin {

// How the body's end is marked. Auto: Content-Length when the size is known, chunked otherwise.
enum class Framing { Auto, Length, Chunked, Close };

// What the body consists of. Links: share-link lines padded to the exact size; Base64Links:
// the same lines as one Base64 block of the exact size.
enum class ContentKind { Random, Zeros, Literal, Links, Base64Links };

struct Redirect {
    QString to;   // absolute URL, or a path on the same origin
    int hops = 1; // redirect answers before `to`
    int status = 302;
};

// One answer: head, body and the pace of the body. The /__down behaviour is one of these
// too, with `size` -1 meaning "as many bytes as the query's `bytes` asks".
struct ResponsePlan {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // replace generated headers of the same name
    QByteArray contentType;                       // empty: chosen by the content
    ContentKind content = ContentKind::Random;
    QByteArray body;         // Literal; repeated when more bytes are sent than it holds
    QByteArray linkTemplate; // Links and Base64Links; empty: the built-in line
    qint64 size = -1;        // content bytes; -1: the query's `bytes` (or the literal body)
    qint64 extra = 0;        // sent beyond the size
    bool endless = false;
    qint64 rate = 0; // content bytes per second; 0: as fast as the socket takes them
    qint64 dripBytes = 0;
    int dripIntervalMs = 0;
    qint64 stallAfter = -1; // content bytes before the body stops; -1: never
    int stallMs = -1;       // how long it stops; -1: until the client gives up
    qint64 dropAfter = -1;  // content bytes before the connection is closed; -1: never
    Framing framing = Framing::Auto;
    bool gzip = false; // compress when the request's Accept-Encoding allows gzip
    int delayMs = 0;   // before the status line
    std::optional<Redirect> redirect;
};

// The /__up behaviour: how the request body is read and what is answered.
struct UploadPlan {
    int status = 200;
    qint64 readRate = 0;    // body bytes per second; 0: as fast as they come
    qint64 stallAfter = -1; // body bytes read before reading stops; -1: never
    int stallMs = -1;       // how long it stops; -1: until the client gives up
    bool early = false;     // answer before reading the body (the body is drained afterwards)
};

// A scripted answer at a path; `remaining` counts down uses, -1 for ever.
struct Route {
    int id = 0;
    QString path;
    QByteArray method; // empty: any method
    int remaining = -1;
    ResponsePlan plan;
};

} // namespace webstandin
