/*
 * Reads the password through the client's secret reader and adds it to the request arguments, or
 * returns the no-password message as the refusal.
 */
#include "app/cli/commands/password_input.h"

#include "app/cli/command_def.h"
#include "core/i18n/app_strings.h"

std::optional<QString> readPassword(QJsonObject& args, const ClientIo& io, const AppStrings& strings) {
    const std::optional<QString> password =
        io.readSecret(strings.cliPasswordPrompt.toString() + QLatin1Char(' '));
    // A missing or empty answer is refused, and the arguments are left untouched.
    if (!password || password->isEmpty()) return strings.cliNoPassword.toString();
    args.insert(kPasswordArgument, *password);
    return std::nullopt;
}
