// konfex-cli enip browse: the adapters that answer ListIdentity on a chosen interface's subnet (broadcast)
// and on a typed address range, with the library EDS that matches each.
#pragma once

#include "cli_command.h"

namespace konfex::cli {

// Adds `browse` under the enip command; the runner runs it when it was given.
Runner addEnipBrowse(CLI::App& enip, CLI::App*& browse);

}  // namespace konfex::cli
