// konfex-cli monitor and send: the CAN bus from the command line. They need Qt's CAN bus module, so a
// build without Qt (KONFEX_GUI off) leaves them out; KONFEX_BUS_COMMANDS lists them for kCommands.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

#ifdef KONFEX_WITH_BUS
Runner monitorCommand(CLI::App& app);
Runner sendCommand(CLI::App& app);
#define KONFEX_BUS_COMMANDS , monitorCommand, sendCommand
#else
#define KONFEX_BUS_COMMANDS
#endif

}  // namespace konfex::cli
