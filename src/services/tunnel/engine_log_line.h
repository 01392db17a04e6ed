#pragma once

#include <QString>

#include <optional>

// One output line of the engine, as the diagnostic log sees it. At info level the
// engine writes a line per connection naming its destination; the log keeps 1000
// lines and goes to support, so only the start line and warnings or worse are kept,
// and even those name no destination: host names, addresses and their ports are
// replaced by "<host>" and "<ip>" (and link ids by "<id>"), while the words around
// them, which say what went wrong, stay.
class EngineLogLine {
public:
    enum class Level { trace, debug, info, warn, error, fatal, panic };

    static constexpr char kStartedMarker[] = "sing-box started";

    explicit EngineLogLine(const QString& raw);

    // The line as the log keeps it: without terminal colour codes, destinations redacted.
    const QString& text() const { return m_text; }
    // The engine's level word, when the line has one.
    std::optional<Level> level() const { return m_level; }
    bool isStartLine() const { return m_startLine; }
    // The start line, warnings and worse, and lines without a level word (a crash
    // report or a configuration error the engine prints bare).
    bool belongsInLog() const;

    // `message` with every host name, address (port included) and UUID replaced.
    static QString redact(const QString& message);

private:
    QString m_text;
    std::optional<Level> m_level;
    bool m_startLine = false;
};
