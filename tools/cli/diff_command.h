// konfex-cli diff: what differs between two configurations (folders or bank.bin images).
#pragma once

#include "cli_command.h"

namespace konfex::cli {

// Exit 0 when the two are the same configuration, 1 when they differ, 2 for bad arguments or a side that
// cannot be read.
Runner diffCommand(CLI::App& app);

}  // namespace konfex::cli
