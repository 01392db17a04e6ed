/*
 * Stores the message and its UTF-8 bytes, which what() returns.
 */
#include "services/tunnel/adapter_error.h"

AdapterError::AdapterError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}
