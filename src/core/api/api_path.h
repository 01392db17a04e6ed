#pragma once

#include <QString>

// A request path and the form it is logged in. The log may be exported and sent to
// support, so ids (devices, grants) stay out of it: a path with an id is logged as its
// route, "/me/devices/{id}". A path without ids is logged as it is.
struct ApiPath {
    ApiPath(const char* fixed)
        : path(QString::fromLatin1(fixed))
        , route(path) {}
    ApiPath(const QString& fixed)
        : path(fixed)
        , route(fixed) {}

    // `route` with its "{id}" replaced by `id`, percent-encoded so that it stays one
    // path segment whatever it holds.
    static ApiPath withId(const QString& route, const QString& id);

    QString path;  // sent
    QString route; // logged
};
