/*
 * Splits 29-bit J1939 identifiers into priority (bits 26-28), PGN (bits 8-25) and source (bits
 * 0-7), and joins such parts back together. For PDU1 groups the PDU-specific byte is a destination
 * and is zero in the PGN.
 */
#include "core/candb/j1939.h"

#include "core/io/format.h"

namespace konfex {

namespace {

constexpr uint32_t kPdu2From = 240;  // PDU format 240 and above: broadcast groups with a group extension

}  // namespace

J1939Id splitJ1939(uint32_t id) {
  J1939Id parts;
  parts.priority = static_cast<int>((id >> 26) & 7u);
  const uint32_t pduFormat = (id >> 16) & 0xFFu;
  const auto specific = static_cast<uint8_t>((id >> 8) & 0xFFu);
  parts.source = static_cast<uint8_t>(id & 0xFFu);
  // For example, 0x18EA21F9 gives priority 6, PDU format 0xEA, PGN 0xEA00, destination 0x21 and
  // source 0xF9.
  if (pduFormat < kPdu2From) {
    parts.pgn = (id >> 8) & 0x3FF00u;
    parts.destination = specific;
  } else {
    parts.pgn = (id >> 8) & 0x3FFFFu;
  }
  return parts;
}

uint32_t joinJ1939(const J1939Id& parts) {
  uint32_t pgn = parts.pgn & 0x3FFFFu;
  // A PDU1 PGN has its low byte replaced by the destination, or by 0xFF when none is given.
  if (((pgn >> 8) & 0xFFu) < kPdu2From) pgn = (pgn & 0x3FF00u) | parts.destination.value_or(0xFF);
  return (static_cast<uint32_t>(parts.priority & 7) << 26) | (pgn << 8) | parts.source;
}

uint32_t rewriteJ1939(uint32_t id, std::optional<uint8_t> source, std::optional<int> priority) {
  // Only the named fields are replaced; all other bits of the identifier stay as they were.
  if (source) id = (id & ~0xFFu) | *source;
  if (priority) id = (id & ~(7u << 26)) | (static_cast<uint32_t>(*priority & 7) << 26);
  return id;
}

std::string pgnText(uint32_t pgn) {
  return hexText(pgn, 4);
}

}  // namespace konfex
