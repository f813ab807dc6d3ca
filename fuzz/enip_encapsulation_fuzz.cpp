// EtherNet/IP encapsulation on arbitrary bytes: whole messages, a TCP stream cut at every split the input
// names, RegisterSession and SendRRData replies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/enip/encapsulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex::enip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Message m = parseMessage(bytes);
    // What parses is rebuilt byte for byte (the options field aside, which builders leave 0).
    if (m.header.options == 0 &&
        buildMessage(m.header.command, m.header.session, m.data, m.header.context, m.header.status) != bytes) {
      __builtin_trap();
    }
    try {
      (void)parseRegisterSessionReply(m);
    } catch (const ProtocolError&) {
    }
    try {
      (void)parseSendRRData(m);
    } catch (const ProtocolError&) {
    }
  } catch (const ProtocolError&) {
  }
  // The same bytes as a stream fed in two pieces.
  const size_t cut = size ? data[0] % (size + 1) : 0;
  StreamFramer framer;
  try {
    framer.feed(bytes.substr(0, cut));
    while (framer.next()) {
    }
    framer.feed(bytes.substr(cut));
    while (framer.next()) {
    }
  } catch (const ProtocolError&) {
  }
  if (framer.buffered() > kHeaderSize + kMaxMessageData + size) __builtin_trap();
  return 0;
}
