#pragma once

#include <QString>

#include <optional>

namespace engine_standin {

// How the stand-in misbehaves, read from ENGINE_STANDIN_* environment variables so
// that the client under test starts it exactly as it would start the real engine.
struct Script {
    enum class Stream { stderrOnly, stdoutOnly, both };
    enum class DelayFailure { none, status503, status504, stall };

    Stream startStream = Stream::stderrOnly; // ENGINE_STANDIN_START_STREAM=stderr|stdout|both
    int startDelayMs = 0;                    // ENGINE_STANDIN_START_DELAY_MS
    bool neverStart = false;                 // ENGINE_STANDIN_NO_START=1
    std::optional<int> exitBeforeStart;      // ENGINE_STANDIN_EXIT_BEFORE_START=N
    std::optional<int> exitAfterStart;       // ENGINE_STANDIN_EXIT_AFTER_START=N
    int exitAfterStartDelayMs = 0;           // ENGINE_STANDIN_EXIT_AFTER_START_DELAY_MS
    int stopExitCode = 0;                    // ENGINE_STANDIN_STOP_EXIT_CODE: exit code on SIGTERM/SIGINT
    bool ignoreSigterm = false;              // ENGINE_STANDIN_IGNORE_SIGTERM=1
    DelayFailure delayFailure = DelayFailure::none; // ENGINE_STANDIN_DELAY_FAILURE=503|504|stall
    int delayMs = 42;                               // ENGINE_STANDIN_DELAY_MS: the delay reported
    bool refuseClashApi = false;                    // ENGINE_STANDIN_REFUSE_CLASH_API=1
    int connectionLines = 0;                        // ENGINE_STANDIN_CONNECTION_LINES=N after the start line
    bool spawnHelper = false; // ENGINE_STANDIN_SPAWN_HELPER=1: a child in the same group
    QString pidFile;          // ENGINE_STANDIN_PID_FILE: pids appended, one a line

    // Reads the environment; a value that can't be read is an error message.
    static Script fromEnvironment(QString* error);
};

} // namespace engine_standin
