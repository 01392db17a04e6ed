#include "services/vpn/engine_log_line.h"

#include <QRegularExpression>

namespace {

QString withoutColour(const QString& raw) {
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    QString text = raw;
    text.remove(escape);
    return text;
}

std::optional<EngineLogLine::Level> levelOf(const QString& text) {
    // "+0000 2024-05-01 12:00:00 INFO message" with timestamps, "INFO[0000] message" without.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[+-]\\d{4} \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)? "
                       ")?(TRACE|DEBUG|INFO|WARN|ERROR|FATAL|PANIC)\\b"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    static const QStringList words{"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "PANIC"};
    return static_cast<EngineLogLine::Level>(words.indexOf(match.captured(1)));
}

} // namespace

EngineLogLine::EngineLogLine(const QString& raw)
    : m_text(withoutColour(raw))
    , m_level(levelOf(m_text)) {}

bool EngineLogLine::isStartLine() const {
    return m_text.contains(QLatin1String(kStartedMarker));
}

bool EngineLogLine::belongsInLog() const {
    if (isStartLine() || !m_level) return true;
    return *m_level >= Level::warn;
}
