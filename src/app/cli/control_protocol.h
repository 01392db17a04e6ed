#pragma once

#include "app/cli/command_result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

// The control socket's wire format: one JSON object per line, UTF-8, ending in a
// line feed. A client sends requests; for each request the instance sends any
// number of progress lines, then exactly one answer.
//
//   request   {"v":1,"command":"logs export","args":{"path":"/tmp/log.txt"}}
//   progress  {"v":1,"progress":{...},"text":"..."}
//   answer    {"v":1,"ok":true,"exit":0,"data":{...},"text":"..."}
//             {"v":1,"ok":false,"exit":1,"data":{},"error":"Incorrect email or password"}
class ControlProtocol {
public:
    static constexpr int kVersion = 1;
    // Longest line either side accepts, line feed excluded.
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;
    static constexpr qsizetype kMaxAnswerBytes = 4 * 1024 * 1024;

    struct Request {
        QString command;
        QJsonObject args;
    };
    // Why a request line was refused; its text goes back in the answer.
    struct Malformed {
        QString reason;
    };

    struct Progress {
        QJsonObject data;
        QString text;
    };
    struct Answer {
        CommandResult result;
    };

    static QByteArray encodeRequest(const Request& request);
    static std::variant<Request, Malformed> decodeRequest(const QByteArray& line);

    static QByteArray encodeProgress(const Progress& progress);
    static QByteArray encodeAnswer(const CommandResult& result);
    // The answer as --json prints it: the answer without the people's text.
    static QJsonObject answerForScripts(const CommandResult& result);
    // A line from the instance; none when it is neither a progress line nor an answer.
    static std::optional<std::variant<Progress, Answer>> decodeReply(const QByteArray& line);
};
