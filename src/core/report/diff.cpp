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
#include "core/image/image_fields.h"
#include "core/io/files.h"
#include "core/io/format.h"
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

// ---- Records as lists of named fields, by the image's field tables

// Every field a connection record carries; the address is its key.
Fields connectionFieldList(const ConnectionRecord& c) {
  Fields f;
  for (const auto& field : connectionFields().subspan(1))
    f.emplace_back(field.name, fieldText(field.show, field.read(c)));
  // Bits the compiler never sets: only a hand-made image has them.
  if ((c.headerSizes >> 6) != 0) f.emplace_back("headerBits", hexText(c.headerSizes));
  return f;
}

// Every field a frame record carries, the identifier and format aside (its key).
Fields frameFieldList(const FrameRecord& f, bool send) {
  Fields out;
  for (const auto& field : frameFields())
    if (carries(field.side, send)) out.emplace_back(field.name, fieldText(field.show, field.read(f)));
  for (size_t k = 0; k < f.positions.size(); ++k)
    out.emplace_back(positionFieldName(k), fieldText(FieldShow::Position, f.positions[k]));
  // What the compiler leaves at zero for this kind of frame: shown only where an image holds more.
  for (const auto& field : frameFields())
    if (!carries(field.side, send) && field.show == FieldShow::Decimal && field.read(f) != 0)
      out.emplace_back(field.name, fieldText(field.show, field.read(f)));
  if (const uint8_t other = static_cast<uint8_t>(f.sendFlags & ~(kSendFrame | kSendOnChange | kSendOnTimer));
      other != 0 || (!send && f.sendFlags != 0))
    out.emplace_back("sendFlags", hexText(f.sendFlags));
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
  return {{"cobId", hexText(f.identifier & ~kExtendedIdentifier)},
          {"format", extended ? "2.0B (29 bits)" : "2.0A (11 bits)"}};
}

std::string networkText(const std::array<uint8_t, 12>& n) {
  return ipv4Text(&n[0]) + " " + ipv4Text(&n[4]) + " " + ipv4Text(&n[8]);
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
  const auto field = [&out](std::string_view name, std::string before, std::string after) {
    if (before != after) out.push_back({std::string(name), std::move(before), std::move(after)});
  };
  const ParamSummary &p = a.params, &q = b.params;
  const auto compare = [&field](const auto& f, const auto& before, const auto& after) {
    field(f.name, fieldText(f.show, f.read(before)), fieldText(f.show, f.read(after)));
  };
  compare(paramFields().front(), p, q);  // the bit rate
  for (const auto& f : networkFields()) compare(f, p.network, q.network);
  // The second copy repeats the first whenever ParGen.xml exists; it is news only when it does not.
  if (p.networkCopy != q.networkCopy && !(p.networkCopy == p.network && q.networkCopy == q.network))
    field("networkCopy", networkText(p.networkCopy), networkText(q.networkCopy));
  // The counts and totals follow from the tables, the checksum from everything: the tables' own
  // differences say more. The table addresses are fixed, so a difference there is news.
  for (const auto& f : paramFields())
    if (f.show == FieldShow::Hex32) compare(f, p, q);
  std::string before, after;
  for (size_t i = 0; i < kParamBlockSize; ++i) {
    if (a.block[i] == b.block[i] || explainedOffset(i)) continue;
    for (auto [text, side] : {std::pair{&before, a.block}, std::pair{&after, b.block}})
      *text += (text->empty() ? "" : " ") + hexText(i, 3) + "=" + hexDigits(side[i], 2);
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
    const auto& address = connectionFields().front();
    return std::vector<std::pair<std::string, std::string>>{
        {std::string(address.name), fieldText(address.show, address.read(c))}};
  };
  out.connections = diffTables(a.connections, b.connections, connectionKey, connectionFieldList);
  out.receiveFrames =
      diffTables(a.receive, b.receive, frameKey, [](const FrameRecord& f) { return frameFieldList(f, false); });
  out.sendFrames = diffTables(a.send, b.send, frameKey, [](const FrameRecord& f) { return frameFieldList(f, true); });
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
