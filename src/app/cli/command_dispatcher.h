#pragma once

#include "app/cli/command_result.h"
#include "core/api/cancel_token.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class CommandContext;
class CommandTable;

// Turns one request line into one answer: a malformed line, an unknown command or
// arguments that don't fit get a usage answer and run nothing.
class CommandDispatcher {
public:
    using ProgressSink = std::function<void(const QJsonObject& data, const QString& text)>;

    CommandDispatcher(const CommandTable& table, std::shared_ptr<CommandContext> context);

    // Safe to outlive: once it waits for a handler it no longer touches this object.
    // `clientGone` reaches the handler (CommandCall::clientGone).
    QCoro::Task<CommandResult> dispatch(const QByteArray& line, ProgressSink progress,
                                        CancelToken clientGone = {});

private:
    const CommandTable& m_table;
    std::shared_ptr<CommandContext> m_context;
};
