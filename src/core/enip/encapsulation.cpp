/*
 * Encodes and decodes EtherNet/IP messages. Every message is a 24-byte header plus data. Requests
 * such as RegisterSession, SendRRData and ListIdentity are built by packing their body (often a
 * common packet format item list) and passing it to buildMessage, which adds the header. Replies
 * go the other way: StreamFramer cuts whole messages from TCP bytes, parseMessage checks the
 * header length, and the per-command parsers check command, status and item layout. Class 1 I/O
 * packets are bare CPF item lists with no encapsulation header. Every parser reports malformed
 * input by throwing ProtocolError.
 */
#include "core/enip/encapsulation.h"

#include "core/io/format.h"

namespace konfex::enip {

namespace {

// Writes the fields in wire order: 2+2+4+4+8+4 = 24 bytes, which is kHeaderSize. The 64-bit
// context goes out as its low 32 bits, then its high 32 bits.
void putHeader(ByteWriter& w, const Header& h) {
  w.u16(h.command);
  w.u16(h.length);
  w.u32(h.session);
  w.u32(h.status);
  w.u32(static_cast<uint32_t>(h.context & 0xFFFFFFFFu));
  w.u32(static_cast<uint32_t>(h.context >> 32));
  w.u32(h.options);
}

// Mirrors putHeader field for field. It reassembles the context from the two halves, so a context
// of 0x0000000100000002 reads back unchanged.
Header getHeader(ByteReader& r) {
  Header h;
  h.command = r.u16();
  h.length = r.u16();
  h.session = r.u32();
  h.status = r.u32();
  const uint64_t lo = r.u32();
  const uint64_t hi = r.u32();
  h.context = lo | hi << 32;
  h.options = r.u32();
  return h;
}

}  // namespace

// Unnamed codes fall back to hexText of the value, so callers always get some readable reason.
std::string encapStatusText(uint32_t status) {
  switch (status) {
    case encap_status::kSuccess: return "success";
    case encap_status::kInvalidCommand: return "unsupported command";
    case encap_status::kInsufficientMemory: return "insufficient memory";
    case encap_status::kIncorrectData: return "incorrect data";
    case encap_status::kInvalidSession: return "invalid session handle";
    case encap_status::kInvalidLength: return "invalid length";
    case encap_status::kUnsupportedProtocol: return "unsupported protocol version";
    default: return "status " + hexText(status, 4);
  }
}

// The header length field is 16 bits, so data over 0xFFFF bytes is refused rather than truncated.
// The options field is always written as 0.
std::string buildMessage(uint16_t cmd, uint32_t session, std::string_view data, uint64_t context, uint32_t status) {
  if (data.size() > 0xFFFF) throw ProtocolError("encapsulated data too long");
  ByteWriter w;
  putHeader(w, Header{cmd, static_cast<uint16_t>(data.size()), session, status, context, 0});
  w.raw(data);
  return w.take();
}

// The check that follows refuses both short and trailing data. For example, a header announcing 4
// bytes with 6 bytes after it throws.
Message parseMessage(std::string_view bytes) {
  ByteReader r(bytes, "encapsulation header");
  Message m;
  m.header = getHeader(r);
  if (r.remaining() != m.header.length) {
    throw ProtocolError("encapsulation length " + std::to_string(m.header.length) + " but " +
                        std::to_string(r.remaining()) + " data bytes");
  }
  m.data = std::string(r.rest());
  return m;
}

// Only the first buffered header is checked here. next() calls feed with no bytes after each cut,
// so the header that then leads the buffer gets the same check.
void StreamFramer::feed(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kHeaderSize) {
    // The data length is the little-endian u16 at offset 2, right after the command. Bytes 0x10
    // 0x00 give 16, so the whole message is 40 bytes.
    const size_t length = static_cast<uint8_t>(buffer_[2]) | static_cast<size_t>(static_cast<uint8_t>(buffer_[3])) << 8;
    if (length > kMaxMessageData) {
      throw ProtocolError("encapsulation length " + std::to_string(length) + " exceeds " +
                          std::to_string(kMaxMessageData) + " bytes");
    }
  }
}

std::optional<Message> StreamFramer::next() {
  // Until a whole header is buffered the length is unknown, so nothing can be cut.
  if (buffer_.size() < kHeaderSize) return std::nullopt;
  const size_t length = static_cast<uint8_t>(buffer_[2]) | static_cast<size_t>(static_cast<uint8_t>(buffer_[3])) << 8;
  if (length > kMaxMessageData) {
    throw ProtocolError("encapsulation length " + std::to_string(length) + " exceeds " +
                        std::to_string(kMaxMessageData) + " bytes");
  }
  if (buffer_.size() < kHeaderSize + length) return std::nullopt;
  // The message is parsed before it is erased. A ProtocolError from parseMessage leaves the buffer
  // as it was.
  Message m = parseMessage(std::string_view(buffer_).substr(0, kHeaderSize + length));
  buffer_.erase(0, kHeaderSize + length);
  // A following header may announce too much: say so now rather than buffer towards it.
  feed({});
  return m;
}

