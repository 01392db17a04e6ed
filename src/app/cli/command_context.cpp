/*
 * Gives command handlers the current UI language's strings through the graph.
 */
#include "app/cli/command_context.h"

#include "core/i18n/language_controller.h"

const AppStrings& CommandContext::strings() {
    return get<LanguageController>().strings();
}
