#include "services/tunnel/engine_log_line.h"

#include <QRegularExpression>

namespace {

QString withoutColour(const QString& raw) {
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    QString text = raw;
    text.remove(escape);
    return text;
}

// "+0000 2024-05-01 12:00:00 INFO message" with timestamps, "INFO[0000] message" without.
const QRegularExpression& levelPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[+-]\\d{4} \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)? "
                       ")?(TRACE|DEBUG|INFO|WARN|ERROR|FATAL|PANIC)\\b(?:\\[\\d+\\])?"));
    return pattern;
}

// Replaces each match of `pattern` that `accept` takes with `replacement`.
template <typename Accept>
QString replaceEach(const QString& text, const QRegularExpression& pattern, const QString& replacement,
                    Accept accept) {
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!accept(match.captured(0))) continue;
        result += QStringView(text).mid(last, match.capturedStart(0) - last);
        result += replacement;
        last = match.capturedEnd(0);
    }
    result += QStringView(text).mid(last);
    return result;
}

QString replaceAll(const QString& text, const QRegularExpression& pattern, const QString& replacement) {
    return replaceEach(text, pattern, replacement, [](const QString&) { return true; });
}

} // namespace

EngineLogLine::EngineLogLine(const QString& raw) {
    const QString plain = withoutColour(raw);
    m_startLine = plain.contains(QLatin1String(kStartedMarker));
    const QRegularExpressionMatch match = levelPattern().match(plain);
    if (match.hasMatch()) {
        static const QStringList words{"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "PANIC"};
        m_level = static_cast<Level>(words.indexOf(match.captured(1)));
    }
    // The time and level word stay as they are; only the message can name a destination.
    const qsizetype head = match.hasMatch() ? match.capturedEnd(0) : 0;
    m_text = plain.left(head) + redact(plain.mid(head));
}

bool EngineLogLine::belongsInLog() const {
    if (m_startLine || !m_level) return true;
    return *m_level >= Level::warn;
}

QString EngineLogLine::redact(const QString& message) {
    const QString host = QStringLiteral("<host>");
    const QString ip = QStringLiteral("<ip>");
    // scheme://authority: the authority goes, the scheme and path stay.
    static const QRegularExpression url(QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/\"'<>]+"));
    // Link ids (vless, vmess and tuic credentials) in the usual UUID form.
    static const QRegularExpression uuid(
        QStringLiteral("\\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\b"));
    static const QRegularExpression bracketed(
        QStringLiteral("\\[[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(?:%[\\w.-]+)?\\](?::\\d{1,5})?"));
    // Two colons at least; whether it is an address is decided below, so that a time
    // of day (12:00:00) stays.
    static const QRegularExpression bareIpv6(QStringLiteral(
        "(?<![\\w:.])(?:[0-9A-Fa-f]{0,4}:){2,7}(?:(?:\\d{1,3}\\.){3}\\d{1,3}|[0-9A-Fa-f]{1,4})?"
        "(?:%[\\w.-]+)?(?![\\w:])"));
    static const QRegularExpression ipv4(
        QStringLiteral("(?<![\\w.])(?:\\d{1,3}\\.){3}\\d{1,3}(?::\\d{1,5})?(?![\\w.]*\\w)"));
    // Dotted names ending in a letter-only label (or a punycode one); not a file
    // name inside a path, not a Go function ("main.main(").
    static const QRegularExpression name(QStringLiteral(
        "(?<![\\w./"
        "-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+(?:[A-Za-z]{2,63}|xn--[A-Za-z0-9-]+)"
        "(?::\\d{1,5})?(?![\\w(-])"));

    QString text = message;
    text.replace(url, QStringLiteral("\\1") + host);
    text = replaceAll(text, uuid, QStringLiteral("<id>"));
    text = replaceAll(text, bracketed, ip);
    text = replaceEach(text, bareIpv6, ip, [](const QString& candidate) {
        return candidate.contains(QLatin1String("::")) || candidate.count(QLatin1Char(':')) == 7;
    });
    text = replaceAll(text, ipv4, ip);
    text = replaceAll(text, name, host);
    return text;
}
