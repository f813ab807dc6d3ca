// Common packet format items on arbitrary bytes: what parses is rebuilt byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/enip/encapsulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex::enip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto items = parseCpf(bytes);
    if (items.size() > kMaxCpfItems) __builtin_trap();
    if (buildCpf(items) != bytes) __builtin_trap();
  } catch (const ProtocolError&) {
  }
  return 0;
}
