// konfex-cli enip identity | test | watch: the adapters of a configuration on the wire.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner enipCommand(CLI::App& app);

}  // namespace konfex::cli
