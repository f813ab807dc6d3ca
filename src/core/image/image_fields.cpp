/*
 * Declares once each field of the image's records as a row of a constant table: its output name, a
 * reader that turns the decoded record into a uint32_t, how it is shown, and its words in the dump
 * text. The accessor functions hand these tables out as spans, and the dump loops over them.
 * fieldText and fieldDumpText turn a read value into cell text or dump text according to its
 * FieldShow.
 */
#include "core/image/image_fields.h"

#include <array>

#include "core/io/format.h"

namespace konfex {

namespace {

// Packs four bytes with the first one highest, the layout that fieldText's Ipv4 case splits back
// into dotted form.
uint32_t packed(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

using P = ParamSummary;
// The order is relied on: formatDumpText writes front() (the bit rate) before the network lines
// and the remaining rows after them.
constexpr ImageField<P> kParamFields[] = {
    {"canBitRate", [](const P& p) { return p.bitRate; }, FieldShow::Decimal, "CAN bit rate: ", " bit/s"},
    {"frameCount", [](const P& p) { return p.frameCount; }, FieldShow::Decimal, "Frame records in use: ", ""},
    {"connectionCount", [](const P& p) { return p.connectionCount; }, FieldShow::Decimal,
     "Connection records in use: ", ""},
    {"inputTotal", [](const P& p) { return p.inputTotal; }, FieldShow::Decimal, "Input bytes total: ", ""},
    {"outputTotal", [](const P& p) { return p.outputTotal; }, FieldShow::Decimal, "Output bytes total: ", ""},
    {"frameTableAddress", [](const P& p) { return p.frameTableAddress; }, FieldShow::Hex32,
     "Frame table address: ", ""},
    {"connectionTableAddress", [](const P& p) { return p.connectionTableAddress; }, FieldShow::Hex32,
     "Connection table address: ", ""},
    // The dump text shows the two checksums on a line of their own, with whether they match.
    {"checksum", [](const P& p) { return p.storedChecksum; }, FieldShow::Decimal, "", ""},
    {"computedChecksum", [](const P& p) { return p.computedChecksum; }, FieldShow::Decimal, "", ""},
};

using N = std::array<uint8_t, 12>;
// The 12 network bytes hold three addresses of four bytes each: address at 0, mask at 4, gateway
// at 8.
constexpr ImageField<N> kNetworkFields[] = {
    {"ipAddress", [](const N& n) { return packed(&n[0]); }, FieldShow::Ipv4, "IP ", ""},
    {"subnetMask", [](const N& n) { return packed(&n[4]); }, FieldShow::Ipv4, ", mask ", ""},
    {"defaultGateway", [](const N& n) { return packed(&n[8]); }, FieldShow::Ipv4, ", default gateway ", ""},
};

using C = ConnectionRecord;
constexpr ImageField<C> kConnectionFields[] = {
    {"ip", [](const C& c) { return packed(c.ip.data()); }, FieldShow::Ipv4, " adapter ", ""},
    {"startInput", [](const C& c) { return uint32_t{c.startInput}; }, FieldShow::Decimal, ": input start ", ""},
    {"numInput", [](const C& c) { return uint32_t{c.numInput}; }, FieldShow::Decimal, ", count ", ""},
    {"inputOffset", [](const C& c) { return uint32_t{c.inputOffset}; }, FieldShow::Decimal, ", offset ", ""},
    {"startOutput", [](const C& c) { return uint32_t{c.startOutput}; }, FieldShow::Decimal, "; output start ", ""},
    {"numOutput", [](const C& c) { return uint32_t{c.numOutput}; }, FieldShow::Decimal, ", count ", ""},
    {"outputOffset", [](const C& c) { return uint32_t{c.outputOffset}; }, FieldShow::Decimal, ", offset ", ""},
    {"timePoll", [](const C& c) { return c.pollTime; }, FieldShow::Decimal, "; poll ", " ms"},
    {"instanceTO", [](const C& c) { return uint32_t{c.instanceTO}; }, FieldShow::Decimal, "; T>O instance ", ""},
    {"connectionPointTO", [](const C& c) { return uint32_t{c.connPointTO}; }, FieldShow::Decimal, ", point ", ""},
    {"dimHeaderTO", [](const C& c) { return c.headerSizes & 7u; }, FieldShow::Decimal, ", header ", ""},
    {"instanceOT", [](const C& c) { return uint32_t{c.instanceOT}; }, FieldShow::Decimal, "; O>T instance ", ""},
    {"connectionPointOT", [](const C& c) { return uint32_t{c.connPointOT}; }, FieldShow::Decimal, ", point ", ""},
    {"dimHeaderOT", [](const C& c) { return (c.headerSizes >> 3) & 7u; }, FieldShow::Decimal, ", header ", ""},
};

using F = FrameRecord;
constexpr ImageField<F> kFrameFields[] = {
    {"dim", [](const F& f) { return uint32_t{f.length}; }, FieldShow::Decimal, ", length ", ""},
    {"time", [](const F& f) { return f.period; }, FieldShow::Decimal, ", period ", " ms", FrameSide::Send},
    {"onChange", [](const F& f) { return uint32_t{(f.sendFlags & kSendOnChange) != 0}; }, FieldShow::YesNo,
     ", on change ", "", FrameSide::Send},
    {"onTimer", [](const F& f) { return uint32_t{(f.sendFlags & kSendOnTimer) != 0}; }, FieldShow::YesNo, ", on timer ",
     "", FrameSide::Send},
    {"timeOut", [](const F& f) { return f.timeout; }, FieldShow::Decimal, ", timeout ", " ms", FrameSide::Receive},
};

}  // namespace

std::string fieldText(FieldShow show, uint32_t value) {
  switch (show) {
    case FieldShow::Hex32: return hexText(value, 8);
    case FieldShow::Ipv4: {
      const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
      return ipv4Text(b);
    }
    case FieldShow::YesNo: return value != 0 ? "Y" : "N";
    case FieldShow::Position: return value == kNoPosition ? "None" : std::to_string(value);
    // Decimal and any unlisted form fall back to plain decimal.
    default: return std::to_string(value);
  }
}

// Differs from fieldText only for flags ("yes"/"no") and for an unused position ("-"); every other
// value has the same text in both.
std::string fieldDumpText(FieldShow show, uint32_t value) {
  if (show == FieldShow::YesNo) return value != 0 ? "yes" : "no";
  if (show == FieldShow::Position && value == kNoPosition) return "-";
  return fieldText(show, value);
}

std::span<const ImageField<ParamSummary>> paramFields() {
  return kParamFields;
}
std::span<const ImageField<std::array<uint8_t, 12>>> networkFields() {
  return kNetworkFields;
}
std::span<const ImageField<ConnectionRecord>> connectionFields() {
  return kConnectionFields;
}
std::span<const ImageField<FrameRecord>> frameFields() {
  return kFrameFields;
}

std::string positionFieldName(size_t index) {
  // The index is 0-based, so index 0 names "byte1" and index 7 names "byte8".
  return "byte" + std::to_string(index + 1);
}

}  // namespace konfex
