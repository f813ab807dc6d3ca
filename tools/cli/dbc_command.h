// konfex-cli dbc: list the messages of a CAN database, or import them into a configuration's frame table
// as the window's Import DBC and OK would.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner dbcCommand(CLI::App& app);

}  // namespace konfex::cli
