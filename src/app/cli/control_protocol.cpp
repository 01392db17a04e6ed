/*
 * Encodes and decodes the control protocol's newline-terminated JSON lines: requests from client
 * to instance, and progress and answer replies back. Every line carries the protocol version "v".
 * decodeRequest turns bad input into a Malformed message, while decodeReply returns nothing for
 * lines it cannot use so the client can skip them. Answers put the result's text under "text" on
 * success and under "error" on failure.
 */
#include "app/cli/control_protocol.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

QByteArray line(const QJsonObject& object) {
    // Compact JSON escapes newlines inside strings, so the trailing newline alone frames the line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> objectOf(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Parse errors and non-object documents such as arrays both give no value.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

QByteArray ControlProtocol::encodeRequest(const Request& request) {
    return line({{"v", kVersion}, {"command", request.command}, {"args", request.args}});
}

std::variant<ControlProtocol::Request, ControlProtocol::Malformed>
ControlProtocol::decodeRequest(const QByteArray& text) {
    const std::optional<QJsonObject> object = objectOf(text);
    if (!object) return Malformed{QStringLiteral("malformed request: not a JSON object")};
    const QJsonValue version = object->value(QLatin1String("v"));
    if (!version.isDouble()) return Malformed{QStringLiteral("malformed request: no protocol version \"v\"")};
    // The version is compared as a number, so 1.0 and 1 count alike.
    if (version.toDouble() != kVersion)
        return Malformed{QStringLiteral("unsupported protocol version ") +
                         QString::number(version.toDouble()) + QStringLiteral(" (this instance speaks 1)")};
    const QJsonValue command = object->value(QLatin1String("command"));
    if (!command.isString() || command.toString().isEmpty())
        return Malformed{QStringLiteral("malformed request: \"command\" must be a non-empty string")};
    const QJsonValue args = object->value(QLatin1String("args"));
    // A missing args is allowed and becomes an empty object through toObject().
    if (!args.isUndefined() && !args.isObject())
        return Malformed{QStringLiteral("malformed request: \"args\" must be an object")};
    return Request{command.toString(), args.toObject()};
}

QByteArray ControlProtocol::encodeProgress(const Progress& progress) {
    return line({{"v", kVersion}, {"progress", progress.data}, {"text", progress.text}});
}

QJsonObject ControlProtocol::answerForScripts(const CommandResult& result) {
    // This leaves out "text" even on success; encodeAnswer adds it for the socket.
    QJsonObject answer{{"v", kVersion}, {"ok", result.ok()}, {"exit", result.exit}, {"data", result.data}};
    if (!result.ok()) answer.insert(QStringLiteral("error"), result.text);
    return answer;
}

QByteArray ControlProtocol::encodeAnswer(const CommandResult& result) {
    QJsonObject answer = answerForScripts(result);
    if (result.ok()) answer.insert(QStringLiteral("text"), result.text);
    return line(answer);
}

std::optional<std::variant<ControlProtocol::Progress, ControlProtocol::Answer>>
ControlProtocol::decodeReply(const QByteArray& text) {
    const std::optional<QJsonObject> object = objectOf(text);
    // toInt() reads a missing or non-numeric v as 0.
    if (!object || object->value(QLatin1String("v")).toInt() != kVersion) return std::nullopt;
    // A line with a progress key is treated as progress whatever other keys it has.
    if (object->contains(QLatin1String("progress"))) {
        return Progress{object->value(QLatin1String("progress")).toObject(),
                        object->value(QLatin1String("text")).toString()};
    }
    const QJsonValue exit = object->value(QLatin1String("exit"));
    // Without a numeric exit the line is neither kind, and the caller skips it.
    if (!exit.isDouble()) return std::nullopt;
    CommandResult result;
    result.exit = exit.toInt();
    result.data = object->value(QLatin1String("data")).toObject();
    // ok() is asked only after exit is set, and it picks "text" or "error" just as encodeAnswer
    // wrote them.
    result.text = object->value(result.ok() ? QLatin1String("text") : QLatin1String("error")).toString();
    return Answer{std::move(result)};
}
