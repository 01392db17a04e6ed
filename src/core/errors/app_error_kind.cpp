#include "core/errors/app_error_kind.h"

#include <QMetaEnum>

QString toString(AppErrorKind kind) {
    const auto meta = QMetaEnum::fromType<AppErrorKind>();
    return QStringLiteral("AppErrorKind.") + QLatin1String(meta.valueToKey(static_cast<int>(kind)));
}
