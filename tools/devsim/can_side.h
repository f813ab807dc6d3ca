// konfex-devsim --can: the simulated gateway's CAN side on a bus, running the configuration image the
// simulator holds (received by an update, or loaded from a file) with the rules of core/bus/gateway.h.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "core/bus/can_bus.h"
#include "core/bus/gateway.h"

#include <QObject>

class QTimer;

namespace konfex {

class CanSide final : public QObject {
  Q_OBJECT

 public:
  CanSide(CanBusProvider& buses, BusName name, std::ostream& log, bool verbose);
  ~CanSide() override;

  // Opens the bus; false with the reason.
  bool open(std::string& error);
  // Runs this image from now on (an image without frames leaves the bus quiet).
  void load(std::string_view image);
  // Set when the bus went away; the simulator then stops.
  bool gone() const { return gone_; }

 private:
  void onFrames(std::span<const CanFrame> frames);
  void tick();
  void sendAll(const GatewaySim::Step& step);
  void schedule();
  void say(const std::string& text);

  CanBusProvider& buses_;
  BusName name_;
  std::ostream& log_;
  bool verbose_;
  std::unique_ptr<CanBus> bus_;
  GatewaySim sim_;
  QTimer* timer_;
  bool gone_ = false;
};

// Microseconds of the steady clock.
int64_t steadyUs();

}  // namespace konfex
