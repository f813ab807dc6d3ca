// konfex-cli report: the commissioning report of a configuration as HTML, PDF or CSV.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

Runner reportCommand(CLI::App& app);

}  // namespace konfex::cli
