#pragma once

#include "app/cli/exit_status.h"

#include <QJsonObject>
#include <QString>

// What a command answers: an exit status, data under stable English keys for
// scripts, and a text for people in the UI language.
struct CommandResult {
    int exit = ExitStatus::ok;
    QJsonObject data;
    // Success: what a person reads (may be empty). Failure: the one-line reason.
    QString text;

    bool ok() const { return exit == ExitStatus::ok; }

    static CommandResult success(QJsonObject data, QString text) {
        return {ExitStatus::ok, std::move(data), std::move(text)};
    }
    static CommandResult failure(QString reason, int exit = ExitStatus::failed) {
        return {exit, {}, std::move(reason)};
    }
};
