// The CAN bus seam over Qt's CAN bus module (plugins socketcan, peakcan, virtualcan, ...). Buses live on
// the thread that opens them and need its Qt event loop running.
#pragma once

#include "core/bus/can_bus.h"
#include "core/lang/text_table.h"

namespace konfex {

class QtCanBusProvider final : public CanBusProvider {
 public:
  // `texts` words the reasons of our own (a plugin that is missing); Qt's own reasons come as Qt gives them.
  explicit QtCanBusProvider(const TextTable& texts) : texts_(texts) {}

  std::vector<std::string> availableBuses() override;
  OpenedBus open(const BusName& name, const BusOptions& options, BusCallbacks callbacks) override;

 private:
  const TextTable& texts_;
};

// Keeps the plugins' informational chatter (a virtual bus server starting, clients connecting) off stderr;
// their warnings still show.
void quietCanBusLogging();

// Microseconds since 1970 by the wall clock: the time stamp of frames that come without one.
int64_t wallClockUs();

}  // namespace konfex
