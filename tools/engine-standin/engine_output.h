#pragma once

#include <QString>

namespace engine_standin {

// Log lines in the engine's own shape: a zone offset, date and time, then the level
// word in terminal colour, then the message ("+0000 2025-01-31 12:00:00 INFO ...").
class EngineOutput {
public:
    enum class Level { info, warn, error, fatal };
    enum class Stream { out, err };

    static void line(Level level, const QString& message, Stream stream = Stream::err);
};

} // namespace engine_standin
