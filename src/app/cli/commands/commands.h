#pragma once

#include "app/cli/command_def.h"

// One function per command, each in its own file in this folder; the table in
// command_table.cpp lists them.
CommandDef statusCommand();
CommandDef loginCommand();
CommandDef logoutCommand();
CommandDef guestCommand();
CommandDef logsExportCommand();
CommandDef showCommand();
CommandDef quitCommand();
CommandDef locationsCommand();
CommandDef speedtestCommand();
CommandDef addCommand();
CommandDef serversCommand();
CommandDef removeCommand();
CommandDef refreshCommand();
CommandDef openCommand();
CommandDef connectCommand();
CommandDef disconnectCommand();
CommandDef registerCommand();
CommandDef verifyCommand();
CommandDef resetCommand();
CommandDef devicesCommand();
CommandDef devicesRemoveCommand();
CommandDef accountCommand();
CommandDef pinSetCommand();
CommandDef pinRemoveCommand();
CommandDef lockCommand();
CommandDef unlockCommand();
