// konfex-cli canopen: list the PDOs of a CANopen device description (EDS or DCF file), or import them into a
// configuration's frame table as the window's Import CANopen and OK would.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner canOpenCommand(CLI::App& app);

}  // namespace konfex::cli
