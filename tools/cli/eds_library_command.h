// konfex-cli eds-library: list the EDS library of the program folder, or add files to it.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner edsLibraryCommand(CLI::App& app);

}  // namespace konfex::cli
