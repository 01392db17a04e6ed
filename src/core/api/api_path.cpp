#include "core/api/api_path.h"

#include <QUrl>

ApiPath ApiPath::withId(const QString& route, const QString& id) {
    ApiPath result(route);
    result.path.replace(QStringLiteral("{id}"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
    return result;
}
