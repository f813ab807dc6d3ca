// The fields of the image's records, each declared once as a row of a table: the one name every output
// uses for it (konfex-cli dump --json, diff, the report's columns by the same order), how to read it from
// the decoded record, how to show it, and its words in the dump text. Outputs loop over these tables, so a
// field added here shows up in all of them under one name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/image/bank_image.h"
#include "core/image/image_dump.h"

namespace konfex {

enum class FieldShow : uint8_t {
  Decimal,   // 500
  Hex32,     // 0x0000ABCD
  Ipv4,      // 192.168.0.5 (the value holds the four bytes, first byte highest)
  YesNo,     // a flag: "Y"/"N" as the table cells write it, "yes"/"no" in the dump text
  Position,  // a byte position of the data array, or "None" (kNoPosition)
};

// Which frame records carry a field.
enum class FrameSide : uint8_t { Both, Send, Receive };

template <typename Record>
struct ImageField {
  std::string_view name;
  uint32_t (*read)(const Record&);
  FieldShow show;
  std::string_view dumpBefore;  // the dump text's words before the value (", count ")
  std::string_view dumpAfter;   // and after it (" ms")
  FrameSide side = FrameSide::Both;
};

// The value as the configuration's cells write it: decimal, "0x0000ABCD", dotted, "Y"/"N", "None".
std::string fieldText(FieldShow show, uint32_t value);
// The same in the dump text's words ("yes"/"no", "-" for no position).
std::string fieldDumpText(FieldShow show, uint32_t value);

// The parameter block's numbers; its network addresses are networkFields() of ParamSummary::network and
// of ParamSummary::networkCopy.
std::span<const ImageField<ParamSummary>> paramFields();
// The three addresses of a network (ipAddress, subnetMask, defaultGateway).
std::span<const ImageField<std::array<uint8_t, 12>>> networkFields();
// A connection record, in the order the dump text lists them; the address comes first.
std::span<const ImageField<ConnectionRecord>> connectionFields();
// A frame record's fields besides its identifier, format and byte positions.
std::span<const ImageField<FrameRecord>> frameFields();
// The byte positions of a frame are fields "byte1" ... "byte8".
std::string positionFieldName(size_t index);

inline bool carries(FrameSide side, bool send) {
  return side == FrameSide::Both || (side == FrameSide::Send) == send;
}

}  // namespace konfex
