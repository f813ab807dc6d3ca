// Endpoint <-> sockaddr_in for the POSIX socket files of this folder, written once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/udp.h"

namespace konfex {

inline sockaddr_in toSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  std::memcpy(&a.sin_addr, e.address.data(), 4);
  return a;
}

inline Endpoint fromSockaddr(const sockaddr_in& a) {
  Endpoint e;
  std::memcpy(e.address.data(), &a.sin_addr, 4);
  e.port = ntohs(a.sin_port);
  return e;
}

}  // namespace konfex
