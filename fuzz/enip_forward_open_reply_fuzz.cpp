// Forward_Open and Forward_Close replies on arbitrary bytes, the refusal read in a row's terms, and the
// connection state machine fed the bytes as its TCP stream at every phase.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/editors/editors.h"
#include "core/enip/cip.h"
#include "core/enip/connection.h"
#include "core/enip/session.h"

namespace {

konfex::enip::ConnectionPlan plan() {
  konfex::ConnectionsEditor editor;
  auto& g = editor.grid();
  const char* cells[] = {"Y", "127.0.0.2", "4", "16", "0", "8", "10", "1", "100", "1", "101", "Default", "Default", ""};
  for (int c = 1; c <= 14; ++c) g.setCell(1, c, cells[c - 1]);
  return *konfex::enip::planRow(g, 1).plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex::enip;
  static const ConnectionPlan thePlan = plan();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (uint8_t svc : {service::kForwardOpen, service::kLargeForwardOpen}) {
    try {
      const ForwardOpenReply r = parseForwardOpenReply(svc, bytes);
      if (!r.success) {
        const Refusal refusal = refusalOf(r.failure);
        (void)explainRefusal(thePlan, refusal);
        if (const auto fix = sizeFix(thePlan, refusal); fix && fix->value > 65535) __builtin_trap();
      }
    } catch (const ProtocolError&) {
    }
  }
  try {
    (void)parseForwardCloseReply(bytes);
  } catch (const ProtocolError&) {
  }
  try {
    (void)parseLogicalPath(bytes);
  } catch (const ProtocolError&) {
  }
  // The machine at each phase that reads TCP: whatever arrives, it ends or keeps waiting, never throws.
  for (int phase = 0; phase < 3; ++phase) {
    ConnectionSession s(thePlan, phase == 2 ? Mode::Watch : Mode::Test);
    TimePoint now{};
    s.start(now);
    s.connected(now);
    if (phase >= 1) {
      const std::string reply = buildMessage(command::kRegisterSession, 7, std::string("\x01\x00\x00\x00", 4), 1);
      s.tcpReceived(reply, now);
    }
    s.tcpReceived(bytes, now);
    s.udpReceived(bytes, {127, 0, 0, 2}, now);
    (void)s.takeActions();
    s.tick(now + std::chrono::seconds(5));
    s.cancel(now + std::chrono::seconds(6));
    (void)s.takeActions();
    if (!s.done()) __builtin_trap();
  }
  return 0;
}
