#include "core/report/diff.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "core/image/bank_image.h"
#include "core/image/image_dump.h"
#include "core/io/files.h"
#include "core/store/configurations.h"

namespace konfex {

namespace fs = std::filesystem;

DiffSide loadDiffSide(const fs::path& folderOrImage) {
  std::error_code ec;
  if (fs::is_directory(folderOrImage, ec)) {
    const CompileResult compiled = compileImage(ProjectPaths::in(folderOrImage));
    return {std::vector<uint8_t>(compiled.image.begin(), compiled.image.end()), true};
  }
  const std::string bytes = readFile(folderOrImage);
  return {std::vector<uint8_t>(bytes.begin(), bytes.end()), false};
}

std::pair<DiffSide, DiffSide> loadDiffSides(const fs::path& before, const fs::path& after) {
  auto second = std::async(std::launch::async, [&after] { return loadDiffSide(after); });
  DiffSide first;
  try {
    first = loadDiffSide(before);
  } catch (...) {
    second.wait();  // the other thread still uses `after`
    throw;
  }
  return {std::move(first), second.get()};
}

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string dotted(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string hexId(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string position(uint16_t p) {
  return p == kNoPosition ? "None" : std::to_string(p);
}

std::string yesNo(bool flag) {
  return flag ? "Y" : "N";
}

// ---- Records as lists of named fields

// Every field a connection record carries; the address is its key.
Fields connectionFields(const ConnectionRecord& c) {
  Fields f = {{"startInput", std::to_string(c.startInput)},
              {"numInput", std::to_string(c.numInput)},
              {"inputOffset", std::to_string(c.inputOffset)},
              {"startOutput", std::to_string(c.startOutput)},
              {"numOutput", std::to_string(c.numOutput)},
              {"outputOffset", std::to_string(c.outputOffset)},
              {"timePoll", std::to_string(c.pollTime)},
              {"instanceTO", std::to_string(c.instanceTO)},
              {"connectionPointTO", std::to_string(c.connPointTO)},
              {"instanceOT", std::to_string(c.instanceOT)},
              {"connectionPointOT", std::to_string(c.connPointOT)},
              {"dimHeaderTO", std::to_string(c.headerSizes & 7u)},
              {"dimHeaderOT", std::to_string((c.headerSizes >> 3) & 7u)}};
  // Bits the compiler never sets: only a hand-made image has them.
  if ((c.headerSizes >> 6) != 0) f.emplace_back("headerBits", hexId(c.headerSizes));
  return f;
}

// Every field a frame record carries, the identifier and format aside (its key).
Fields frameFields(const FrameRecord& f, bool send) {
  Fields out = {{"dim", std::to_string(f.length)}};
  if (send) {
    out.emplace_back("time", std::to_string(f.period));
    out.emplace_back("onChange", yesNo((f.sendFlags & kSendOnChange) != 0));
    out.emplace_back("onTimer", yesNo((f.sendFlags & kSendOnTimer) != 0));
  } else {
    out.emplace_back("timeOut", std::to_string(f.timeout));
  }
  for (size_t k = 0; k < f.positions.size(); ++k)
    out.emplace_back("byte" + std::to_string(k + 1), position(f.positions[k]));
  // What the compiler leaves at zero for this kind of frame: shown only where an image holds more.
  if (send && f.timeout != 0) out.emplace_back("timeOut", std::to_string(f.timeout));
  if (!send && f.period != 0) out.emplace_back("time", std::to_string(f.period));
  if (const uint8_t other = static_cast<uint8_t>(f.sendFlags & ~(kSendFrame | kSendOnChange | kSendOnTimer));
      other != 0 || (!send && f.sendFlags != 0))
    out.emplace_back("sendFlags", hexId(f.sendFlags));
  out.emplace_back("reserved", std::to_string(f.reserved12) + " " + std::to_string(f.reserved15));
  return out;
}

// The fields of `after` that differ from `before`; a field only one side lists counts as "" on the other.
std::vector<FieldChange> changedFields(const Fields& before, const Fields& after) {
  std::vector<FieldChange> out;
  // Plain loop variables, not structured bindings: clang 14 cannot capture those in a lambda.
  for (const auto& field : before) {
    const auto it = std::find_if(after.begin(), after.end(), [&](const auto& f) { return f.first == field.first; });
    const std::string now = it == after.end() ? std::string() : it->second;
    if (now != field.second) out.push_back({field.first, field.second, now});
  }
  for (const auto& field : after)
    if (std::none_of(before.begin(), before.end(), [&](const auto& f) { return f.first == field.first; }))
      out.push_back({field.first, "", field.second});
  return out;
}

// ---- Matching records by key

template <typename Record>
struct Keyed {
  uint64_t key;  // orders and matches
  size_t order;  // place in the image: the n-th record with the same key matches the n-th
  const Record* record;
  const uint8_t* raw;  // its 32 bytes in the image: equal bytes need no field by field look
};

template <typename Record, typename KeyOf, typename Describe>
TableDiff diffTables(const std::vector<Keyed<Record>>& beforeIn, const std::vector<Keyed<Record>>& afterIn, KeyOf keyOf,
                     Describe describe) {
  auto before = beforeIn, after = afterIn;
  const auto less = [](const Keyed<Record>& a, const Keyed<Record>& b) {
    return std::tie(a.key, a.order) < std::tie(b.key, b.order);
  };
  std::sort(before.begin(), before.end(), less);
  std::sort(after.begin(), after.end(), less);
  TableDiff out;
  size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    if (j == after.size() || (i < before.size() && before[i].key < after[j].key)) {
      out.removed.push_back({keyOf(*before[i].record), describe(*before[i].record), {}});
      ++i;
    } else if (i == before.size() || after[j].key < before[i].key) {
      out.added.push_back({keyOf(*after[j].record), describe(*after[j].record), {}});
      ++j;
    } else {
      if (!std::equal(before[i].raw, before[i].raw + kRecordSize, after[j].raw)) {
        auto changes = changedFields(describe(*before[i].record), describe(*after[j].record));
        if (!changes.empty()) out.changed.push_back({keyOf(*before[i].record), {}, std::move(changes)});
      }
      ++i;
      ++j;
    }
  }
  return out;
}

struct Decoded {
  ParamSummary params;
  std::span<const uint8_t> block;
  std::vector<Keyed<ConnectionRecord>> connections;
  std::vector<Keyed<FrameRecord>> receive, send;
  DecodedImage image;
};

Decoded decode(std::span<const uint8_t> bytes) {
  Decoded d;
  d.image = decodeImage(bytes);
  if (!d.image.params)
    throw std::invalid_argument("not a configuration image: " + std::to_string(bytes.size()) + " bytes");
  d.params = *d.image.params;
  d.block = bytes.subspan(kParamBlockOffset, kParamBlockSize);
  for (const auto& [n, c] : d.image.connections)
    d.connections.push_back({uint64_t{c.ip[0]} << 24 | uint64_t{c.ip[1]} << 16 | uint64_t{c.ip[2]} << 8 | c.ip[3], n,
                             &c, bytes.data() + kConnectionTableOffset + n * kRecordSize});
  for (const auto& [n, f] : d.image.frames) {
    // 11-bit identifiers first, each format by identifier.
    (((f.sendFlags & kSendFrame) != 0) ? d.send : d.receive)
        .push_back({uint64_t{f.identifier >> 31} << 32 | (f.identifier & ~kExtendedIdentifier), n, &f,
                    bytes.data() + kFrameTableOffset + n * kRecordSize});
  }
  return d;
}

std::vector<std::pair<std::string, std::string>> frameKey(const FrameRecord& f) {
  const bool extended = (f.identifier & kExtendedIdentifier) != 0;
  return {{"cobId", hexId(f.identifier & ~kExtendedIdentifier)},
          {"format", extended ? "2.0B (29 bits)" : "2.0A (11 bits)"}};
}

std::string networkText(const std::array<uint8_t, 12>& n) {
  return dotted(&n[0]) + " " + dotted(&n[4]) + " " + dotted(&n[8]);
}

// Parameter block offsets whose bytes the fields above already explain, or that follow from the tables
// (counts, totals) or from everything (the checksum).
bool explainedOffset(size_t offset) {
  const auto in = [offset](size_t start, size_t length) { return offset >= start && offset < start + length; };
  return in(block::kBitRate, 4) || in(block::kAddress, 12) || in(block::kAddressCopy, 12) ||
         in(block::kFrameCount, 4) || in(block::kInputTotal, 4) || in(block::kOutputTotal, 4) ||
         in(block::kFrameTableAddress, 4) || in(block::kConnectionCount, 4) || in(block::kConnectionTableAddress, 4) ||
         in(block::kChecksum, 4);
}

std::vector<FieldChange> diffParameters(const Decoded& a, const Decoded& b) {
  std::vector<FieldChange> out;
  const auto field = [&out](const char* name, std::string before, std::string after) {
    if (before != after) out.push_back({name, std::move(before), std::move(after)});
  };
  const ParamSummary &p = a.params, &q = b.params;
  field("canBitRate", std::to_string(p.bitRate), std::to_string(q.bitRate));
  field("ipAddress", dotted(&p.network[0]), dotted(&q.network[0]));
  field("subnetMask", dotted(&p.network[4]), dotted(&q.network[4]));
  field("defaultGateway", dotted(&p.network[8]), dotted(&q.network[8]));
  // The second copy repeats the first whenever ParGen.xml exists; it is news only when it does not.
  if (p.networkCopy != q.networkCopy && !(p.networkCopy == p.network && q.networkCopy == q.network))
    field("networkCopy", networkText(p.networkCopy), networkText(q.networkCopy));
  field("frameTableAddress", hex32(p.frameTableAddress), hex32(q.frameTableAddress));
  field("connectionTableAddress", hex32(p.connectionTableAddress), hex32(q.connectionTableAddress));
  std::string before, after;
  for (size_t i = 0; i < kParamBlockSize; ++i) {
    if (a.block[i] == b.block[i] || explainedOffset(i)) continue;
    char text[24];
    std::snprintf(text, sizeof text, "%s0x%03zX=%02X", before.empty() ? "" : " ", i, a.block[i]);
    before += text;
    std::snprintf(text, sizeof text, "%s0x%03zX=%02X", after.empty() ? "" : " ", i, b.block[i]);
    after += text;
  }
  field("otherBlockBytes", before, after);
  return out;
}

}  // namespace

ConfigDiff diffImages(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  const Decoded a = decode(before), b = decode(after);
  ConfigDiff out;
  out.identical = before.size() == after.size() && std::equal(before.begin(), before.end(), after.begin());
  out.parameters = diffParameters(a, b);
  const auto connectionKey = [](const ConnectionRecord& c) {
    return std::vector<std::pair<std::string, std::string>>{{"address", dotted(c.ip.data())}};
  };
  out.connections = diffTables(a.connections, b.connections, connectionKey, connectionFields);
  out.receiveFrames =
      diffTables(a.receive, b.receive, frameKey, [](const FrameRecord& f) { return frameFields(f, false); });
  out.sendFrames = diffTables(a.send, b.send, frameKey, [](const FrameRecord& f) { return frameFields(f, true); });
  // An added or removed frame lists only the bytes it has (those beyond its length are always None), and
  // its reserved bytes only when an image holds something there.
  for (TableDiff* t : {&out.receiveFrames, &out.sendFrames})
    for (auto* list : {&t->added, &t->removed})
      for (RecordDiff& r : *list) {
        const int length = std::stoi(r.fields.front().second);  // "dim" comes first
        std::erase_if(r.fields, [length](const auto& f) {
          return (f.first.size() == 5 && f.first.starts_with("byte") && f.first[4] - '0' > length &&
                  f.second == "None") ||
                 (f.first == "reserved" && f.second == "0 0");
        });
      }
  return out;
}

namespace {

std::string keyText(const RecordDiff& r) {
  std::string text;
  for (const auto& [name, value] : r.key) text += (text.empty() ? "" : " ") + value;
  return text;
}

void tableText(std::string& out, const char* what, const TableDiff& t) {
  for (const RecordDiff& r : t.removed) {
    out += std::string("removed ") + what + " " + keyText(r) + ":";
    for (const auto& [name, value] : r.fields) out += " " + name + "=" + value;
    out += "\n";
  }
  for (const RecordDiff& r : t.added) {
    out += std::string("added ") + what + " " + keyText(r) + ":";
    for (const auto& [name, value] : r.fields) out += " " + name + "=" + value;
    out += "\n";
  }
  for (const RecordDiff& r : t.changed) {
    out += std::string("changed ") + what + " " + keyText(r) + ":";
    for (const FieldChange& c : r.changes) out += " " + c.field + " " + c.before + " -> " + c.after + ";";
    out.back() = '\n';
  }
}

}  // namespace

std::string formatDiffText(const ConfigDiff& diff) {
  std::string out;
  for (const FieldChange& c : diff.parameters)
    out += "parameter " + c.field + ": " + c.before + " -> " + c.after + "\n";
  tableText(out, "connection", diff.connections);
  tableText(out, "receive frame", diff.receiveFrames);
  tableText(out, "send frame", diff.sendFrames);
  if (diff.same())
    out += diff.identical ? "same configuration; the images are byte-identical\n"
                          : "same configuration; the images are not byte-identical (the same records in another "
                            "order)\n";
  return out;
}

}  // namespace konfex
