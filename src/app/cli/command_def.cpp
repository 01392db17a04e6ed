#include "app/cli/command_def.h"

QString CommandDef::synopsis() const {
    QStringList parts = words;
    for (const ArgumentDef& argument : arguments) {
        if (argument.placeholder.isEmpty()) continue;
        parts << (argument.optional ? QLatin1Char('[') + argument.placeholder + QLatin1Char(']')
                                    : argument.placeholder);
    }
    return parts.join(QLatin1Char(' '));
}
