#include "standin_script.h"

#include <QtGlobal>

namespace engine_standin {

namespace {

bool readInt(const char* name, int* target, QString* error) {
    if (!qEnvironmentVariableIsSet(name)) return true;
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    if (!ok || value < 0) {
        *error = QString::fromLatin1(name) + " must be a whole number of at least 0";
        return false;
    }
    *target = value;
    return true;
}

bool readOptionalInt(const char* name, std::optional<int>* target, QString* error) {
    if (!qEnvironmentVariableIsSet(name)) return true;
    int value = 0;
    if (!readInt(name, &value, error)) return false;
    *target = value;
    return true;
}

bool flag(const char* name) {
    return qEnvironmentVariable(name) == QLatin1String("1");
}

} // namespace

Script Script::fromEnvironment(QString* error) {
    Script script;
    const QString stream = qEnvironmentVariable("ENGINE_STANDIN_START_STREAM", "stderr");
    if (stream == QLatin1String("stderr"))
        script.startStream = Stream::stderrOnly;
    else if (stream == QLatin1String("stdout"))
        script.startStream = Stream::stdoutOnly;
    else if (stream == QLatin1String("both"))
        script.startStream = Stream::both;
    else
        *error = "ENGINE_STANDIN_START_STREAM must be stderr, stdout or both";

    const QString failure = qEnvironmentVariable("ENGINE_STANDIN_DELAY_FAILURE");
    if (failure == QLatin1String("503"))
        script.delayFailure = DelayFailure::status503;
    else if (failure == QLatin1String("504"))
        script.delayFailure = DelayFailure::status504;
    else if (failure == QLatin1String("stall"))
        script.delayFailure = DelayFailure::stall;
    else if (!failure.isEmpty())
        *error = "ENGINE_STANDIN_DELAY_FAILURE must be 503, 504 or stall";

    if (!error->isEmpty() || !readInt("ENGINE_STANDIN_START_DELAY_MS", &script.startDelayMs, error) ||
        !readOptionalInt("ENGINE_STANDIN_EXIT_BEFORE_START", &script.exitBeforeStart, error) ||
        !readOptionalInt("ENGINE_STANDIN_EXIT_AFTER_START", &script.exitAfterStart, error) ||
        !readInt("ENGINE_STANDIN_EXIT_AFTER_START_DELAY_MS", &script.exitAfterStartDelayMs, error) ||
        !readInt("ENGINE_STANDIN_STOP_EXIT_CODE", &script.stopExitCode, error) ||
        !readInt("ENGINE_STANDIN_DELAY_MS", &script.delayMs, error) ||
        !readInt("ENGINE_STANDIN_CONNECTION_LINES", &script.connectionLines, error))
        return script;

    script.neverStart = flag("ENGINE_STANDIN_NO_START");
    script.ignoreSigterm = flag("ENGINE_STANDIN_IGNORE_SIGTERM");
    script.refuseClashApi = flag("ENGINE_STANDIN_REFUSE_CLASH_API");
    script.spawnHelper = flag("ENGINE_STANDIN_SPAWN_HELPER");
    script.pidFile = qEnvironmentVariable("ENGINE_STANDIN_PID_FILE");
    return script;
}

} // namespace engine_standin
