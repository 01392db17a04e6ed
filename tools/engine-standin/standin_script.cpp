#include "standin_script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <limits>

namespace engine_standin {

namespace {

// An unset variable leaves target at its default and counts as success. A set one must parse as an
// int of at least 0, so "-3", "1.5" and an empty value all fail, and target keeps its old value.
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

// Only a set variable gives the optional a value, so an unset one stays empty rather than becoming
// 0.
bool readOptionalInt(const char* name, std::optional<int>* target, QString* error) {
    if (!qEnvironmentVariableIsSet(name)) return true;
    int value = 0;
    if (!readInt(name, &value, error)) return false;
    *target = value;
    return true;
}

// Only the exact text "1" turns a flag on; "true", "yes" and an unset variable all read as off.
bool flag(const char* name) {
    return qEnvironmentVariable(name) == QLatin1String("1");
}

// Carries a checking message out of the nested helpers; applyControl turns it into its error text.
struct ControlError {
    QString message;
};

[[noreturn]] void wrong(const QString& key, const QString& expected) {
    throw ControlError{key + " must be " + expected};
}

int wholeNumber(const QJsonValue& value, const QString& key, int max = std::numeric_limits<int>::max()) {
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > max || number != double(qint64(number)))
        wrong(key, "a whole number from 0 to " + QString::number(max));
    return int(number);
}

// "ok" gives the default Answer (no hang, status 0) and "hang" sets hang. A number must be a whole
// status from 400 to 599: 503 gives status 503, while 200 passes wholeNumber but falls through to
// the throw.
Script::Answer answer(const QJsonValue& value, const QString& key) {
    if (value.toString() == QLatin1String("ok")) return {};
    if (value.toString() == QLatin1String("hang")) return {true, 0};
    if (value.isDouble()) {
        const int status = wholeNumber(value, key, 599);
        if (status >= 400) return {false, status};
    }
    wrong(key, R"("ok", "hang" or a status from 400 to 599)");
}

Script::Stream stream(const QJsonValue& value, const QString& key) {
    const QString text = value.toString();
    if (text == QLatin1String("stderr")) return Script::Stream::stderrOnly;
    if (text == QLatin1String("stdout")) return Script::Stream::stdoutOnly;
    if (text == QLatin1String("both")) return Script::Stream::both;
    wrong(key, R"("stderr", "stdout" or "both")");
}

// Returns true for the yes word and false for the no word. For example, start_line "print" yields
// true, so neverStart becomes false; any other value throws, naming both words.
bool choice(const QJsonValue& value, const QString& key, const char* yes, const char* no) {
    if (value.toString() == QLatin1String(yes)) return true;
    if (value.toString() == QLatin1String(no)) return false;
    wrong(key, QStringLiteral("\"%1\" or \"%2\"").arg(QLatin1String(yes), QLatin1String(no)));
}

// where prefixes each key in messages, as in "per_launch[2].delay_ms must be ...". per_launch is
// passed over only at the top level, where where is empty, so a nested per_launch is an unknown
// key.
void apply(const QJsonObject& object, const QString& where, Script* script) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& name = it.key();
        const QString key = where + name;
        const QJsonValue value = it.value();
        // start_line and clash_api map their words onto booleans of opposite sense: "print" clears
        // neverStart, and "refuse" sets clashApiClosed. A null die_after_ms clears any earlier
        // deadline.
        if (name == QLatin1String("start_line"))
            script->neverStart = !choice(value, key, "print", "never");
        else if (name == QLatin1String("start_delay_ms"))
            script->startDelayMs = wholeNumber(value, key);
        else if (name == QLatin1String("start_stream"))
            script->startStream = stream(value, key);
        else if (name == QLatin1String("delay_ms"))
            script->delayMs = wholeNumber(value, key);
        else if (name == QLatin1String("delay_answer"))
            script->delayAnswer = answer(value, key);
        else if (name == QLatin1String("configs_answer"))
            script->configsAnswer = answer(value, key);
        else if (name == QLatin1String("connections_answer"))
            script->connectionsAnswer = answer(value, key);
        else if (name == QLatin1String("clash_api"))
            script->clashApiClosed = choice(value, key, "refuse", "up");
        else if (name == QLatin1String("die_after_ms"))
            script->dieAfterMs = value.isNull() ? std::nullopt : std::optional<int>(wholeNumber(value, key));
        else if (name == QLatin1String("die_exit_code"))
            script->dieExitCode = wholeNumber(value, key, 255);
        else if (name == QLatin1String("stop_exit_code"))
            script->stopExitCode = wholeNumber(value, key, 255);
        else if (name != QLatin1String("per_launch") || !where.isEmpty())
            throw ControlError{"unknown key " + key};
    }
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
    // Only 503, 504 and stall are accepted; an unset or empty variable leaves delayAnswer
    // answering as the engine would.
    if (failure == QLatin1String("503"))
        script.delayAnswer.status = 503;
    else if (failure == QLatin1String("504"))
        script.delayAnswer.status = 504;
    else if (failure == QLatin1String("stall"))
        script.delayAnswer.hang = true;
    else if (!failure.isEmpty())
        *error = "ENGINE_STANDIN_DELAY_FAILURE must be 503, 504 or stall";

    // Reading stops at the first failure, including an error left by the two checks above. The
    // script returned then lacks the flags and pid file read below, so callers must check error
    // before using it.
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

bool Script::applyControl(const QByteArray& json, int launch, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse failure reports Qt's parse message; valid JSON that is not an object, such as an
    // array, reports "expected a JSON object".
    if (!document.isObject()) {
        *error = "script.json: " + (parseError.error != QJsonParseError::NoError
                                        ? parseError.errorString()
                                        : QStringLiteral("expected a JSON object"));
        return false;
    }
    const QJsonObject object = document.object();
    // Every change lands on this copy and reaches *this only at the end, so a failed document
    // leaves the current script as it was.
    Script changed = *this;
    try {
        // Top-level keys go first, so the matching per_launch entry overrides them.
        apply(object, QString(), &changed);
        const QJsonValue perLaunch = object.value(QLatin1String("per_launch"));
        if (!perLaunch.isUndefined() && !perLaunch.isArray())
            wrong(QStringLiteral("per_launch"), "a list of objects");
        // An absent per_launch becomes an empty array and applies nothing.
        const QJsonArray launches = perLaunch.toArray();
        for (qsizetype i = 0; i < launches.size(); ++i) {
            const QString where = "per_launch[" + QString::number(i) + "].";
            if (!launches[i].isObject()) wrong(where.chopped(1), "an object");
            // Every entry is checked, so a mistake shows at the first launch.
            Script ignored = changed;
            // For launch 2, entry 1 is applied to changed, while entries 0 and 2 go to throwaway
            // copies; per_launch[i] belongs to launch i + 1.
            apply(launches[i].toObject(), where, i + 1 == launch ? &changed : &ignored);
        }
    } catch (const ControlError& problem) {
        *error = "script.json: " + problem.message;
        return false;
    }
    *this = changed;
    return true;
}

} // namespace engine_standin
