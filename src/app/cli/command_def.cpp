/*
 * Builds a command's --help synopsis from its words, then `[--FLAG]` for each switch, then each
 * placeholder, bracketed when optional.
 */
#include "app/cli/command_def.h"

QString CommandDef::synopsis() const {
    QStringList parts = words;
    for (const ArgumentDef& argument : arguments) {
        if (!argument.flag.isEmpty()) {
            parts << QStringLiteral("[--") + argument.flag + QLatin1Char(']');
            continue;
        }
        // Arguments the client fills in itself, such as a password read from standard input, never
        // appear.
        if (argument.placeholder.isEmpty()) continue;
        parts << (argument.optional ? QLatin1Char('[') + argument.placeholder + QLatin1Char(']')
                                    : argument.placeholder);
    }
    return parts.join(QLatin1Char(' '));
}
