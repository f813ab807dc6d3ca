/*
 * Simulates an EtherNet/IP adapter. It parses the --identity and --assembly options, can build an
 * AdapterConfig from an EDS file, and runs AdapterCore, a protocol core without sockets that is
 * handed bytes and the current time. TCP bytes enter through onTcp, which handles sessions,
 * ListIdentity and SendRRData carrying Forward_Open, Forward_Close or Get_Attributes_All on the
 * identity object. UDP ListIdentity requests enter through onExplicitDatagram, and O > T I/O
 * packets through onIoDatagram. The caller polls due for T > O packets and timeouts, at the times
 * nextDeadline gives. Open connections live in open_, keyed by the O > T id the core assigns. Each
 * one points at an entry of config_.connections, so that list must not change while connections
 * are open.
 */
#include "adapter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/editors/eds.h"
#include "core/editors/eds_sections.h"
#include "core/editors/number_text.h"
#include "core/enip/connection.h"
#include "core/io/format.h"
#include "core/io/text.h"

namespace konfex {

namespace enip_ns = enip;
using enip::ProtocolError;

namespace {

// Gives the wire size of one direction: heartbeat connections are 2 bytes, and others are 2 plus
// the format's header bytes plus the data. For example, 8 data bytes in a format with a 4-byte
// header give 14.
uint32_t connectionSize(int fmt, uint32_t data) {
  if (fmt == enip::format::kHeartbeat) return 2;
  return 2 + enip::headerBytes(fmt) + data;
}

// Trims and parses the text. A negative result is kept only when the text contains x, X or $, and
// it is then cast to its 32-bit pattern; a negative decimal such as "-1" gives nullopt.
std::optional<uint32_t> number(std::string_view text) {
  text = trim(text);
  const auto v = parseIntText(text);
  if (!v) return std::nullopt;
  // Hexadecimal texts use all 32 bits (a serial number 0xDEADBEEF); a negative decimal is no number here.
  if (*v < 0 && text.find_first_of("xX$") == std::string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

}  // namespace

// Builds the adapter used without an EDS file: fixed identity values, a serial taken from the
// address, and one default-constructed connection.
AdapterConfig defaultAdapter(const Ipv4& address) {
  AdapterConfig c;
  c.address = address;
  c.identity.socketAddress = address;
  c.identity.vendorId = 0xFFFF;
  c.identity.deviceType = 0x0C;  // communications adapter
  c.identity.productCode = 1;
  c.identity.revisionMajor = 1;
  c.identity.revisionMinor = 1;
  // For example, an address ending in .5 gives serial 0x1005.
  c.identity.serialNumber = 0x1000u + address[3];
  c.identity.productName = "Simulated adapter";
  c.identity.state = 3;
  c.connections.push_back(AdapterConnection{});
  return c;
}

// Applies comma-separated KEY=VALUE pairs in order, with keys matched case-insensitively after
// uppercasing. Each pair is written into id as soon as it parses, so an error leaves the earlier
// pairs applied. For example, "vendor=0x10,name=A,B" sets vendorId 16 and productName "A,B".
bool applyIdentityOption(std::string_view text, enip::Identity& id, std::string& error) {
  size_t pos = 0;
  // The <= lets an empty text or a trailing comma produce an empty part, which fails the KEY=VALUE
  // test; "vendor=1," is therefore an error.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    // The name may hold commas: it takes the rest.
    std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      error = "--identity: \"" + std::string(part) + "\" is not KEY=VALUE";
      return false;
    }
    const std::string key = toUpperAscii(trim(part.substr(0, eq)));
    if (key == "NAME") {
      // The name is taken untrimmed from just after '=' to the end of the whole text, so later
      // commas and spaces belong to it.
      id.productName = std::string(text.substr(pos + eq + 1));
      // 255 is the most that the one-byte length in identityAttributes can describe.
      if (id.productName.size() > 255) id.productName.resize(255);
      return true;
    }
    const std::string_view value = trim(part.substr(eq + 1));
    if (key == "REVISION") {
      const size_t dot = value.find('.');
      const auto major = number(value.substr(0, dot));
      // Without a dot the minor revision is 0: "2" gives 2.0, and "2.3" gives 2.3.
      const auto minor = dot == std::string_view::npos ? std::optional<uint32_t>(0) : number(value.substr(dot + 1));
      if (!major || !minor || *major > 255 || *minor > 255) {
        error = "--identity: revision \"" + std::string(value) + "\" is not MAJOR.MINOR";
        return false;
      }
      id.revisionMajor = static_cast<uint8_t>(*major);
      id.revisionMinor = static_cast<uint8_t>(*minor);
    } else {
      const auto v = number(value);
      if (!v) {
        error = "--identity: " + std::string(value) + " is not a number";
        return false;
      }
      // A known key with a value over 0xFFFF falls through to the "unknown key or value out of
      // range" error; SERIAL alone takes all 32 bits.
      if (key == "VENDOR" && *v <= 0xFFFF) {
        id.vendorId = static_cast<uint16_t>(*v);
      } else if (key == "TYPE" && *v <= 0xFFFF) {
        id.deviceType = static_cast<uint16_t>(*v);
      } else if (key == "PRODUCT" && *v <= 0xFFFF) {
        id.productCode = static_cast<uint16_t>(*v);
      } else if (key == "SERIAL") {
        id.serialNumber = *v;
      } else if (key == "STATUS" && *v <= 0xFFFF) {
        id.status = static_cast<uint16_t>(*v);
      } else {
        error = "--identity: unknown key or value out of range: " + std::string(part);
        return false;
      }
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return true;
}

// Splits the text at commas into trimmed fields. For example, "150:8,100:16,4,0" sets O > T point
// 150 with 8 bytes, T > O point 100 with 16 bytes, formats 4 and 0, and the name "Connection
// 150/100". Fields are written into c as they parse, so a failure can leave c partly changed. The
// instances stay unchanged unless a fifth field sets both.
bool parseAssemblyOption(std::string_view text, AdapterConnection& c, std::string& error) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  for (;;) {
    const size_t comma = text.find(',', pos);
    fields.push_back(trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  // Parses POINT:BYTES, with both numbers limited to 0 through 0xFFFF.
  const auto pointBytes = [&](std::string_view f, uint32_t& point, uint32_t& bytes) {
    const size_t colon = f.find(':');
    if (colon == std::string_view::npos) return false;
    const auto p = number(f.substr(0, colon));
    const auto b = number(f.substr(colon + 1));
    if (!p || !b || *p > 0xFFFF || *b > 0xFFFF) return false;
    point = *p;
    bytes = *b;
    return true;
  };
  // The checks short-circuit, so the O > T pair may already be stored when the T > O pair fails.
  if (fields.size() < 2 || fields.size() > 5 || !pointBytes(fields[0], c.otPoint, c.otData) ||
      !pointBytes(fields[1], c.toPoint, c.toData)) {
    error = "--assembly " + std::string(text) +
            ": write OT_POINT:OT_BYTES,TO_POINT:TO_BYTES[,OT_FORMAT,TO_FORMAT[,INSTANCE]], e.g. 150:8,100:16,4,0";
    return false;
  }
  if (fields.size() >= 4) {
    const auto ot = number(fields[2]);
    const auto to = number(fields[3]);
    if (!ot || !to || !enip::formatKnown(static_cast<int>(*ot)) || !enip::formatKnown(static_cast<int>(*to))) {
      error = "--assembly " + std::string(text) + ": formats are 0, 1, 3 or 4";
      return false;
    }
    c.otFormat = static_cast<int>(*ot);
    c.toFormat = static_cast<int>(*to);
  } else if (fields.size() == 3) {
    error = "--assembly " + std::string(text) + ": give both formats or none";
    return false;
  }
  if (fields.size() == 5) {
    const auto inst = number(fields[4]);
    if (!inst || *inst > 0xFFFF) {
      error = "--assembly " + std::string(text) + ": the instance is 0 to 65535";
      return false;
    }
    c.otInstance = c.toInstance = *inst;
  }
  // The name is always rebuilt from the two points, replacing any earlier name.
  c.name = "Connection " + std::to_string(c.otPoint) + "/" + std::to_string(c.toPoint);
  return true;
}

// ---- EDS ----

bool adapterFromEds(const std::filesystem::path& file, AdapterConfig& config, std::vector<std::string>& warnings,
                    std::string& error) {
  // The program's own reader: the simulated adapter serves exactly the sizes Browse and Import EDS resolve.
  const EdsReadResult read = readEdsDescription(file);
  // Any read problem ends the import with no change to config.
  if (read.problem != EdsReadProblem::None) {
    error = "cannot read " + file.string() + (read.detail.empty() ? "" : ": " + read.detail);
    return false;
  }
  // Device values replace identity fields only when the EDS gives them, so absent keys keep what
  // config already held. The casts keep only as many bits as each field has.
  const EdsDevice& dev = read.sections.device;
  enip::Identity& id = config.identity;
  if (dev.vendCode) id.vendorId = static_cast<uint16_t>(*dev.vendCode);
  if (dev.prodType) id.deviceType = static_cast<uint16_t>(*dev.prodType);
  if (dev.prodCode) id.productCode = static_cast<uint16_t>(*dev.prodCode);
  if (dev.majRev) id.revisionMajor = static_cast<uint8_t>(*dev.majRev);
  if (dev.minRev) id.revisionMinor = static_cast<uint8_t>(*dev.minRev);
  if (!dev.prodName.empty()) id.productName = dev.prodName.substr(0, 255);
  // EDS connections replace the configured ones entirely; those the simulation cannot serve are
  // skipped with a warning.
  config.connections.clear();
  for (const ConnData& c : read.connections) {
    AdapterConnection a;
    a.name = detail::edsUnquoted(c.connName);
    a.otInstance = c.instanceOT;
    a.otPoint = c.connPointOT;
    a.toInstance = c.instanceTO;
    a.toPoint = c.connPointTO;
    a.otFormat = c.dimHeaderOT;
    a.toFormat = c.dimHeaderTO;
    const EdsConnectionSizes sizes = edsConnectionSizes(read.sections, c);
    // A size counts only when it is known and lies between 0 and 0xFFFF bytes.
    const auto fits = [](const EdsSize& size) { return size.bytes && *size.bytes >= 0 && *size.bytes <= 0xFFFF; };
    if (!fits(sizes.ot) || !fits(sizes.to)) {
      warnings.push_back(c.raw.keyword + ": its sizes cannot be found; left out");
      continue;
    }
    if (!enip::formatKnown(a.otFormat) || !enip::formatKnown(a.toFormat)) {
      warnings.push_back(c.raw.keyword + ": real-time formats " + std::to_string(a.otFormat) + "/" +
                         std::to_string(a.toFormat) + " are not simulated; left out");
      continue;
    }
    a.otData = static_cast<uint32_t>(*sizes.ot.bytes);
    a.toData = static_cast<uint32_t>(*sizes.to.bytes);
    config.connections.push_back(a);
  }
  // Fails when every EDS connection was skipped.
  if (config.connections.empty()) {
    error = file.string() + " offers no connection the simulated adapter can serve";
    return false;
  }
  return true;
}

// ---- AdapterCore ----

AdapterCore::AdapterCore(AdapterConfig config, std::ostream* log) : config_(std::move(config)), log_(log) {}

void AdapterCore::say(const std::string& line) {
  // A null log discards the line; std::endl flushes after each one.
  if (log_) *log_ << line << std::endl;
}

// The framer keeps partial bytes across calls, so a message split over two reads is answered once
// it is complete. Each complete message is handled in turn, and the replies are concatenated; the
// result may be empty.
std::string AdapterCore::onTcp(Client& client, std::string_view bytes, TimePoint now) {
  client.framer.feed(bytes);
  std::string out;
  while (auto m = client.framer.next()) {
    const enip::Message& msg = *m;
    switch (msg.header.command) {
      case enip::command::kRegisterSession: {
        // The body must be exactly 4 bytes; the first two hold the protocol version,
        // little-endian.
        if (msg.data.size() != 4) {
          out += enip::buildMessage(msg.header.command, 0, msg.data, msg.header.context,
                                    enip::encap_status::kInvalidLength);
          break;
        }
        const uint16_t version =
            static_cast<uint16_t>(static_cast<uint8_t>(msg.data[0]) | static_cast<uint8_t>(msg.data[1]) << 8);
        // A client registers only once: a second registration, like a wrong version, is refused
        // and keeps its current session.
        if (version != 1 || client.session != 0) {
          out += enip::buildMessage(
              msg.header.command, 0, std::string("\x01\x00\x00\x00", 4), msg.header.context,
              version != 1 ? enip::encap_status::kUnsupportedProtocol : enip::encap_status::kInvalidCommand);
          break;
        }
        // Handles come from a counter shared by all clients of this core, so two clients never
        // receive the same handle from it.
        client.session = ++nextSession_;
        out += enip::buildMessage(msg.header.command, client.session, msg.data, msg.header.context);
        break;
      }
      // UnRegisterSession and Nop get no reply; clearing the session does not close any open I/O
      // connection.
      case enip::command::kUnRegisterSession: client.session = 0; break;
      case enip::command::kListIdentity:
        // ListIdentity over TCP is answered by rebuilding it as a request and sending it through
        // the datagram path, so both transports give the same reply.
        out += onExplicitDatagram(enip::buildMessage(msg.header.command, 0, {}, msg.header.context));
        break;
      case enip::command::kNop: break;
      case enip::command::kSendRRData:
        // SendRRData needs a nonzero session equal to the one this client registered.
        if (msg.header.session == 0 || msg.header.session != client.session) {
          out += enip::buildMessage(msg.header.command, msg.header.session, {}, msg.header.context,
                                    enip::encap_status::kInvalidSession);
          break;
        }
        out += unconnected(client, msg, now);
        break;
      default:
        out += enip::buildMessage(msg.header.command, msg.header.session, {}, msg.header.context,
                                  enip::encap_status::kInvalidCommand);
    }
  }
  return out;
}

// Unwraps the SendRRData envelope, answers the router request inside it, and wraps the answer in a
// null-address item and an unconnected-data item. A malformed envelope gets an encapsulation error
// instead of a CIP reply.
std::string AdapterCore::unconnected(Client& client, const enip::Message& msg, TimePoint now) {
  std::string request;
  try {
    request = enip::parseSendRRData(msg);
  } catch (const ProtocolError& e) {
    say("refused a malformed SendRRData: " + std::string(e.what()));
    return enip::buildMessage(msg.header.command, msg.header.session, {}, msg.header.context,
                              enip::encap_status::kIncorrectData);
  }
  std::string reply;
  enip::RouterRequest rq;
  try {
    rq = enip::parseRouterRequest(request);
  } catch (const ProtocolError&) {
    reply = enip::buildRouterReply({0x80, enip::general::kNotEnoughData, {}, {}});
  }
  // An empty reply means the router request parsed, so dispatch by path and service follows.
  if (reply.empty()) {
    const std::string cm = enip::connectionManagerPath();
    std::string identityPath;
    enip::appendClass(identityPath, 0x01);
    enip::appendInstance(identityPath, 0x01);
    const uint8_t replyService = static_cast<uint8_t>(rq.service | enip::service::kReplyBit);
    // Dispatch order is: Forward_Open and Forward_Close on the connection manager, then
    // Get_Attributes_All on class 1 instance 1. Any other service on those two paths gets "service
    // not supported", and any other path gets "path destination unknown".
    if (rq.path == cm &&
        (rq.service == enip::service::kForwardOpen || rq.service == enip::service::kLargeForwardOpen)) {
      reply = forwardOpen(rq, client.peer, now);
    } else if (rq.path == cm && rq.service == enip::service::kForwardClose) {
      reply = forwardClose(rq);
    } else if (rq.path == identityPath && rq.service == enip::service::kGetAttributesAll) {
      reply = enip::buildRouterReply({replyService, 0, {}, identityAttributes()});
    } else if (rq.path == cm || rq.path == identityPath) {
      reply = enip::buildRouterReply({replyService, enip::general::kServiceNotSupported, {}, {}});
    } else {
      reply = enip::buildRouterReply({replyService, enip::general::kPathDestinationUnknown, {}, {}});
    }
  }
  const enip::CpfItem items[] = {{enip::item::kNullAddress, {}}, {enip::item::kUnconnectedData, reply}};
  enip::ByteWriter w;
  w.u32(0);
  w.u16(0);
  w.raw(enip::buildCpf(items));
  return enip::buildMessage(enip::command::kSendRRData, msg.header.session, w.bytes(), msg.header.context);
}

// Writes the identity fields in a fixed order. The name goes last, after a one-byte length, so a
// name longer than 255 bytes would not fit that length.
std::string AdapterCore::identityAttributes() const {
  const enip::Identity& id = config_.identity;
  enip::ByteWriter w;
  w.u16(id.vendorId);
  w.u16(id.deviceType);
  w.u16(id.productCode);
  w.u8(id.revisionMajor);
  w.u8(id.revisionMinor);
  w.u16(id.status);
  w.u32(id.serialNumber);
  w.u8(static_cast<uint32_t>(id.productName.size()));
  w.raw(id.productName);
  return w.take();
}

// Parses the request, then applies the checks in order; the first failure returns a Forward_Open
// failure carrying its extended status. On success it stores a new Open under a fresh O > T id and
// returns the success reply.
std::string AdapterCore::forwardOpen(const enip::RouterRequest& rq, const Ipv4& originator, TimePoint now) {
  enip::ForwardOpenRequest q;
  try {
    q = enip::parseForwardOpenData(rq.service, rq.data);
  } catch (const ProtocolError& e) {
    // A parse error whose message says "too short" is answered with "not enough data"; any other
    // parse error is answered with "too much data".
    const bool shortData = std::string_view(e.what()).find("too short") != std::string_view::npos;
    enip::RouterReply r{static_cast<uint8_t>(rq.service | enip::service::kReplyBit),
                        shortData ? enip::general::kNotEnoughData : enip::general::kTooMuchData,
                        {},
                        {}};
    say("refused a Forward_Open: " + std::string(e.what()));
    return enip::buildRouterReply(r);
  }
  enip::ForwardOpenFailure f;
  f.connectionSerial = q.connectionSerial;
  f.vendorId = q.vendorId;
  f.originatorSerial = q.originatorSerial;
  // The failure echoes the request's serial, vendor and originator serial so the originator can
  // match it. A size mismatch also carries the expected size as an extra status word.
  const auto refuse = [&](uint16_t ext, std::optional<uint16_t> expected = {}) {
    f.generalStatus = enip::general::kConnectionFailure;
    f.extendedStatus = ext;
    if (expected) f.moreStatus.push_back(*expected);
    say("refused serial " + hexText(q.connectionSerial, 4) + ": " + enip::statusText(1, ext) +
        (expected ? " expected " + std::to_string(*expected) : ""));
    return enip::buildForwardOpenFailure(rq.service, f);
  };
  // Only class 1 cyclic, point-to-point, fixed-size connections are accepted, with a timeout
  // multiplier up to 7 and both RPIs between 1 000 and 10 000 000 microseconds.
  if (q.transportTrigger != enip::kTransportClass1Cyclic) return refuse(enip::extended::kTransportTriggerNotSupported);
  if (q.timeoutMultiplier > 7) return refuse(enip::extended::kRpiNotSupported);
  if (q.ot.type != enip::ConnectionType::PointToPoint) return refuse(enip::extended::kInvalidOTType);
  if (q.to.type != enip::ConnectionType::PointToPoint) return refuse(enip::extended::kInvalidTOType);
  if (q.ot.variable) return refuse(enip::extended::kInvalidOTFixVar);
  if (q.to.variable) return refuse(enip::extended::kInvalidTOFixVar);
  if (q.otRpi < 1000 || q.toRpi < 1000 || q.otRpi > 10000000 || q.toRpi > 10000000) {
    return refuse(enip::extended::kRpiNotSupported);
  }
  // Path: class 4, instance, O > T point, [instance], T > O point.
  std::vector<enip::LogicalSegment> segs;
  try {
    segs = enip::parseLogicalPath(q.path);
  } catch (const ProtocolError&) {
    return refuse(enip::extended::kInvalidSegment);
  }
  using Kind = enip::LogicalSegment::Kind;
  // Shape A has a single instance shared by both directions; shape B gives the T > O direction its
  // own instance.
  const bool shapeA = segs.size() == 4 && segs[1].kind == Kind::Instance && segs[2].kind == Kind::ConnectionPoint &&
                      segs[3].kind == Kind::ConnectionPoint;
  const bool shapeB = segs.size() == 5 && segs[1].kind == Kind::Instance && segs[2].kind == Kind::ConnectionPoint &&
                      segs[3].kind == Kind::Instance && segs[4].kind == Kind::ConnectionPoint;
  // When neither shape matches, the short-circuit returns before segs[0] is read, so an empty path
  // is never indexed.
  if ((!shapeA && !shapeB) || segs[0].kind != Kind::Class || segs[0].value != 4) {
    return refuse(enip::extended::kInvalidSegment);
  }
  const uint32_t otInstance = segs[1].value;
  const uint32_t otPoint = segs[2].value;
  const uint32_t toInstance = shapeB ? segs[3].value : otInstance;
  const uint32_t toPoint = segs.back().value;
  const AdapterConnection* offer = nullptr;
  bool consumerKnown = false;
  // The first connection matching both points is taken. consumerKnown separates an unknown O > T
  // point (consuming path) from an unknown T > O point with a known O > T point (producing path).
  for (const auto& c : config_.connections) {
    if (c.otPoint != otPoint) continue;
    consumerKnown = true;
    if (c.toPoint == toPoint) {
      offer = &c;
      break;
    }
  }
  if (!consumerKnown) return refuse(enip::extended::kInvalidConsumingPath);
  if (!offer) return refuse(enip::extended::kInvalidProducingPath);
  if (offer->otInstance != otInstance || offer->toInstance != toInstance) {
    return refuse(enip::extended::kInvalidApplicationPath);
  }
  const uint32_t otSize = connectionSize(offer->otFormat, offer->otData);
  const uint32_t toSize = connectionSize(offer->toFormat, offer->toData);
  // The sizes in the request must equal the computed wire sizes exactly; for example, 8 data bytes
  // plus a 4-byte header need 14.
  if (q.ot.size != otSize) return refuse(enip::extended::kInvalidOTSize, static_cast<uint16_t>(otSize));
  if (q.to.size != toSize) return refuse(enip::extended::kInvalidTOSize, static_cast<uint16_t>(toSize));
  // The same serial triad again is a duplicate. A different vendor or originator serial on an O >
  // T point already in use is an ownership conflict. The same originator may open another
  // connection on that point.
  for (const auto& [id, o] : open_) {
    if (o.serial == q.connectionSerial && o.vendor == q.vendorId && o.originatorSerial == q.originatorSerial) {
      return refuse(enip::extended::kDuplicateForwardOpen);
    }
    if (o.offer->otPoint == otPoint && (o.vendor != q.vendorId || o.originatorSerial != q.originatorSerial)) {
      return refuse(enip::extended::kOwnershipConflict);
    }
  }
  if (static_cast<int>(open_.size()) >= config_.maxConnections) return refuse(enip::extended::kOutOfConnections);

  Open o;
  o.otId = ++nextConnectionId_;
  o.toId = q.toConnectionId;  // point-to-point T > O: the originator's choice
  o.serial = q.connectionSerial;
  o.vendor = q.vendorId;
  o.originatorSerial = q.originatorSerial;
  o.originator = originator;
  o.offer = offer;
  o.otApi = std::chrono::microseconds(q.otRpi);
  o.toApi = std::chrono::microseconds(q.toRpi);
  // For example, an O > T RPI of 10 000 us with a factor of 4 gives 40 ms, unless
  // config_.minTimeout is longer.
  o.timeout =
      std::max<std::chrono::microseconds>(config_.minTimeout, o.otApi * enip::timeoutFactor(q.timeoutMultiplier));
  // nextSend = now makes the first T > O packet due at the next call to due; lastOT = now starts
  // the timeout clock at the open.
  o.nextSend = now;
  o.lastOT = now;
  open_[o.otId] = o;
  say("opened serial " + hexText(q.connectionSerial, 4) + " for " + ipv4Text(originator) + ": O > T " +
      std::to_string(otSize) + " bytes, T > O " + std::to_string(toSize) + " bytes, RPI " + std::to_string(q.toRpi) +
      " us");
  enip::ForwardOpenSuccess s{o.otId, o.toId, q.connectionSerial, q.vendorId, q.originatorSerial, q.otRpi, q.toRpi, {}};
  return enip::buildForwardOpenSuccess(rq.service, s);
}

// A close matches the serial triad only, not the connection ids or the sender's address. An
// unknown triad gets "connection not found".
std::string AdapterCore::forwardClose(const enip::RouterRequest& rq) {
  enip::ForwardCloseRequest q;
  try {
    q = enip::parseForwardCloseData(rq.data);
  } catch (const ProtocolError&) {
    return enip::buildRouterReply(
        {static_cast<uint8_t>(rq.service | enip::service::kReplyBit), enip::general::kNotEnoughData, {}, {}});
  }
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    const Open& o = it->second;
    if (o.serial == q.connectionSerial && o.vendor == q.vendorId && o.originatorSerial == q.originatorSerial) {
      open_.erase(it);
      say("closed serial " + hexText(q.connectionSerial, 4));
      return enip::buildForwardCloseReply(q);
    }
  }
  return enip::buildForwardCloseReply(q, enip::general::kConnectionFailure, enip::extended::kConnectionNotFound);
}

// Returns empty for unparseable input or any command other than ListIdentity, so the caller sends
// nothing. The reply always reports config_.address as the socket address.
std::string AdapterCore::onExplicitDatagram(std::string_view bytes) {
  enip::Message m;
  try {
    m = enip::parseMessage(bytes);
  } catch (const ProtocolError&) {
    return {};
  }
  if (m.header.command != enip::command::kListIdentity) return {};
  enip::Identity id = config_.identity;
  id.socketAddress = config_.address;
  return enip::buildListIdentityReply(id, m.header.context);
}

// A packet is dropped silently unless it has exactly two items, an 8-byte sequenced address whose
// id is in open_, comes from the originator's address, and has the O > T size. Only an accepted
// packet refreshes lastOT, which keeps the connection from timing out.
void AdapterCore::onIoDatagram(std::string_view bytes, const Ipv4& from, TimePoint now) {
  // Find the connection by the id in the sequenced address item before trusting anything else.
  enip::IoPacket probe;
  std::vector<enip::CpfItem> items;
  try {
    items = enip::parseCpf(bytes);
  } catch (const ProtocolError&) {
    return;
  }
  // Checking the item size first keeps r.u32 inside the 8 bytes.
  if (items.size() != 2 || items[0].type != enip::item::kSequencedAddress || items[0].data.size() != 8) return;
  enip::ByteReader r(items[0].data, "sequenced address item");
  auto it = open_.find(r.u32());
  if (it == open_.end() || it->second.originator != from) return;
  Open& o = it->second;
  try {
    probe = enip::parseIoPacket(bytes, o.offer->otFormat == enip::format::kRunIdle,
                                connectionSize(o.offer->otFormat, o.offer->otData));
  } catch (const ProtocolError&) {
    return;
  }
  o.lastOT = now;
  if (probe.runIdle && (*probe.runIdle & enip::kRunBit)) {
    ++outputsInRun_;
    // The RUN message is logged once per connection, while outputsInRun_ counts every RUN packet.
    if (!o.runSeen) say("serial " + hexText(o.serial, 4) + ": outputs in RUN mode");
    o.runSeen = true;
  }
}

// Walks open_, dropping connections whose last O > T packet is older than their timeout; erase
// returns the next iterator. Each remaining connection whose send time has come gets one T > O
// packet.
std::vector<AdapterCore::Outgoing> AdapterCore::due(TimePoint now) {
  std::vector<Outgoing> out;
  for (auto it = open_.begin(); it != open_.end();) {
    Open& o = it->second;
    if (now - o.lastOT > o.timeout) {
      say("serial " + hexText(o.serial, 4) + " timed out: no O > T packet for " +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(o.timeout).count()) + " ms");
      it = open_.erase(it);
      continue;
    }
    if (now >= o.nextSend) {
      enip::IoPacket p;
      p.connectionId = o.toId;
      // The encapsulation and CIP sequence numbers advance by one per packet; counter is kept
      // separately for the data bytes.
      p.encapSequence = ++o.encapSequence;
      ++o.counter;
      p.sequenceCount = ++o.sequenceCount;
      const int fmt = o.offer->toFormat;
      if (fmt != enip::format::kHeartbeat) {
        // Run/idle format packets always claim RUN; heartbeat packets carry no data at all.
        if (fmt == enip::format::kRunIdle) p.runIdle = enip::kRunBit;
        p.data.resize(o.offer->toData);
        for (size_t i = 0; i < p.data.size(); ++i) {
          // Without --count each byte holds its own index; with it the first four bytes count packets.
          p.data[i] = static_cast<char>(config_.count && i < 4 ? (o.counter >> (8 * i)) & 0xFF : i & 0xFF);
        }
      }
      out.push_back({o.originator, enip::buildIoPacket(p)});
      o.nextSend += o.toApi;
      // The schedule keeps a fixed cadence but does not burst to catch up. With a 10 ms RPI,
      // nextSend at 100 ms and a call at 135 ms, 110 is not after 135, so the next send moves to
      // 145 ms.
      if (o.nextSend <= now) o.nextSend = now + o.toApi;
    }
    ++it;
  }
  return out;
}

// Returns the earliest send time or timeout over all open connections, or nullopt when none are
// open. A timeout fires only once now passes lastOT + timeout, because due tests with >.
std::optional<AdapterCore::TimePoint> AdapterCore::nextDeadline() const {
  std::optional<TimePoint> next;
  for (const auto& [id, o] : open_) {
    const TimePoint t = std::min(o.nextSend, o.lastOT + std::chrono::duration_cast<Clock::duration>(o.timeout));
    next = next ? std::min(*next, t) : t;
  }
  return next;
}

}  // namespace konfex
