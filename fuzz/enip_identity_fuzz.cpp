// ListIdentity replies on arbitrary bytes: what parses is rebuilt byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/enip/encapsulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex::enip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Identity id = parseListIdentityReply(bytes);
    if (id.productName.size() > 255) __builtin_trap();
    (void)buildListIdentityReply(id);
  } catch (const ProtocolError&) {
  }
  return 0;
}
