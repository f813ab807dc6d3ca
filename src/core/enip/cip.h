// CIP on top of the encapsulation: message router requests and replies, logical paths, the Connection
// Manager's Forward_Open / Large_Forward_Open / Forward_Close with their replies, and the names of the
// general and extended status codes an adapter answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/wire.h"

namespace konfex::enip {

namespace service {
inline constexpr uint8_t kGetAttributesAll = 0x01;
inline constexpr uint8_t kGetAttributeSingle = 0x0E;
inline constexpr uint8_t kForwardClose = 0x4E;
inline constexpr uint8_t kForwardOpen = 0x54;
inline constexpr uint8_t kLargeForwardOpen = 0x5B;
inline constexpr uint8_t kReplyBit = 0x80;
}  // namespace service

namespace general {
inline constexpr uint8_t kSuccess = 0x00;
inline constexpr uint8_t kConnectionFailure = 0x01;
inline constexpr uint8_t kPathSegmentError = 0x04;
inline constexpr uint8_t kPathDestinationUnknown = 0x05;
inline constexpr uint8_t kServiceNotSupported = 0x08;
inline constexpr uint8_t kNotEnoughData = 0x13;
inline constexpr uint8_t kTooMuchData = 0x15;
}  // namespace general

// Extended status of the Connection Manager (general status 0x01).
namespace extended {
inline constexpr uint16_t kDuplicateForwardOpen = 0x0100;
inline constexpr uint16_t kTransportTriggerNotSupported = 0x0103;
inline constexpr uint16_t kOwnershipConflict = 0x0106;
inline constexpr uint16_t kConnectionNotFound = 0x0107;
inline constexpr uint16_t kInvalidNetworkParameter = 0x0108;
inline constexpr uint16_t kInvalidConnectionSize = 0x0109;
inline constexpr uint16_t kRpiNotSupported = 0x0111;
inline constexpr uint16_t kRpiNotAcceptable = 0x0112;
inline constexpr uint16_t kOutOfConnections = 0x0113;
inline constexpr uint16_t kInvalidApplicationPath = 0x0117;
inline constexpr uint16_t kInvalidOTFixVar = 0x011F;
inline constexpr uint16_t kInvalidTOFixVar = 0x0120;
inline constexpr uint16_t kInvalidOTType = 0x0123;
inline constexpr uint16_t kInvalidTOType = 0x0124;
inline constexpr uint16_t kInvalidConfigurationSize = 0x0126;
inline constexpr uint16_t kInvalidOTSize = 0x0127;
inline constexpr uint16_t kInvalidTOSize = 0x0128;
inline constexpr uint16_t kInvalidConfigurationPath = 0x0129;
inline constexpr uint16_t kInvalidConsumingPath = 0x012A;
inline constexpr uint16_t kInvalidProducingPath = 0x012B;
inline constexpr uint16_t kConnectionTimedOut = 0x0203;
inline constexpr uint16_t kUnconnectedTimedOut = 0x0204;
inline constexpr uint16_t kInvalidSegment = 0x0315;
}  // namespace extended

// English names as the protocol documentation calls them; empty for a code without a name here.
std::string_view generalStatusName(uint8_t status);
std::string_view extendedStatusName(uint16_t status);
// "0x01/0x0127 Invalid O > T network connection size" style text for a general and optional extended code.
std::string statusText(uint8_t general, std::optional<uint16_t> extended);

// ---- Paths ----
// Logical segments: 8-bit form for values up to 255, else the 16-bit form (pad byte + u16).
void appendClass(std::string& path, uint32_t classId);
void appendInstance(std::string& path, uint32_t instance);
void appendConnectionPoint(std::string& path, uint32_t point);
// The Connection Manager: class 6, instance 1.
std::string connectionManagerPath();

struct LogicalSegment {
  enum class Kind { Class, Instance, ConnectionPoint, Attribute, Other };
  Kind kind = Kind::Other;
  uint32_t value = 0;
  bool operator==(const LogicalSegment&) const = default;
};
// The logical segments of a path (8-, 16- and 32-bit forms); throws on anything else or a cut segment.
std::vector<LogicalSegment> parseLogicalPath(std::string_view path);

// ---- Message router ----
struct RouterRequest {
  uint8_t service = 0;
  std::string path;  // whole 16-bit words
  std::string data;
};
std::string buildRouterRequest(uint8_t service, std::string_view path, std::string_view data);
RouterRequest parseRouterRequest(std::string_view bytes);

struct RouterReply {
  uint8_t service = 0;  // the request's service with kReplyBit
  uint8_t generalStatus = 0;
  std::vector<uint16_t> additionalStatus;
  std::string data;
};
std::string buildRouterReply(const RouterReply& reply);
RouterReply parseRouterReply(std::string_view bytes);

// ---- Connection Manager ----
enum class ConnectionType : uint8_t { Null = 0, Multicast = 1, PointToPoint = 2 };
enum class Priority : uint8_t { Low = 0, High = 1, Scheduled = 2, Urgent = 3 };

// The network connection parameters of one direction. 16-bit form (Forward_Open): size in bits 0-8,
// variable bit 9, priority 10-11, type 13-14, redundant owner 15. 32-bit form (Large_Forward_Open): size
// in bits 0-15, variable 25, priority 26-27, type 29-30, redundant owner 31.
struct NetworkParameters {
  uint32_t size = 0;  // bytes: sequence count + header + data
  bool variable = false;
  Priority priority = Priority::Scheduled;
  ConnectionType type = ConnectionType::PointToPoint;
  bool redundantOwner = false;
  bool operator==(const NetworkParameters&) const = default;
};
uint32_t encodeNetworkParameters(const NetworkParameters& p, bool large);
NetworkParameters decodeNetworkParameters(uint32_t word, bool large);
// The largest size the 16-bit form can carry; larger sizes need Large_Forward_Open.
inline constexpr uint32_t kMaxSmallConnectionSize = 511;
inline constexpr uint32_t kMaxLargeConnectionSize = 0xFFFF;

// Transport class 1, cyclic production trigger, client.
inline constexpr uint8_t kTransportClass1Cyclic = 0x01;

struct ForwardOpenRequest {
  bool large = false;
  uint8_t priorityTimeTick = 0x0A;  // 1024 ms per tick
  uint8_t timeoutTicks = 0x05;      // the unconnected request may take about 5 s
  uint32_t otConnectionId = 0;      // chosen by the target
  uint32_t toConnectionId = 0;      // chosen by us (point-to-point T > O)
  uint16_t connectionSerial = 0;
  uint16_t vendorId = 0;
  uint32_t originatorSerial = 0;
  uint8_t timeoutMultiplier = 0;  // code: time-out = RPI x 4 << code
  uint32_t otRpi = 0;             // microseconds
  NetworkParameters ot;
  uint32_t toRpi = 0;
  NetworkParameters to;
  uint8_t transportTrigger = kTransportClass1Cyclic;
  std::string path;  // connection path, whole words
  bool operator==(const ForwardOpenRequest&) const = default;
};
// The whole message router request (service, Connection Manager path, data).
std::string buildForwardOpen(const ForwardOpenRequest& request);
// The data of a Forward_Open (service 0x54) or Large_Forward_Open (0x5B) request; the simulated adapter's side.
ForwardOpenRequest parseForwardOpenData(uint8_t serviceCode, std::string_view data);
// The time-out multiplier code as a factor: 4, 8, 16, ... 512.
uint32_t timeoutFactor(uint8_t code);

struct ForwardOpenSuccess {
  uint32_t otConnectionId = 0;
  uint32_t toConnectionId = 0;
  uint16_t connectionSerial = 0;
  uint16_t vendorId = 0;
  uint32_t originatorSerial = 0;
  uint32_t otApi = 0;  // actual packet interval granted, microseconds
  uint32_t toApi = 0;
  std::string applicationReply;
  bool operator==(const ForwardOpenSuccess&) const = default;
};
struct ForwardOpenFailure {
  uint8_t generalStatus = 0;
  std::optional<uint16_t> extendedStatus;  // the first additional status word
  std::vector<uint16_t> moreStatus;        // the words after it (an expected size, for the size codes)
  uint16_t connectionSerial = 0;
  uint16_t vendorId = 0;
  uint32_t originatorSerial = 0;
  std::optional<uint8_t> remainingPathSize;
  bool operator==(const ForwardOpenFailure&) const = default;
};
struct ForwardOpenReply {
  std::optional<ForwardOpenSuccess> success;
  ForwardOpenFailure failure;  // when success is empty
};
std::string buildForwardOpenSuccess(uint8_t requestService, const ForwardOpenSuccess& success);
std::string buildForwardOpenFailure(uint8_t requestService, const ForwardOpenFailure& failure);
// A reply to Forward_Open or Large_Forward_Open (`requestService`); throws when it is malformed or answers
// another service. A failure whose data part is missing or cut still yields its status codes.
ForwardOpenReply parseForwardOpenReply(uint8_t requestService, std::string_view routerReply);

struct ForwardCloseRequest {
  uint8_t priorityTimeTick = 0x0A;
  uint8_t timeoutTicks = 0x05;
  uint16_t connectionSerial = 0;
  uint16_t vendorId = 0;
  uint32_t originatorSerial = 0;
  std::string path;
  bool operator==(const ForwardCloseRequest&) const = default;
};
std::string buildForwardClose(const ForwardCloseRequest& request);
ForwardCloseRequest parseForwardCloseData(std::string_view data);
std::string buildForwardCloseReply(const ForwardCloseRequest& request, uint8_t generalStatus = 0,
                                   std::optional<uint16_t> extendedStatus = {});
struct ForwardCloseReply {
  uint8_t generalStatus = 0;
  std::optional<uint16_t> extendedStatus;
  uint16_t connectionSerial = 0;
};
ForwardCloseReply parseForwardCloseReply(std::string_view routerReply);

}  // namespace konfex::enip
