/*
 * Lists this PC's IPv4 addresses through getifaddrs, turning each AF_INET entry into a
 * NetInterface with its four octets, a prefix length counted from the netmask, and its up,
 * loopback and broadcast flags. An interface with several addresses yields several entries. text()
 * formats one entry for display.
 */
#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>

namespace konfex {

std::string NetInterface::text() const {
  return name + "  " + ipv4Text(address) + "/" + std::to_string(prefix);
}

std::vector<NetInterface> ipv4Interfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  // A failing getifaddrs yields an empty list, not an error.
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    NetInterface n;
    n.name = a->ifa_name;
    sockaddr_in addr{};
    std::memcpy(&addr, a->ifa_addr, sizeof addr);
    const uint32_t host = ntohl(addr.sin_addr.s_addr);
    n.address = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16), static_cast<uint8_t>(host >> 8),
                 static_cast<uint8_t>(host)};
    if (a->ifa_netmask != nullptr) {
      sockaddr_in mask{};
      std::memcpy(&mask, a->ifa_netmask, sizeof mask);
      n.prefix = std::popcount(ntohl(mask.sin_addr.s_addr));
    }
    n.up = (a->ifa_flags & IFF_UP) != 0;
    n.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    n.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
    out.push_back(std::move(n));
  }
  freeifaddrs(list);
  return out;
}

}  // namespace konfex
