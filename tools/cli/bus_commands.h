// konfex-cli monitor and send: the CAN bus from the command line. They need Qt's CAN bus module, so a
// build without Qt (KONFEX_GUI off) leaves them out of kCommands (KONFEX_WITH_BUS unset).
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner monitorCommand(CLI::App& app);
Runner sendCommand(CLI::App& app);

}  // namespace konfex::cli
