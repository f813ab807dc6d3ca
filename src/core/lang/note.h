// Notes: the texts for the user that readers and rules produce before anyone knows the language (DBC
// reading, the bus texts, imports). A note becomes text through the text table's message of its key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lang/text_table.h"

namespace konfex {

// A message key of core/lang/messages.h and the values of its "%1", "%2", ... A note about a line of a
// file carries the line as a number (0 for none); its message then has the line as "%1" and the values
// from "%2" on.
struct Note {
  std::string_view key;
  std::vector<std::string> values;
  int line = 0;
  bool operator==(const Note&) const = default;
};

// The note in the table's language.
std::string noteText(const Note& note, const TextTable& texts);
// The note in English, without a table (command line JSON, tests).
std::string noteText(const Note& note);

}  // namespace konfex
