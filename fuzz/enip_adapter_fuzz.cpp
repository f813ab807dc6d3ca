// The simulated adapter's request parsing on arbitrary bytes: its TCP stream (sessions, Forward_Open,
// Forward_Close, identity), its UDP 44818 and its UDP 2222. It answers or refuses; it never crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AdapterCore core(defaultAdapter({127, 0, 0, 2}));
  AdapterCore::Client client;
  client.peer = {127, 0, 0, 1};
  const auto now = AdapterCore::Clock::now();
  // A registered session first, so that SendRRData bodies reach the request parser.
  (void)core.onTcp(client, enip::buildRegisterSession(), now);
  std::string framed = bytes.size() >= 2 ? enip::buildSendRRData(client.session, bytes.substr(1)) : std::string();
  try {
    (void)core.onTcp(client, framed, now);
    (void)core.onTcp(client, bytes, now);
  } catch (const enip::ProtocolError&) {
  }
  (void)core.onExplicitDatagram(bytes);
  core.onIoDatagram(bytes, {127, 0, 0, 1}, now);
  (void)core.due(now + std::chrono::milliseconds(5));
  return 0;
}
