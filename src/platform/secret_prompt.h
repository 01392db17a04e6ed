#pragma once

#include <QString>

#include <optional>

// Reads one secret line (a password) for a command-line tool. On a terminal it
// prompts on the terminal with echo off and puts echo back afterwards, also when
// interrupted; otherwise it reads the first line of standard input without prompting.
class SecretPrompt {
public:
    static constexpr qsizetype kMaxBytes = 4096;

    // The line without its line ending; none at end of input, on a read error, or
    // when the line is longer than kMaxBytes.
    static std::optional<QString> read(const QString& prompt);
};
