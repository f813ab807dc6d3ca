// The [Device]/[Assembly]/[Params] reader and the size resolution on arbitrary text: never fails, keeps its
// limits, and every size it finds is a byte count that fits the connection table's fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/editors/eds_sections.h"
#include "core/io/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = konfex::decodeTextFile(std::string_view(reinterpret_cast<const char*>(data), size));
  const konfex::EdsSections sections = konfex::decodeEdsSections(text);
  for (const auto* entries : {&sections.assemblies, &sections.params})
    for (const auto& [key, value] : *entries)
      if (value.size() > konfex::kEdsMaxEntryBytes) __builtin_trap();
  for (const konfex::ConnData& c : konfex::decodeEds(text)) {
    const konfex::EdsConnectionSizes sizes = konfex::edsConnectionSizes(sections, c);
    for (const konfex::EdsSize* s : {&sizes.ot, &sizes.to})
      if (s->bytes ? (*s->bytes < 0 || *s->bytes > INT32_MAX || s->problem != konfex::EdsSizeProblem::None)
                   : s->problem == konfex::EdsSizeProblem::None)
        __builtin_trap();
    (void)konfex::edsDefaultRpiMicroseconds(sections, c);
  }
  for (const auto& [key, value] : sections.assemblies) (void)konfex::edsAssemblySize(sections, key);
  return 0;
}
