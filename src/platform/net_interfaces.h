// The network interfaces of this PC that carry IPv4, for choosing where a browse broadcasts.
#pragma once

#include <string>
#include <vector>

#include "core/update/address.h"

namespace konfex {

struct NetInterface {
  std::string name;  // "eth0"
  Ipv4 address{};
  int prefix = 0;  // bits of the subnet mask
  bool up = false;
  bool loopback = false;
  bool broadcast = false;    // the interface can send broadcasts
  std::string text() const;  // "eth0  192.168.1.20/24"
};

// The interfaces with an IPv4 address, in the system's order; one entry per address.
std::vector<NetInterface> ipv4Interfaces();

}  // namespace konfex
