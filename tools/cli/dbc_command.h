// konfex-cli dbc: list the messages of a CAN database, or import them into a configuration's frame table
// as the window's Import DBC and OK would.
#pragma once

#include <string>
#include <vector>

#include "cli_command.h"
#include "core/candb/frame_import.h"
#include "core/lang/text_table.h"

namespace konfex::cli {

Runner dbcCommand(CLI::App& app);

// Appends the frames to a configuration folder's table as OK would: all or nothing, validated, written
// atomically; prints what was added and skipped (or JSON). 1 with nothing written when something does not fit.
int importIntoTable(const Context& c, const std::string& into, bool send, const std::vector<NewFrame>& frames,
                    int start, bool json, const std::vector<Note>& warnings, const TextTable& texts);

}  // namespace konfex::cli
