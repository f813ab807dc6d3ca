/*
 * Turns decoded images, text tables and EDS connection lists into ordered JSON for the --json
 * outputs. The image's fields come from the field tables: fieldJson picks each value's JSON type
 * from the field's show kind, and addFields writes the fields in table order. imageJson adds what
 * the tables do not cover: the size and checksum flags, both network blocks, record numbers, the
 * frame direction and the split identifier.
 */
#include "cli_json.h"

#include <cstdio>

#include "core/image/image_fields.h"
#include "core/io/format.h"

namespace konfex::cli {

using json = Json;

namespace {

// A field's value in JSON: numbers as numbers, addresses as dotted text, flags as true/false, a byte
// position as a number or null.
template <typename Record>
json fieldJson(const ImageField<Record>& f, const Record& r) {
  // The field reads its value from the record as a 32-bit number, whatever width it is stored in.
  const uint32_t value = f.read(r);
  switch (f.show) {
    case FieldShow::Ipv4: return fieldText(f.show, value);
    case FieldShow::YesNo: return value != 0;
    // kNoPosition marks an unused position and becomes null; any other position stays a number.
    case FieldShow::Position: return value == kNoPosition ? json(nullptr) : json(value);
    default: return value;
  }
}

template <typename Record>
void addFields(json& o, std::span<const ImageField<Record>> fields, const Record& r) {
  // Keys appear in table order because Json is ordered_json.
  for (const auto& f : fields) o[std::string(f.name)] = fieldJson(f, r);
}

json networkJson(const std::array<uint8_t, 12>& n) {
  json o = json::object();
  addFields(o, networkFields(), n);
  return o;
}

}  // namespace

Json imageJson(const DecodedImage& img) {
  json o = json::object();
  o["size"] = img.size;
  o["sizeMatches"] = img.sizeMatches();
  // Without a parameter block, "parameters" is still present, as null.
  if (img.params) {
    const ParamSummary& p = *img.params;
    json params = json::object();
    addFields(params, paramFields(), p);
    params["network"] = networkJson(p.network);
    params["networkCopy"] = networkJson(p.networkCopy);
    params["checksumMatches"] = img.checksumMatches();
    o["parameters"] = std::move(params);
  } else {
    o["parameters"] = nullptr;
  }
  json connections = json::array();
  for (const auto& [n, c] : img.connections) {
    // "record" is the first key of each entry, ahead of the table's fields.
    json entry = {{"record", n}};
    addFields(entry, connectionFields(), c);
    connections.push_back(std::move(entry));
  }
  o["connections"] = std::move(connections);
  json frames = json::array();
  for (const auto& [n, f] : img.frames) {
    json positions = json::array();
    for (const uint16_t p : f.positions) positions.push_back(p == kNoPosition ? json(nullptr) : json(p));
    // The kExtendedIdentifier bit is masked out of "identifier" and reported as the separate
    // "extended" flag. A frame whose sendFlags contain kSendFrame is "send"; every other frame is
    // "receive".
    json entry = {{"record", n},
                  {"direction", (f.sendFlags & kSendFrame) != 0 ? "send" : "receive"},
                  {"identifier", f.identifier & ~kExtendedIdentifier},
                  {"extended", (f.identifier & kExtendedIdentifier) != 0}};
    addFields(entry, frameFields(), f);
    entry["positions"] = std::move(positions);
    frames.push_back(std::move(entry));
  }
  o["frames"] = std::move(frames);
  return o;
}

Json textsJson(const TextTable& table) {
  json texts = json::array();
  // One string per text index, from 0 to kTextCount - 1.
  for (int i = 0; i < kTextCount; ++i) texts.push_back(table[i]);
  return texts;
}

Json edsJson(const std::vector<ConnData>& connections, const std::vector<EdsConnectionSizes>& sizes) {
  static constexpr const char* kKeys[kEdsGridColumns] = {"connection",  "name",        "help",
                                                         "instanceOT",  "connPointOT", "instanceTO",
                                                         "connPointTO", "dimHeaderOT", "dimHeaderTO"};
  json list = json::array();
  for (size_t n = 0; n < connections.size(); ++n) {
    const ConnData& c = connections[n];
    json o = json::object();
    const auto cells = edsGridTexts(c);
    // Cell i is paired with kKeys[i], so edsGridTexts must not return more than kEdsGridColumns
    // cells.
    for (size_t i = 0; i < cells.size(); ++i) o[kKeys[i]] = cells[i];
    o["raw"] = {{"keyword", c.raw.keyword},
                {"triggerTransport", c.raw.triggerTransport},
                {"connectionParameters", c.raw.connectionParameters},
                {"rateSizeFormat", c.raw.rateSizeFormat},
                {"path", c.raw.path},
                {"pathBytes", hexBytes(c.raw.pathBytes, " ")}};
    const auto size = [](const EdsSize& s) { return s.bytes ? json(*s.bytes) : json(nullptr); };
    // A connection with no entry in sizes gets null, the same as an unknown size.
    o["sizeOT"] = n < sizes.size() ? size(sizes[n].ot) : json(nullptr);
    o["sizeTO"] = n < sizes.size() ? size(sizes[n].to) : json(nullptr);
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace konfex::cli
