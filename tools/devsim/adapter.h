// A simulated EtherNet/IP adapter, strict as a real one: it accepts a Forward_Open exactly when the path,
// the sizes (and so the formats) and the connection type match one of its connections, and refuses
// otherwise with the status a strict adapter gives, the expected size included. AdapterCore holds the
// protocol without sockets (tests and fuzzing drive it); SimAdapter puts it on TCP 44818, UDP 2222 and
// UDP 44818 of one address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/cip.h"
#include "core/enip/encapsulation.h"
#include "core/update/address.h"

namespace konfex {

// One I/O connection the adapter offers.
struct AdapterConnection {
  std::string name = "Exclusive Owner";
  uint32_t otInstance = 1;  // the instances and points the path must name
  uint32_t otPoint = 101;
  uint32_t toInstance = 1;
  uint32_t toPoint = 100;
  int otFormat = 4;  // real-time formats: decide the header bytes the sizes include
  int toFormat = 0;
  uint32_t otData = 32;  // data bytes the adapter consumes / produces
  uint32_t toData = 32;
};

struct AdapterConfig {
  Ipv4 address{127, 0, 0, 2};
  enip::Identity identity;
  std::vector<AdapterConnection> connections;
  bool count = false;  // input bytes change with every packet
  int maxConnections = 16;
  // The adapter never declares the scanner gone sooner than this, so a busy PC does not lose a test.
  std::chrono::milliseconds minTimeout{100};
};

// The default adapter: one exclusive-owner connection on points 101 (O > T, 32 bytes, run/idle header)
// and 100 (T > O, 32 bytes, modeless), instance 1 - what a fresh table row asks for with 32 bytes each way.
AdapterConfig defaultAdapter(const Ipv4& address);

// "--identity vendor=1,type=12,product=7,revision=2.1,serial=0x1234,name=Valve island"; false with `error`.
bool applyIdentityOption(std::string_view text, enip::Identity& identity, std::string& error);
// "--assembly OT_POINT:OT_BYTES,TO_POINT:TO_BYTES[,OT_FORMAT,TO_FORMAT[,INSTANCE]]" adds one connection.
bool parseAssemblyOption(std::string_view text, AdapterConnection& connection, std::string& error);
// The identity ([Device]) and the connections ([Connection Manager] with the sizes of their assemblies) of
// an EDS file; connections whose sizes cannot be found are left out and named in `warnings`.
bool adapterFromEds(const std::filesystem::path& file, AdapterConfig& config, std::vector<std::string>& warnings,
                    std::string& error);

class AdapterCore {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  AdapterCore(AdapterConfig config, std::ostream* log = nullptr);

  // One TCP client's state.
  struct Client {
    Ipv4 peer{};
    uint32_t session = 0;
    enip::StreamFramer framer;
  };
  // Bytes from a TCP client; returns what to send back. Throws enip::ProtocolError when the stream
  // cannot be framed (the caller drops the client).
  std::string onTcp(Client& client, std::string_view bytes, TimePoint now);
  // A UDP 44818 datagram (ListIdentity); returns the reply or empty.
  std::string onExplicitDatagram(std::string_view bytes);
  // A UDP 2222 datagram (O > T).
  void onIoDatagram(std::string_view bytes, const Ipv4& from, TimePoint now);

  struct Outgoing {
    Ipv4 to;
    std::string bytes;
  };
  // The T > O packets due at `now`; also drops connections whose O > T timed out.
  std::vector<Outgoing> due(TimePoint now);
  std::optional<TimePoint> nextDeadline() const;

  size_t openConnections() const { return open_.size(); }
  const AdapterConfig& config() const { return config_; }
  // Out-of-band figures for tests and benchmarks: the intervals between T > O packets actually sent.
  uint64_t outputsInRun() const { return outputsInRun_; }

 private:
  struct Open {
    uint32_t otId, toId;
    uint16_t serial, vendor;
    uint32_t originatorSerial;
    Ipv4 originator;
    const AdapterConnection* offer;
    std::chrono::microseconds otApi, toApi;
    std::chrono::microseconds timeout;
    TimePoint nextSend, lastOT;
    uint32_t encapSequence = 0;
    uint16_t sequenceCount = 0;
    uint32_t counter = 0;
    bool runSeen = false;
  };
  std::string unconnected(Client& client, const enip::Message& message, TimePoint now);
  std::string forwardOpen(const enip::RouterRequest& request, const Ipv4& originator, TimePoint now);
  std::string forwardClose(const enip::RouterRequest& request);
  std::string identityAttributes() const;
  void say(const std::string& line);

  AdapterConfig config_;
  std::ostream* log_;
  std::map<uint32_t, Open> open_;  // by O > T connection id
  uint32_t nextSession_ = 0x100;
  uint32_t nextConnectionId_ = 0x10000;
  uint64_t outputsInRun_ = 0;
};

// The adapter on its sockets: TCP 44818, UDP 2222 and UDP 44818 of config.address, plus a shared UDP 44818
// listener on every address that answers broadcasts only. Runs until `stop` is set.
class SimAdapter {
 public:
  SimAdapter(AdapterConfig config, std::ostream& log);
  ~SimAdapter();
  void run(const std::atomic<bool>& stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace konfex
