#pragma once

#include "app/cli/command_spec.h"

// One function per command, each in its own file in this folder; the table in
// command_table.cpp lists them.
CommandSpec statusCommand();
CommandSpec loginCommand();
CommandSpec logoutCommand();
CommandSpec guestCommand();
CommandSpec logsExportCommand();
CommandSpec showCommand();
CommandSpec quitCommand();
