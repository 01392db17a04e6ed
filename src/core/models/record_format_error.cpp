#include "core/models/record_format_error.h"

RecordFormatError::RecordFormatError(const QString& key)
    : std::runtime_error("Core record member has the wrong type: " + key.toStdString())
    , m_key(key) {}