// The layout is a u16 item count, then for each item a u16 type, a u16 length and the data. An
// item over 0xFFFF bytes cannot carry its length in 16 bits and is refused.
std::string buildCpf(std::span<const CpfItem> items) {
  ByteWriter w;
  w.u16(static_cast<uint32_t>(items.size()));
  for (const auto& it : items) {
    if (it.data.size() > 0xFFFF) throw ProtocolError("common packet item too long");
    w.u16(it.type);
    w.u16(static_cast<uint32_t>(it.data.size()));
    w.raw(it.data);
  }
  return w.take();
}

std::vector<CpfItem> parseCpf(std::string_view bytes) {
  ByteReader r(bytes, "common packet format");
  const uint16_t count = r.u16();
  // The count is bounded before reserve, so a hostile count cannot make the vector allocate for
  // 65535 items.
  if (count > kMaxCpfItems) throw ProtocolError("common packet format announces " + std::to_string(count) + " items");
  std::vector<CpfItem> items;
  items.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    CpfItem it;
    it.type = r.u16();
    const uint16_t length = r.u16();
    it.data = std::string(r.take(length));
    items.push_back(std::move(it));
  }
  // The items must use up every byte. Trailing bytes after the announced items are a protocol
  // error.
  r.expectEnd();
  return items;
}

// The body is 4 bytes. Session 0 is sent because no handle has been granted yet.
std::string buildRegisterSession(uint64_t context) {
  ByteWriter w;
  w.u16(1);  // protocol version
  w.u16(0);  // options
  return buildMessage(command::kRegisterSession, 0, w.bytes(), context);
}

// The checks run in order: command, then status, then body layout, then version, then a non-zero
// handle. A refusal is therefore reported by its status, even when its body is empty.
uint32_t parseRegisterSessionReply(const Message& reply) {
  if (reply.header.command != command::kRegisterSession) {
    throw ProtocolError("expected a RegisterSession reply, got command " + hexText(reply.header.command, 4));
  }
  if (reply.header.status != encap_status::kSuccess) {
    throw ProtocolError("RegisterSession refused: " + encapStatusText(reply.header.status));
  }
  ByteReader r(reply.data, "RegisterSession reply");
  const uint16_t version = r.u16();
  r.u16();  // options
  r.expectEnd();
  if (version != 1) throw ProtocolError("RegisterSession reply with protocol version " + std::to_string(version));
  if (reply.header.session == 0) throw ProtocolError("RegisterSession reply without a session handle");
  return reply.header.session;
}

std::string buildUnRegisterSession(uint32_t session) {
  return buildMessage(command::kUnRegisterSession, session, {});
}

// The body is a u32 interface handle (0), a u16 time-out, and a CPF of exactly two items: an empty
// null address, then the router request as unconnected data.
std::string buildSendRRData(uint32_t session, std::string_view routerRequest, uint64_t context,
                            uint16_t timeoutSeconds) {
  const CpfItem items[] = {{item::kNullAddress, {}}, {item::kUnconnectedData, std::string(routerRequest)}};
  ByteWriter w;
  w.u32(0);  // interface handle: CIP
  w.u16(timeoutSeconds);
  w.raw(buildCpf(items));
  return buildMessage(command::kSendRRData, session, w.bytes(), context);
}

std::string parseSendRRData(const Message& message) {
  if (message.header.command != command::kSendRRData) {
    throw ProtocolError("expected SendRRData, got command " + hexText(message.header.command, 4));
  }
  if (message.header.status != encap_status::kSuccess) {
    throw ProtocolError("SendRRData refused: " + encapStatusText(message.header.status));
  }
  ByteReader r(message.data, "SendRRData");
  // The handle is read before the time-out but checked after it, so the reader is already past
  // both fields when parseCpf takes the rest.
  const uint32_t handle = r.u32();
  r.u16();  // time-out
  if (handle != 0) throw ProtocolError("SendRRData for interface " + hexText(handle, 8) + ", not CIP");
  const auto items = parseCpf(r.rest());
  if (items.size() != 2) throw ProtocolError("SendRRData with " + std::to_string(items.size()) + " items, not 2");
  if (items[0].type != item::kNullAddress || !items[0].data.empty()) {
    throw ProtocolError("SendRRData without a null address item");
  }
  if (items[1].type != item::kUnconnectedData) throw ProtocolError("SendRRData without an unconnected data item");
  return items[1].data;
}

std::string buildListIdentityRequest(uint64_t context) {
  return buildMessage(command::kListIdentity, 0, {}, context);
}

// The low 16 bits of the echoed sender context are read as milliseconds. For example, a context of
// 0x01F4 gives 500 ms. A zero value or an unreadable request gives the 2000 ms default instead of
// an error.
std::chrono::milliseconds listIdentityMaxDelay(std::string_view request) {
  constexpr std::chrono::milliseconds kDefault{2000};
  try {
    const uint64_t ms = parseMessage(request).header.context & 0xFFFF;
    return ms == 0 ? kDefault : std::chrono::milliseconds(ms);
  } catch (const ProtocolError&) {
    return kDefault;
  }
}

