// The CAN bus seam: open a bus by its name `PLUGIN:INTERFACE`, write frames, and receive frames and errors
// through callbacks on the opener's thread. The real one is Qt's CAN bus module (platform/qt_can_bus.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bus/can_frame.h"

namespace konfex {

struct BusOptions {
  std::optional<uint32_t> bitRate;  // bit/s; nullopt: the interface's own
  bool listenOnly = false;          // asked for where the plugin offers it
};

// A callback must not destroy the bus that calls it.
struct BusCallbacks {
  // Frames as they arrive, error frames included, in order.
  std::function<void(std::span<const CanFrame>)> frames;
  // A fault of the bus; `gone` when it closed and delivers nothing more.
  std::function<void(const std::string& reason, bool gone)> error;
};

class CanBus {
 public:
  virtual ~CanBus() = default;
  virtual const BusName& name() const = 0;
  // False with the reason when the frame was not taken.
  virtual bool write(const CanFrame& frame, std::string* reason = nullptr) = 0;
  // Frames written but not yet on the bus.
  virtual int64_t pendingWrites() const = 0;
  // True when listen-only was asked for and the plugin took it.
  virtual bool listeningOnly() const = 0;
  // The bit rate the bus was opened with; nullopt when the interface keeps its own (SocketCAN: ip link).
  virtual std::optional<uint32_t> appliedBitRate() const { return std::nullopt; }
};

struct OpenedBus {
  std::unique_ptr<CanBus> bus;
  std::string error;  // why not, when bus is null
};

class CanBusProvider {
 public:
  virtual ~CanBusProvider() = default;
  // The buses the plugins find, as bus names ("socketcan:can0", "virtualcan:can0", ...).
  virtual std::vector<std::string> availableBuses() = 0;
  virtual OpenedBus open(const BusName& name, const BusOptions& options, BusCallbacks callbacks) = 0;
};

}  // namespace konfex
