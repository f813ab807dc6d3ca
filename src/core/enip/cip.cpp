/*
 * Builds and reads the CIP messages used to open and close I/O connections, plus the status names
 * shown for refusals. Path helpers write logical segments in the smallest form that fits;
 * parseLogicalPath reads them back. Each Forward_Open, Large_Forward_Open or Forward_Close body is
 * packed with ByteWriter and then wrapped by buildRouterRequest, addressed to the Connection
 * Manager. A reply goes through parseRouterReply and then checkRequestService, and is split into
 * success or failure data. Malformed input raises ProtocolError; the builders throw it for sizes
 * or paths the encoding cannot carry.
 */
#include "core/enip/cip.h"

#include "core/io/format.h"

namespace konfex::enip {

namespace {

// One entry of a code-to-name table, searched linearly by lookup.
struct Named16 {
  uint16_t code;
  std::string_view name;
};

// General status names, indexed by code; a code missing from the list (for example 0x17 to 0x1D)
// gets an empty name.
constexpr Named16 kGeneralNames[] = {
    {0x00, "Success"},
    {0x01, "Connection failure"},
    {0x02, "Resource unavailable"},
    {0x03, "Invalid parameter value"},
    {0x04, "Path segment error"},
    {0x05, "Path destination unknown"},
    {0x06, "Partial transfer"},
    {0x07, "Connection lost"},
    {0x08, "Service not supported"},
    {0x09, "Invalid attribute value"},
    {0x0A, "Attribute list error"},
    {0x0B, "Already in requested mode or state"},
    {0x0C, "Object state conflict"},
    {0x0D, "Object already exists"},
    {0x0E, "Attribute not settable"},
    {0x0F, "Privilege violation"},
    {0x10, "Device state conflict"},
    {0x11, "Reply data too large"},
    {0x12, "Fragmentation of a primitive value"},
    {0x13, "Not enough data"},
    {0x14, "Attribute not supported"},
    {0x15, "Too much data"},
    {0x16, "Object does not exist"},
    {0x1E, "Embedded service error"},
    {0x20, "Invalid parameter"},
    {0x26, "Path size invalid"},
};

// Connection Manager extended status names; statusText looks them up only when the general status
// is a connection failure.
constexpr Named16 kExtendedNames[] = {
    {0x0100, "Connection in use or duplicate Forward_Open"},
    {0x0103, "Transport class and trigger combination not supported"},
    {0x0106, "Ownership conflict"},
    {0x0107, "Target connection not found"},
    {0x0108, "Invalid network connection parameter"},
    {0x0109, "Invalid connection size"},
    {0x0110, "Target for connection not configured"},
    {0x0111, "RPI not supported"},
    {0x0112, "RPI value not acceptable"},
    {0x0113, "Out of connections"},
    {0x0114, "Vendor ID or product code mismatch"},
    {0x0115, "Device type mismatch"},
    {0x0116, "Revision mismatch"},
    {0x0117, "Invalid produced or consumed application path"},
    {0x0118, "Invalid or inconsistent configuration application path"},
    {0x0119, "Non-listen-only connection not opened"},
    {0x011A, "Target object out of connections"},
    {0x011B, "RPI is smaller than the production inhibit time"},
    {0x011C, "Transport class not supported"},
    {0x011D, "Production trigger not supported"},
    {0x011E, "Direction not supported"},
    {0x011F, "Invalid O > T network connection fixed/variable flag"},
    {0x0120, "Invalid T > O network connection fixed/variable flag"},
    {0x0121, "Invalid O > T network connection priority"},
    {0x0122, "Invalid T > O network connection priority"},
    {0x0123, "Invalid O > T network connection type"},
    {0x0124, "Invalid T > O network connection type"},
    {0x0125, "Invalid O > T network connection redundant owner flag"},
    {0x0126, "Invalid configuration size"},
    {0x0127, "Invalid O > T network connection size"},
    {0x0128, "Invalid T > O network connection size"},
    {0x0129, "Invalid configuration application path"},
    {0x012A, "Invalid consuming application path"},
    {0x012B, "Invalid producing application path"},
    {0x012C, "Configuration symbol does not exist"},
    {0x012D, "Consuming symbol does not exist"},
    {0x012E, "Producing symbol does not exist"},
    {0x012F, "Inconsistent application path combination"},
    {0x0130, "Inconsistent consume data format"},
    {0x0131, "Inconsistent produce data format"},
    {0x0132, "Null Forward_Open function not supported"},
    {0x0133, "Connection time-out multiplier not acceptable"},
    {0x0203, "Connection timed out"},
    {0x0204, "Unconnected request timed out"},
    {0x0205, "Parameter error in unconnected request"},
    {0x0206, "Message too large for unconnected send"},
    {0x0207, "Unconnected acknowledge without reply"},
    {0x0301, "No buffer memory available"},
    {0x0302, "Network bandwidth not available for data"},
    {0x0303, "No consumed connection ID filter available"},
    {0x0304, "Not configured to send scheduled priority data"},
    {0x0305, "Schedule signature mismatch"},
    {0x0306, "Schedule signature validation not possible"},
    {0x0311, "Port not available"},
    {0x0312, "Link address not valid"},
    {0x0315, "Invalid segment in connection path"},
    {0x0316, "Forward_Close connection path mismatch"},
    {0x0317, "Scheduling not specified"},
    {0x0318, "Link address to self invalid"},
    {0x0319, "Secondary resources unavailable"},
    {0x031A, "Rack connection already established"},
    {0x031B, "Module connection already established"},
    {0x031C, "Miscellaneous"},
    {0x031D, "Redundant connection mismatch"},
};

// Linear scan that returns the first entry with the code, or an empty view when none matches, so
// callers test empty() instead of catching.
template <size_t N>
std::string_view lookup(const Named16 (&table)[N], uint16_t code) {
  for (const auto& n : table) {
    if (n.code == code) return n.name;
  }
  return {};
}

// Writes one logical segment whose length is always even, so a path built from these stays whole
// 16-bit words. Up to 255 gives two bytes (format, value). Up to 65535 sets format bit 0 and gives
// four bytes: format, pad, value low, value high. Anything larger sets bit 1 and gives six bytes
// with a 32-bit little-endian value. Example: instance 300 (0x12C) gives 0x25 0x00 0x2C 0x01.
void appendSegment(std::string& path, uint8_t format8, uint32_t value) {
  if (value <= 0xFF) {
    path += static_cast<char>(format8);
    path += static_cast<char>(value);
  } else if (value <= 0xFFFF) {
    path += static_cast<char>(format8 | 0x01);
    path += '\0';
    path += static_cast<char>(value & 0xFF);
    path += static_cast<char>(value >> 8);
  } else {
    path += static_cast<char>(format8 | 0x02);
    path += '\0';
    for (int i = 0; i < 4; ++i) path += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A reply must carry the request's code with the reply bit set; the message shows the reply's code
// with that bit masked off, so both codes read alike.
void checkRequestService(uint8_t requestService, uint8_t replyService) {
  if (replyService != (requestService | service::kReplyBit)) {
    throw ProtocolError("reply to service " + hexText(replyService & 0x7Fu, 2) + " where " + hexText(requestService, 2) +
                        " was asked");
  }
}

}  // namespace

std::string_view generalStatusName(uint8_t status) {
  return lookup(kGeneralNames, status);
}

std::string_view extendedStatusName(uint16_t status) {
  return lookup(kExtendedNames, status);
}

// The extended name is preferred only for general status 0x01 with an extended code present. In
// every other case, or when the extended code has no name (for example 0x01 with 0x0999), the
// general name is used. When neither has a name, the text is only the hexadecimal codes.
std::string statusText(uint8_t generalStatus, std::optional<uint16_t> ext) {
  std::string text = hexText(generalStatus, 2);
  if (ext) text += "/" + hexText(*ext, 4);
  std::string_view name = generalStatus == general::kConnectionFailure && ext ? extendedStatusName(*ext) : "";
  if (name.empty()) name = generalStatusName(generalStatus);
  if (!name.empty()) {
    text += " ";
    text += name;
  }
  return text;
}

// The base format bytes 0x20, 0x24 and 0x2C select class, instance and connection point;
// appendSegment adds the width bits.
void appendClass(std::string& path, uint32_t classId) {
  appendSegment(path, 0x20, classId);
}
void appendInstance(std::string& path, uint32_t instance) {
  appendSegment(path, 0x24, instance);
}
void appendConnectionPoint(std::string& path, uint32_t point) {
  appendSegment(path, 0x2C, point);
}

// Both values fit the 8-bit form, so this is always the four bytes of class 6 and instance 1.
std::string connectionManagerPath() {
  std::string p;
  appendClass(p, 0x06);
  appendInstance(p, 0x01);
  return p;
}

// Only logical segments are accepted: the top three bits must be 001. Bits 2-4 select the kind and
// bits 0-1 the width. Kinds 2 and 5-7 are refused, and so is width 3. The 16- and 32-bit widths
// skip a pad byte before the value, which mirrors appendSegment.
std::vector<LogicalSegment> parseLogicalPath(std::string_view path) {
  ByteReader r(path, "connection path");
  std::vector<LogicalSegment> out;
  while (!r.atEnd()) {
    const uint8_t seg = r.u8();
    if ((seg & 0xE0) != 0x20) throw ProtocolError("path segment " + hexText(seg, 2) + " is not a logical segment");
    LogicalSegment s;
    switch ((seg >> 2) & 0x07) {
      case 0: s.kind = LogicalSegment::Kind::Class; break;
      case 1: s.kind = LogicalSegment::Kind::Instance; break;
      case 3: s.kind = LogicalSegment::Kind::ConnectionPoint; break;
      case 4: s.kind = LogicalSegment::Kind::Attribute; break;
      default: throw ProtocolError("logical segment " + hexText(seg, 2) + " of a kind not used in connection paths");
    }
    switch (seg & 0x03) {
      case 0: s.value = r.u8(); break;
      case 1:
        r.u8();  // pad
        s.value = r.u16();
        break;
      case 2:
        r.u8();
        s.value = r.u32();
        break;
      default: throw ProtocolError("logical segment " + hexText(seg, 2) + " with a reserved format");
    }
    out.push_back(s);
  }
  return out;
}

// The path length is sent as a one-byte word count, so an odd length or one above 510 bytes (255
// words) cannot be encoded. The layout is service, word count, path, data.
std::string buildRouterRequest(uint8_t svc, std::string_view path, std::string_view data) {
  if (path.size() % 2 != 0 || path.size() > 510) throw ProtocolError("request path not in whole words");
  ByteWriter w;
  w.u8(svc);
  w.u8(static_cast<uint32_t>(path.size() / 2));
  w.raw(path);
  w.raw(data);
  return w.take();
}

// Anything after the path is treated as service data. A code with the reply bit is refused, so a
// reply passed here by mistake does not parse as a request.
RouterRequest parseRouterRequest(std::string_view bytes) {
  ByteReader r(bytes, "request");
  RouterRequest q;
  q.service = r.u8();
  if (q.service & service::kReplyBit) throw ProtocolError("a reply where a request was expected");
  const uint8_t words = r.u8();
  q.path = std::string(r.take(2u * words));
  q.data = std::string(r.rest());
  return q;
}

// The layout is service, reserved zero byte, general status, count of additional status words,
// each word, then data.
std::string buildRouterReply(const RouterReply& reply) {
  ByteWriter w;
  w.u8(reply.service);
  w.u8(0);
  w.u8(reply.generalStatus);
  w.u8(static_cast<uint32_t>(reply.additionalStatus.size()));
  for (uint16_t s : reply.additionalStatus) w.u16(s);
  w.raw(reply.data);
  return w.take();
}

// Mirror of buildRouterReply. Everything after the additional status words becomes data, so the
// data may be empty.
RouterReply parseRouterReply(std::string_view bytes) {
  ByteReader r(bytes, "reply");
  RouterReply p;
  p.service = r.u8();
  if (!(p.service & service::kReplyBit)) throw ProtocolError("a request where a reply was expected");
  r.u8();  // reserved
  p.generalStatus = r.u8();
  const uint8_t words = r.u8();
  for (uint8_t i = 0; i < words; ++i) p.additionalStatus.push_back(r.u16());
  p.data = std::string(r.rest());
  return p;
}

// Each field is masked to its width, so an oversized value would wrap silently; buildForwardOpen
// checks sizes first for that reason. Example in the small form: size 40, Scheduled (2),
// PointToPoint (2), fixed, no redundant owner gives 0x4000 | 0x0800 | 0x28 = 0x4828.
uint32_t encodeNetworkParameters(const NetworkParameters& p, bool large) {
  const uint32_t type = static_cast<uint32_t>(p.type) & 3u;
  const uint32_t prio = static_cast<uint32_t>(p.priority) & 3u;
  if (large) {
    return (p.redundantOwner ? 1u << 31 : 0u) | type << 29 | prio << 26 | (p.variable ? 1u << 25 : 0u) |
           (p.size & 0xFFFFu);
  }
  return (p.redundantOwner ? 1u << 15 : 0u) | type << 13 | prio << 10 | (p.variable ? 1u << 9 : 0u) | (p.size & 0x1FFu);
}

// Inverse of encodeNetworkParameters. Bits outside the named fields (bit 12 in the small form,
// bits 16-24 and 28 in the large) are ignored.
NetworkParameters decodeNetworkParameters(uint32_t w, bool large) {
  NetworkParameters p;
  if (large) {
    p.size = w & 0xFFFFu;
    p.variable = (w >> 25) & 1u;
    p.priority = static_cast<Priority>((w >> 26) & 3u);
    p.type = static_cast<ConnectionType>((w >> 29) & 3u);
    p.redundantOwner = (w >> 31) & 1u;
  } else {
    p.size = w & 0x1FFu;
    p.variable = (w >> 9) & 1u;
    p.priority = static_cast<Priority>((w >> 10) & 3u);
    p.type = static_cast<ConnectionType>((w >> 13) & 3u);
    p.redundantOwner = (w >> 15) & 1u;
  }
  return p;
}

// The factor is 4 shifted left by the code: code 0 gives 4, code 3 gives 32, code 7 gives 512.
// Codes above 7 give 0.
uint32_t timeoutFactor(uint8_t code) {
  return code > 7 ? 0 : 4u << code;
}

// Sizes are checked against the limit of the chosen form, because encodeNetworkParameters would
// otherwise cut them. A connection of 600 bytes therefore needs large set. Three reserved bytes
// follow the time-out multiplier, and the parameter words are 32-bit for Large_Forward_Open and
// 16-bit otherwise. The body is then wrapped as a request to the Connection Manager with service
// 0x5B or 0x54.
std::string buildForwardOpen(const ForwardOpenRequest& q) {
  const uint32_t limit = q.large ? kMaxLargeConnectionSize : kMaxSmallConnectionSize;
  if (q.ot.size > limit || q.to.size > limit) throw ProtocolError("connection size too large for this Forward_Open");
  if (q.path.size() % 2 != 0 || q.path.size() > 510) throw ProtocolError("connection path not in whole words");
  ByteWriter w;
  w.u8(q.priorityTimeTick);
  w.u8(q.timeoutTicks);
  w.u32(q.otConnectionId);
  w.u32(q.toConnectionId);
  w.u16(q.connectionSerial);
  w.u16(q.vendorId);
  w.u32(q.originatorSerial);
  w.u8(q.timeoutMultiplier);
  w.zeros(3);
  w.u32(q.otRpi);
  if (q.large) {
    w.u32(encodeNetworkParameters(q.ot, true));
  } else {
    w.u16(encodeNetworkParameters(q.ot, false));
  }
  w.u32(q.toRpi);
  if (q.large) {
    w.u32(encodeNetworkParameters(q.to, true));
  } else {
    w.u16(encodeNetworkParameters(q.to, false));
  }
  w.u8(q.transportTrigger);
  w.u8(static_cast<uint32_t>(q.path.size() / 2));
  w.raw(q.path);
  return buildRouterRequest(q.large ? service::kLargeForwardOpen : service::kForwardOpen, connectionManagerPath(),
                            w.bytes());
}

// Any service code other than Large_Forward_Open is read as the 16-bit form. expectEnd makes
// trailing bytes an error, so the data must match the layout of buildForwardOpen exactly.
ForwardOpenRequest parseForwardOpenData(uint8_t serviceCode, std::string_view data) {
  ForwardOpenRequest q;
  q.large = serviceCode == service::kLargeForwardOpen;
  ByteReader r(data, q.large ? "Large_Forward_Open" : "Forward_Open");
  q.priorityTimeTick = r.u8();
  q.timeoutTicks = r.u8();
  q.otConnectionId = r.u32();
  q.toConnectionId = r.u32();
  q.connectionSerial = r.u16();
  q.vendorId = r.u16();
  q.originatorSerial = r.u32();
  q.timeoutMultiplier = r.u8();
  r.take(3);
  q.otRpi = r.u32();
  q.ot = decodeNetworkParameters(q.large ? r.u32() : r.u16(), q.large);
  q.toRpi = r.u32();
  q.to = decodeNetworkParameters(q.large ? r.u32() : r.u16(), q.large);
  q.transportTrigger = r.u8();
  const uint8_t words = r.u8();
  q.path = std::string(r.take(2u * words));
  r.expectEnd();
  return q;
}

// The application reply is counted in words, so an odd final byte is dropped to keep the count and
// the bytes consistent. A reserved zero byte follows the count, and the router reply carries
// status 0 with no additional words.
std::string buildForwardOpenSuccess(uint8_t requestService, const ForwardOpenSuccess& s) {
  ByteWriter w;
  w.u32(s.otConnectionId);
  w.u32(s.toConnectionId);
  w.u16(s.connectionSerial);
  w.u16(s.vendorId);
  w.u32(s.originatorSerial);
  w.u32(s.otApi);
  w.u32(s.toApi);
  w.u8(static_cast<uint32_t>(s.applicationReply.size() / 2));
  w.u8(0);
  w.raw(s.applicationReply.substr(0, s.applicationReply.size() / 2 * 2));
  return buildRouterReply({static_cast<uint8_t>(requestService | service::kReplyBit), 0, {}, w.take()});
}

// The first additional status word is the extended status and moreStatus follows it, the same
// split that parseForwardOpenReply makes. A missing remaining path size is written as 0.
std::string buildForwardOpenFailure(uint8_t requestService, const ForwardOpenFailure& f) {
  ByteWriter w;
  w.u16(f.connectionSerial);
  w.u16(f.vendorId);
  w.u32(f.originatorSerial);
  w.u8(f.remainingPathSize.value_or(0));
  w.u8(0);
  RouterReply reply{static_cast<uint8_t>(requestService | service::kReplyBit), f.generalStatus, {}, w.take()};
  if (f.extendedStatus) reply.additionalStatus.push_back(*f.extendedStatus);
  for (uint16_t s : f.moreStatus) reply.additionalStatus.push_back(s);
  return buildRouterReply(reply);
}

// A success is read strictly, with trailing bytes rejected. A failure is read leniently, because
// refusals often come with a short or empty data part.
ForwardOpenReply parseForwardOpenReply(uint8_t requestService, std::string_view bytes) {
  const RouterReply reply = parseRouterReply(bytes);
  checkRequestService(requestService, reply.service);
  ForwardOpenReply out;
  if (reply.generalStatus == general::kSuccess) {
    ByteReader r(reply.data, "Forward_Open reply");
    ForwardOpenSuccess s;
    s.otConnectionId = r.u32();
    s.toConnectionId = r.u32();
    s.connectionSerial = r.u16();
    s.vendorId = r.u16();
    s.originatorSerial = r.u32();
    s.otApi = r.u32();
    s.toApi = r.u32();
    const uint8_t words = r.u8();
    r.u8();
    s.applicationReply = std::string(r.take(2u * words));
    r.expectEnd();
    out.success = std::move(s);
    return out;
  }
  ForwardOpenFailure& f = out.failure;
  f.generalStatus = reply.generalStatus;
  // The words after the extended status go to moreStatus. For the size codes the first of them is
  // the size the adapter expects, which refusalOf reads.
  if (!reply.additionalStatus.empty()) {
    f.extendedStatus = reply.additionalStatus[0];
    f.moreStatus.assign(reply.additionalStatus.begin() + 1, reply.additionalStatus.end());
  }
  // The identifiers after the status are read when they are there; a refusal stays a refusal without them.
  if (reply.data.size() >= 8) {
    ByteReader r(reply.data, "Forward_Open failure");
    f.connectionSerial = r.u16();
    f.vendorId = r.u16();
    f.originatorSerial = r.u32();
    // The remaining path size is present only when a ninth data byte exists; otherwise it stays
    // empty.
    if (r.remaining() >= 1) f.remainingPathSize = r.u8();
  }
  return out;
}

// Unlike Forward_Open, the path word count here is followed by a reserved byte before the path.
std::string buildForwardClose(const ForwardCloseRequest& q) {
  if (q.path.size() % 2 != 0 || q.path.size() > 510) throw ProtocolError("connection path not in whole words");
  ByteWriter w;
  w.u8(q.priorityTimeTick);
  w.u8(q.timeoutTicks);
  w.u16(q.connectionSerial);
  w.u16(q.vendorId);
  w.u32(q.originatorSerial);
  w.u8(static_cast<uint32_t>(q.path.size() / 2));
  w.u8(0);
  w.raw(q.path);
  return buildRouterRequest(service::kForwardClose, connectionManagerPath(), w.bytes());
}

// Mirror of buildForwardClose; trailing bytes are rejected.
ForwardCloseRequest parseForwardCloseData(std::string_view data) {
  ByteReader r(data, "Forward_Close");
  ForwardCloseRequest q;
  q.priorityTimeTick = r.u8();
  q.timeoutTicks = r.u8();
  q.connectionSerial = r.u16();
  q.vendorId = r.u16();
  q.originatorSerial = r.u32();
  const uint8_t words = r.u8();
  r.u8();
  q.path = std::string(r.take(2u * words));
  r.expectEnd();
  return q;
}

// The service is always Forward_Close with the reply bit, and the request's serials and vendor are
// echoed. The two zero bytes serve as the size field and the reserved byte, both for success and
// for failure.
std::string buildForwardCloseReply(const ForwardCloseRequest& q, uint8_t generalStatus,
                                   std::optional<uint16_t> extendedStatus) {
  ByteWriter w;
  w.u16(q.connectionSerial);
  w.u16(q.vendorId);
  w.u32(q.originatorSerial);
  w.u8(0);  // application reply size, or remaining path size on failure
  w.u8(0);
  RouterReply reply{static_cast<uint8_t>(service::kForwardClose | service::kReplyBit), generalStatus, {}, w.take()};
  if (extendedStatus) reply.additionalStatus.push_back(*extendedStatus);
  return buildRouterReply(reply);
}

// Only the connection serial is read from the data, and only when at least two bytes are there.
// The other echoed identifiers are not checked.
ForwardCloseReply parseForwardCloseReply(std::string_view bytes) {
  const RouterReply reply = parseRouterReply(bytes);
  checkRequestService(service::kForwardClose, reply.service);
  ForwardCloseReply out;
  out.generalStatus = reply.generalStatus;
  if (!reply.additionalStatus.empty()) out.extendedStatus = reply.additionalStatus[0];
  if (reply.data.size() >= 2) {
    ByteReader r(reply.data, "Forward_Close reply");
    out.connectionSerial = r.u16();
  }
  return out;
}

}  // namespace konfex::enip
