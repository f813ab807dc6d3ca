// EtherNet/IP encapsulation: the 24-byte header of every TCP 44818 / UDP 44818 message, the common packet
// format (CPF) items inside it, session registration, SendRRData, ListIdentity, and the class 1 I/O packets
// on UDP 2222. Builders are pure functions; parsers take untrusted bytes and throw ProtocolError with a
// plain reason. No Debian package implements an EtherNet/IP originator, hence these few hand-written codecs.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/wire.h"
#include "core/update/address.h"

namespace konfex::enip {

inline constexpr uint16_t kExplicitPort = 44818;  // TCP: sessions; UDP: ListIdentity
inline constexpr uint16_t kIoPort = 2222;         // UDP: class 1 I/O

namespace command {
inline constexpr uint16_t kNop = 0x0000;
inline constexpr uint16_t kListServices = 0x0004;
inline constexpr uint16_t kListIdentity = 0x0063;
inline constexpr uint16_t kListInterfaces = 0x0064;
inline constexpr uint16_t kRegisterSession = 0x0065;
inline constexpr uint16_t kUnRegisterSession = 0x0066;
inline constexpr uint16_t kSendRRData = 0x006F;
inline constexpr uint16_t kSendUnitData = 0x0070;
}  // namespace command

// Encapsulation status values.
namespace encap_status {
inline constexpr uint32_t kSuccess = 0x0000;
inline constexpr uint32_t kInvalidCommand = 0x0001;
inline constexpr uint32_t kInsufficientMemory = 0x0002;
inline constexpr uint32_t kIncorrectData = 0x0003;
inline constexpr uint32_t kInvalidSession = 0x0064;
inline constexpr uint32_t kInvalidLength = 0x0065;
inline constexpr uint32_t kUnsupportedProtocol = 0x0069;
}  // namespace encap_status
// "invalid session handle" and the like, or "status 0x…" for values without a name.
std::string encapStatusText(uint32_t status);

inline constexpr size_t kHeaderSize = 24;
// The largest encapsulated data a peer may announce that we accept. Our own requests and the replies we
// expect are far smaller; a bigger announced length is refused before anything is buffered.
inline constexpr size_t kMaxMessageData = 4096;

struct Header {
  uint16_t command = 0;
  uint16_t length = 0;  // bytes of data after the header
  uint32_t session = 0;
  uint32_t status = 0;
  uint64_t context = 0;  // sender context, echoed by the target
  uint32_t options = 0;
};

struct Message {
  Header header;
  std::string data;
};

std::string buildMessage(uint16_t cmd, uint32_t session, std::string_view data, uint64_t context = 0,
                         uint32_t status = 0);
// One whole message (header and exactly `length` data bytes, nothing after).
Message parseMessage(std::string_view bytes);

// Cuts complete messages off the front of a TCP byte stream.
class StreamFramer {
 public:
  // Appends received bytes; throws ProtocolError when a header announces more than kMaxMessageData.
  void feed(std::string_view bytes);
  // The next complete message, if one is buffered.
  std::optional<Message> next();
  size_t buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// ---- Common packet format ----
namespace item {
inline constexpr uint16_t kNullAddress = 0x0000;
inline constexpr uint16_t kListIdentity = 0x000C;
inline constexpr uint16_t kConnectedAddress = 0x00A1;
inline constexpr uint16_t kConnectedData = 0x00B1;
inline constexpr uint16_t kUnconnectedData = 0x00B2;
inline constexpr uint16_t kListServices = 0x0100;
inline constexpr uint16_t kSockaddrOT = 0x8000;  // sockaddr info, originator to target
inline constexpr uint16_t kSockaddrTO = 0x8001;  // sockaddr info, target to originator
inline constexpr uint16_t kSequencedAddress = 0x8002;
}  // namespace item

struct CpfItem {
  uint16_t type = 0;
  std::string data;
  bool operator==(const CpfItem&) const = default;
};

// More items than this in one packet are refused (real packets carry two to four).
inline constexpr size_t kMaxCpfItems = 16;

std::string buildCpf(std::span<const CpfItem> items);
// Item count, then each item's type, length and data; the items must fill `bytes` exactly.
std::vector<CpfItem> parseCpf(std::string_view bytes);

// ---- Sessions and unconnected requests ----
std::string buildRegisterSession(uint64_t context = 0);
// The session handle a RegisterSession reply grants; throws when the reply refuses or is malformed.
uint32_t parseRegisterSessionReply(const Message& reply);
std::string buildUnRegisterSession(uint32_t session);

// SendRRData carrying one message router request as unconnected data (null address item + data item).
std::string buildSendRRData(uint32_t session, std::string_view routerRequest, uint64_t context = 0,
                            uint16_t timeoutSeconds = 0);
// The unconnected data item of a SendRRData message (request or reply), checking the items around it.
std::string parseSendRRData(const Message& message);

// ---- ListIdentity ----
struct Identity {
  uint16_t protocolVersion = 1;
  Ipv4 socketAddress{};  // the address the device reports for itself
  uint16_t socketPort = kExplicitPort;
  uint16_t vendorId = 0;
  uint16_t deviceType = 0;
  uint16_t productCode = 0;
  uint8_t revisionMajor = 0;
  uint8_t revisionMinor = 0;
  uint16_t status = 0;
  uint32_t serialNumber = 0;
  std::string productName;  // at most 255 bytes on the wire
  uint8_t state = 0xFF;
  bool operator==(const Identity&) const = default;
};

std::string buildListIdentityRequest(uint64_t context = 0);
// The longest time a device may wait before it answers a broadcast ListIdentity: the first two bytes of
// the request's sender context in milliseconds; 0 (or a request that cannot be read) means 2000 ms.
std::chrono::milliseconds listIdentityMaxDelay(std::string_view request);
std::string buildListIdentityReply(const Identity& identity, uint64_t context = 0);
// The identity item of a ListIdentity reply (the first one when a device lists several).
Identity parseListIdentityReply(std::string_view bytes);

// ---- Class 1 I/O packets (UDP 2222) ----
struct IoPacket {
  uint32_t connectionId = 0;
  uint32_t encapSequence = 0;       // sequenced address item: counts every packet sent
  uint16_t sequenceCount = 0;       // CIP sequence count: changes when the data are new
  std::optional<uint32_t> runIdle;  // the 32-bit run/idle header, when the format carries one
  std::string data;
  bool operator==(const IoPacket&) const = default;
};

inline constexpr uint32_t kRunBit = 0x00000001;

std::string buildIoPacket(const IoPacket& packet);
// `withRunIdle`: the direction's format carries the 32-bit header. `expectedSize`, when given, is the
// connection size granted for the direction (sequence count + header + data): fixed-size connections
// refuse any other length. Zero-length data (idle in format 1) and a bare sequence count are accepted.
IoPacket parseIoPacket(std::string_view bytes, bool withRunIdle, std::optional<size_t> expectedSize = {});

}  // namespace konfex::enip
