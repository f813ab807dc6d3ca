// Class 1 I/O packets on arbitrary bytes, with and without a run/idle header and a fixed size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/enip/encapsulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex::enip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool header : {false, true}) {
    try {
      const IoPacket p = parseIoPacket(bytes, header, size ? std::optional<size_t>(data[0]) : std::nullopt);
      if (p.data.size() > size) __builtin_trap();
      if (buildIoPacket(p).size() > size) __builtin_trap();
    } catch (const ProtocolError&) {
    }
  }
  return 0;
}
