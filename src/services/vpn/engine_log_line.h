#pragma once

#include <QString>

#include <optional>

// One output line of the engine, as the diagnostic log sees it. At info level the
// engine writes a line per connection naming its destination; the log keeps 1000
// lines and goes to support, so only the start line and warnings or worse are kept.
class EngineLogLine {
public:
    enum class Level { trace, debug, info, warn, error, fatal, panic };

    static constexpr char kStartedMarker[] = "sing-box started";

    explicit EngineLogLine(const QString& raw);

    // The line without terminal colour codes.
    const QString& text() const { return m_text; }
    // The engine's level word, when the line has one.
    std::optional<Level> level() const { return m_level; }
    bool isStartLine() const;
    // The start line, warnings and worse, and lines without a level word (a crash
    // report or a configuration error the engine prints bare).
    bool belongsInLog() const;

private:
    QString m_text;
    std::optional<Level> m_level;
};
