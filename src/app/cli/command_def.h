#pragma once

#include "app/cli/command_result.h"
#include "core/api/cancel_token.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CommandContext;
struct AppStrings;

// One argument of a command: a string under `key` in the request's "args".
struct ArgumentDef {
    QString key;
    // How --help names it when it comes from the command line ("EMAIL"); empty when
    // the client fills it in itself (the password, read from standard input).
    QString placeholder;
    bool optional = false;
    // A switch instead: given as --FLAG on the command line, sent as "true" (the
    // placeholder is then unused). Switches are always optional.
    QString flag;
};

// One call of a handler, inside the instance.
struct CommandCall {
    std::shared_ptr<CommandContext> context;
    QJsonObject args;
    // Sends a progress line before the answer (dropped when the client has gone).
    std::function<void(const QJsonObject& data, const QString& text)> progress;
    // Cancelled when the client's connection closes: a long handler stops its work then.
    CancelToken clientGone;

    QString arg(const QString& key) const { return args.value(key).toString(); }
};

// What the client side of a command may need from its surroundings.
struct ClientIo {
    // Reads a secret line (prompting on a terminal); none when there is none.
    std::function<std::optional<QString>(const QString& prompt)> readSecret;
    // The folder relative paths on the command line are relative to.
    QString workingDirectory;
    // Whether the app lock has a PIN (the preferences, as the instance wrote them): the
    // PIN is then read before a command that needs it. Unset: never.
    std::function<bool()> pinSet;
};

// One command: its words, its arguments, its help line, whether it starts an
// instance when none runs, and its two halves.
struct CommandDef {
    QStringList words; // {"logs", "export"}
    QList<ArgumentDef> arguments;
    QString summary; // one line for --help
    bool startsInstance = true;
    // The instance ends after answering; the client returns once it has.
    bool stopsInstance = false;
    // Left out of --help: developer and support commands.
    bool hidden = false;
    // While the app lock has a PIN, the command runs only with it: it shows or changes
    // account data, own servers or the lock itself. The client reads the PIN (standard
    // input, or a prompt without echo) before anything else and sends it as the argument
    // "pin"; the instance checks it, counting it as an attempt, and removes it before the
    // handler runs.
    bool needsPin = false;
    // Client side, before the request is sent: completes or normalises `args`.
    // Returns a usage error for people, or none.
    std::function<std::optional<QString>(QJsonObject& args, const ClientIo& io, const AppStrings& strings)>
        prepare;
    // Instance side. Failures it does not catch answer as the service being unavailable.
    std::function<QCoro::Task<CommandResult>(CommandCall call)> run;

    QString name() const { return words.join(QLatin1Char(' ')); }
    // The request key the PIN travels under (needsPin).
    static QString pinArgument() { return QStringLiteral("pin"); }
    // "logs export PATH", "login EMAIL", "connect [LOCATION]".
    QString synopsis() const;
};
