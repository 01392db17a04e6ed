#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace engine_standin {

// How the stand-in misbehaves. ENGINE_STANDIN_* environment variables give the defaults, so
// that the client under test starts it exactly as it would start the real engine; the
// control folder's script.json (see README.md) overrides them and may change at run time.
struct Script {
    enum class Stream { stderrOnly, stdoutOnly, both };

    // How one Clash API call answers: as the engine would, never, or with an error status.
    struct Answer {
        bool hang = false;
        int status = 0; // 0: as the engine would
        bool operator==(const Answer&) const = default;
    };

    Stream startStream = Stream::stderrOnly; // ENGINE_STANDIN_START_STREAM=stderr|stdout|both
    int startDelayMs = 0;                    // ENGINE_STANDIN_START_DELAY_MS
    bool neverStart = false;                 // ENGINE_STANDIN_NO_START=1
    std::optional<int> exitBeforeStart;      // ENGINE_STANDIN_EXIT_BEFORE_START=N
    std::optional<int> exitAfterStart;       // ENGINE_STANDIN_EXIT_AFTER_START=N
    int exitAfterStartDelayMs = 0;           // ENGINE_STANDIN_EXIT_AFTER_START_DELAY_MS
    int stopExitCode = 0;                    // ENGINE_STANDIN_STOP_EXIT_CODE: exit code on SIGTERM/SIGINT
    bool ignoreSigterm = false;              // ENGINE_STANDIN_IGNORE_SIGTERM=1
    Answer delayAnswer;                      // ENGINE_STANDIN_DELAY_FAILURE=503|504|stall
    Answer configsAnswer;                    // PUT /configs
    Answer connectionsAnswer;                // DELETE /connections
    int delayMs = 42;                        // ENGINE_STANDIN_DELAY_MS: the delay reported
    bool refuseClashApi = false;             // ENGINE_STANDIN_REFUSE_CLASH_API=1: the bind fails, it ends
    bool clashApiClosed = false;             // not listening while the process lives
    std::optional<int> dieAfterMs;           // ends with dieExitCode this long after the script is seen
    int dieExitCode = 1;
    int connectionLines = 0;  // ENGINE_STANDIN_CONNECTION_LINES=N after the start line
    bool spawnHelper = false; // ENGINE_STANDIN_SPAWN_HELPER=1: a child in the same group
    QString pidFile;          // ENGINE_STANDIN_PID_FILE: pids appended, one a line

    // Reads the environment; a value that can't be read is an error message.
    static Script fromEnvironment(QString* error);

    // Applies the text of script.json for the given launch number (from 1): its top-level
    // keys, then its "per_launch" entry for that launch. Unknown keys and values that can't
    // be read are an error message, and nothing is applied then.
    bool applyControl(const QByteArray& json, int launch, QString* error);
};

} // namespace engine_standin
