// J1939 identifiers: the 29-bit CAN identifier split into priority, parameter group number (PGN), source
// address and, for PDU1 groups (PDU format below 240), the destination address; and rebuilt from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace konfex {

struct J1939Id {
  int priority = 6;  // 0..7
  uint32_t pgn = 0;  // 18 bits: extended data page, data page, PDU format, and the group extension for PDU2
  uint8_t source = 0;
  std::optional<uint8_t> destination;  // PDU1 only; its byte is no part of the PGN there
  bool operator==(const J1939Id&) const = default;
};

J1939Id splitJ1939(uint32_t id);
// The identifier of those parts; a PDU1 PGN takes the destination (0xFF, global, when none).
uint32_t joinJ1939(const J1939Id& parts);

// The PGN of an identifier, as matching by PGN compares it.
inline uint32_t j1939Pgn(uint32_t id) {
  return splitJ1939(id).pgn;
}

// The identifier with another source address and, when given, another priority.
uint32_t rewriteJ1939(uint32_t id, std::optional<uint8_t> source, std::optional<int> priority);

// "0xFEF1" (at least four hexadecimal digits).
std::string pgnText(uint32_t pgn);

}  // namespace konfex
