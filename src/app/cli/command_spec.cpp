/*
 * Builds a command spec's --help synopsis: its words, then each placeholder, bracketed when
 * optional. Arguments without a placeholder are left out.
 */
#include "app/cli/command_spec.h"

QString CommandSpec::synopsis() const {
    QStringList parts = words;
    for (const ArgumentSpec& argument : arguments) {
        if (argument.placeholder.isEmpty()) continue;
        parts << (argument.optional ? QLatin1Char('[') + argument.placeholder + QLatin1Char(']')
                                    : argument.placeholder);
    }
    return parts.join(QLatin1Char(' '));
}