std::string buildListIdentityReply(const Identity& id, uint64_t context) {
  ByteWriter d;
  d.u16(id.protocolVersion);
  // The socket address block is big-endian, unlike the rest of the item.
  d.u16be(2);  // sin_family AF_INET, big-endian as in a socket address
  d.u16be(id.socketPort);
  d.u32be(static_cast<uint32_t>(id.socketAddress[0]) << 24 | static_cast<uint32_t>(id.socketAddress[1]) << 16 |
          static_cast<uint32_t>(id.socketAddress[2]) << 8 | id.socketAddress[3]);
  d.zeros(8);
  d.u16(id.vendorId);
  d.u16(id.deviceType);
  d.u16(id.productCode);
  d.u8(id.revisionMajor);
  d.u8(id.revisionMinor);
  d.u16(id.status);
  d.u32(id.serialNumber);
  // The name length is a single byte, so longer names are cut to 255 bytes.
  const std::string_view name = std::string_view(id.productName).substr(0, 255);
  d.u8(static_cast<uint32_t>(name.size()));
  d.raw(name);
  d.u8(id.state);
  const CpfItem items[] = {{item::kListIdentity, d.take()}};
  return buildMessage(command::kListIdentity, 0, buildCpf(items), context);
}

// Items of other types are skipped. The first identity item decides the result, and its expectEnd
// makes trailing bytes inside that item an error rather than a fall-through to a later item.
Identity parseListIdentityReply(std::string_view bytes) {
  const Message m = parseMessage(bytes);
  if (m.header.command != command::kListIdentity) {
    throw ProtocolError("expected a ListIdentity reply, got command " + hexText(m.header.command, 4));
  }
  if (m.header.status != encap_status::kSuccess) {
    throw ProtocolError("ListIdentity refused: " + encapStatusText(m.header.status));
  }
  const auto items = parseCpf(m.data);
  for (const auto& it : items) {
    if (it.type != item::kListIdentity) continue;
    ByteReader r(it.data, "identity item");
    Identity id;
    id.protocolVersion = r.u16();
    r.u16be();  // sin_family
    id.socketPort = r.u16be();
    const uint32_t a = r.u32be();
    id.socketAddress = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                        static_cast<uint8_t>(a)};
    r.take(8);
    id.vendorId = r.u16();
    id.deviceType = r.u16();
    id.productCode = r.u16();
    id.revisionMajor = r.u8();
    id.revisionMinor = r.u8();
    id.status = r.u16();
    id.serialNumber = r.u32();
    const uint8_t n = r.u8();
    id.productName = std::string(r.take(n));
    id.state = r.u8();
    r.expectEnd();
    return id;
  }
  throw ProtocolError("ListIdentity reply without an identity item");
}

// With no runIdle and empty data, the connected data item is just the 2-byte sequence count.
// parseIoPacket treats that as a bare packet.
std::string buildIoPacket(const IoPacket& p) {
  ByteWriter addr;
  addr.u32(p.connectionId);
  addr.u32(p.encapSequence);
  ByteWriter data;
  data.u16(p.sequenceCount);
  if (p.runIdle) data.u32(*p.runIdle);
  data.raw(p.data);
  const CpfItem items[] = {{item::kSequencedAddress, addr.take()}, {item::kConnectedData, data.take()}};
  return buildCpf(items);
}

// The expected layout is exactly a sequenced address item, then a connected data item. The
// connected data item holds the sequence count, an optional run/idle word, then the data.
IoPacket parseIoPacket(std::string_view bytes, bool withRunIdle, std::optional<size_t> expectedSize) {
  const auto items = parseCpf(bytes);
  if (items.size() != 2) throw ProtocolError("I/O packet with " + std::to_string(items.size()) + " items, not 2");
  if (items[0].type != item::kSequencedAddress) throw ProtocolError("I/O packet without a sequenced address item");
  if (items[1].type != item::kConnectedData) throw ProtocolError("I/O packet without a connected data item");
  IoPacket p;
  ByteReader a(items[0].data, "sequenced address item");
  p.connectionId = a.u32();
  p.encapSequence = a.u32();
  a.expectEnd();
  const std::string& d = items[1].data;
  const size_t headerSize = 2 + (withRunIdle ? 4u : 0u);
  // Zero-length data: idle for format 1, or a bare sequence count (heartbeat).
  const bool bare = d.size() == 2;
  // With run/idle and expectedSize 10, the item must be 10 bytes: a 2-byte count, a 4-byte header
  // and 4 data bytes.
  if (expectedSize && d.size() != *expectedSize && !bare) {
    throw ProtocolError("I/O packet of " + std::to_string(d.size()) + " bytes where the connection has " +
                        std::to_string(*expectedSize));
  }
  ByteReader r(d, "connected data item");
  p.sequenceCount = r.u16();
  if (bare) return p;
  if (withRunIdle) {
    // This catches 3-to-5-byte items that passed the size check, for example when no expectedSize
    // is given.
    if (d.size() < headerSize) throw ProtocolError("I/O packet too short for its run/idle header");
    p.runIdle = r.u32();
  }
  p.data = std::string(r.rest());
  return p;
}

}  // namespace konfex::enip
