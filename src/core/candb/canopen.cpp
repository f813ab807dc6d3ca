/*
 * Reads a CANopen device description and derives PDOs, table rows and signals from it. Reader
 * makes one pass over the lines and appends a CoObject for each object or sub-object section;
 * key=value lines fill the current object or the file's device, file and commissioning fields. At
 * the end it sorts the objects by index and sub-index and drops repeated sections.
 * CanOpenFile::find, and everything built on it, needs that sorted order. canOpenPdos reads each
 * PDO's communication and mapping parameters through readValue and coValue, which resolves
 * $NODEID. frameFromPdo, heartbeatFrame and pdoMessage then turn the PDOs into table rows or
 * signal-model messages.
 */
#include "core/candb/canopen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

// Warnings past this count are not stored; run() counts them in dropped_ and adds one summary
// warning at the end.
constexpr size_t kMaxWarnings = 1000;
constexpr std::string_view kNodeId = "$NODEID";

// Index in bits 8..23 and sub-index in the low byte, so comparing keys orders by index first, then
// sub-index; 0x1800 sub 1 gives 0x180001.
uint32_t keyOf(uint16_t index, uint8_t sub) {
  return (uint32_t{index} << 8) | sub;
}

// The [XXXX] section of an array or record sits at sub-index 0 beside its [XXXXsub0]; it describes the
// object, not a value.
bool isObjectHeader(const CoObject& o) {
  // A section with no ObjectType keeps the default 7 and is a value unless SubNumber or
  // CompactSubObj is set; an unreadable number reads as 0 and also does not make it a header.
  return o.objectType == 8 || o.objectType == 9 || o.subNumber > 0 || o.compactSubObj > 0;
}

// A plain integer: optional sign, then 0x hexadecimal, leading-0 octal or decimal, nothing after it.
std::optional<int64_t> plainInteger(std::string_view t) {
  // Examples: "0x1A0" is read in base 16, "010" in base 8 (value 8), "-0x10" gives -16; a lone "0"
  // stays decimal. "0x" alone drops its "0" as octal and fails on "x". Values above 2^62 are
  // refused, so the negation cannot overflow.
  t = trim(t);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.size() > 1 && t[0] == '0') {
    base = 8;
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  if (ec != std::errc() || end != t.data() + t.size() || value > uint64_t{1} << 62) return std::nullopt;
  const auto v = static_cast<int64_t>(value);
  return negative ? -v : v;
}

// The hexadecimal number of a section name ("1A00", "1a00sub2"); nullopt when not all hex digits.
std::optional<uint32_t> hexNumber(std::string_view t) {
  // At most four digits, so an index always fits 16 bits; a sub-index result is checked against
  // 0xFF by the caller. from_chars takes no "0x" prefix and no sign here.
  if (t.empty() || t.size() > 4) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// A linear scan that returns the first case-insensitive match.
size_t findNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (equalsNoCase(text.substr(i, part.size()), part)) return i;
  return std::string_view::npos;
}

enum class SectionKind { Other, Object, Sub, Names, Values, DeviceInfo, FileInfo, Commissioning };

struct Section {
  SectionKind kind = SectionKind::Other;
  uint16_t index = 0;
  uint8_t sub = 0;
};

// Returns nullopt only for a "sub" suffix whose number is not hex or exceeds 0xFF ("1A00sub100").
// Every other unknown name gives Other, whose entries are read and ignored. "1A00sub2" gives Sub
// 0x1A00/2, and "1A00Name" gives Names.
std::optional<Section> sectionOf(std::string_view name) {
  if (equalsNoCase(name, "DeviceInfo")) return Section{SectionKind::DeviceInfo};
  if (equalsNoCase(name, "FileInfo")) return Section{SectionKind::FileInfo};
  if (equalsNoCase(name, "DeviceComissioning") || equalsNoCase(name, "DeviceCommissioning"))
    return Section{SectionKind::Commissioning};
  if (name.size() < 4) return Section{};
  const auto index = hexNumber(name.substr(0, 4));
  if (!index) return Section{};
  const std::string_view rest = name.substr(4);
  const auto idx = static_cast<uint16_t>(*index);
  if (rest.empty()) return Section{SectionKind::Object, idx};
  // "sub" must be followed by at least one digit; "1A00sub" alone falls through to Other.
  if (rest.size() > 3 && equalsNoCase(rest.substr(0, 3), "sub")) {
    const auto sub = hexNumber(rest.substr(3));
    if (!sub || *sub > 0xFF) return std::nullopt;
    return Section{SectionKind::Sub, idx, static_cast<uint8_t>(*sub)};
  }
  if (equalsNoCase(rest, "Name")) return Section{SectionKind::Names, idx};
  if (equalsNoCase(rest, "Value")) return Section{SectionKind::Values, idx};
  return Section{};  // a section of another kind that happens to start with four hex digits ("Comments" does not)
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  CanOpenFile run() {
    // Skips a UTF-8 byte order mark.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    LineEndFinder ends(text_);
    size_t pos = 0;
    int line = 0;
    // The `<=` lets an empty text, or a text ending in a line end, still pass one last (empty)
    // line; the break below ends the loop once a line reaches the end of the text.
    while (pos <= text_.size()) {
      const size_t end = ends.next(pos);
      ++line;
      statement(trim(text_.substr(pos, end - pos)), line);
      if (end >= text_.size()) break;
      // Steps past the line end: CR directly followed by LF as two characters, any other end as
      // one.
      pos = end + ((text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1);
    }
    if (dropped_ > 0)
      file_.warnings.push_back(
          {dropped_ == 1 ? msg::kDbcOneMoreWarning : msg::kDbcMoreWarnings, {std::to_string(dropped_)}});
    // A stable sort keeps repeated sections in file order, so the loop below keeps the first and
    // drops the later one.
    std::stable_sort(file_.objects.begin(), file_.objects.end(), [](const CoObject& a, const CoObject& b) {
      return keyOf(a.index, a.sub) < keyOf(b.index, b.sub);
    });
    // A section given twice: the later one is skipped, as its values would otherwise mix.
    std::vector<CoObject> unique;
    unique.reserve(file_.objects.size());
    // Only neighbours with the same key and the same header status count as repeats. An array's
    // [XXXX] header and its [XXXXsub0] share a key and are both kept, but a [XXXX] that reads as a
    // value next to a [XXXXsub0] loses the later one.
    for (CoObject& o : file_.objects) {
      if (!unique.empty() && keyOf(unique.back().index, unique.back().sub) == keyOf(o.index, o.sub) &&
          isHeader(unique.back()) == isHeader(o)) {
        warn(o.line, msg::kCoSectionAgain, {coObjectText(o.index, o.sub)});
        continue;
      }
      unique.push_back(std::move(o));
    }
    file_.objects = std::move(unique);
    return std::move(file_);
  }

 private:
  static bool isHeader(const CoObject& o) { return isObjectHeader(o); }

  // Once the cap is reached, further warnings are only counted, never stored.
  void warn(int line, std::string_view key, std::vector<std::string> values = {}) {
    if (file_.warnings.size() >= kMaxWarnings) {
      ++dropped_;
      return;
    }
    file_.warnings.push_back({key, std::move(values), line});
  }

  void statement(std::string_view s, int line) {
    // Blank lines and ';' comment lines are skipped without a warning.
    if (s.empty() || s.front() == ';') return;
    if (s.front() == '[') {
      const size_t close = s.find(']');
      // An unclosed bracket clears the section, so the key=value lines after it are skipped until
      // the next readable section.
      if (close == std::string_view::npos) {
        warn(line, msg::kCoLineNotRead);
        section_.reset();
        return;
      }
      const std::string_view name = trim(s.substr(1, close - 1));
      section_ = sectionOf(name);
      if (!section_) {
        warn(line, msg::kCoLineNotRead);
        return;
      }
      if (section_->kind == SectionKind::Object || section_->kind == SectionKind::Sub) {
        CoObject o;
        o.index = section_->index;
        o.sub = section_->sub;
        o.line = line;
        file_.objects.push_back(std::move(o));
        // objectAt_ stays valid because objects are only appended during the pass; run() sorts
        // them only after the last line.
        objectAt_ = file_.objects.size() - 1;
      }
      return;
    }
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
      warn(line, msg::kCoLineNotRead);
      return;
    }
    // Also covers lines before the first section, since section_ starts empty.
    if (!section_) return;  // inside a section that could not be read: already warned
    const std::string_view key = trim(s.substr(0, eq));
    const std::string_view value = trim(s.substr(eq + 1));
    switch (section_->kind) {
      case SectionKind::Object:
      case SectionKind::Sub: objectEntry(file_.objects[objectAt_], key, value, line); break;
      case SectionKind::DeviceInfo:
        if (equalsNoCase(key, "ProductName")) file_.productName = std::string(value);
        if (equalsNoCase(key, "VendorName")) file_.vendorName = std::string(value);
        break;
      case SectionKind::FileInfo:
        if (equalsNoCase(key, "FileName")) file_.fileName = std::string(value);
        break;
      case SectionKind::Commissioning:
        if (equalsNoCase(key, "NodeID") || equalsNoCase(key, "NodeId")) {
          const auto node = plainInteger(value);
          // Only 1..127 is taken; an empty value is skipped quietly, and any other value warns and
          // leaves nodeId unset.
          if (node && *node >= 1 && *node <= 127)
            file_.nodeId = static_cast<int>(*node);
          else if (!value.empty())
            warn(line, msg::kCoBadNodeId, {std::string(value)});
        }
        break;
      case SectionKind::Names:
      case SectionKind::Values: {
        // The other keys are sub-index numbers read by plainInteger, so a leading 0 makes them
        // octal ("010" is sub 8).
        if (equalsNoCase(key, "NrOfEntries")) break;
        const auto sub = plainInteger(key);
        if (!sub || *sub < 0 || *sub > 255) {
          warn(line, msg::kCoLineNotRead);
          break;
        }
        // Entries are appended in file order; compactText later returns the first one for a given
        // index and sub-index.
        auto& list = section_->kind == SectionKind::Names ? file_.compactNames : file_.compactValues;
        list.push_back({section_->index, static_cast<uint8_t>(*sub), std::string(value)});
        break;
      }
      case SectionKind::Other: break;
    }
  }

  void objectEntry(CoObject& o, std::string_view key, std::string_view value, int line) {
    // Unreadable values and values outside 0..0xFFFF warn and give 0.
    const auto number = [&]() -> int {
      const auto v = plainInteger(value);
      if (!v || *v < 0 || *v > 0xFFFF) {
        warn(line, msg::kCoLineNotRead);
        return 0;
      }
      return static_cast<int>(*v);
    };
    // Keys not listed here are ignored without a warning.
    if (equalsNoCase(key, "ParameterName"))
      o.name = std::string(value);
    else if (equalsNoCase(key, "ObjectType"))
      o.objectType = number();
    else if (equalsNoCase(key, "DataType"))
      o.dataType = number();
    else if (equalsNoCase(key, "DefaultValue"))
      o.defaultValue = std::string(value);
    else if (equalsNoCase(key, "ParameterValue"))
      o.parameterValue = std::string(value);
    else if (equalsNoCase(key, "SubNumber"))
      o.subNumber = number();
    else if (equalsNoCase(key, "CompactSubObj"))
      o.compactSubObj = std::min(number(), 254);
  }

  std::string_view text_;
  CanOpenFile file_;
  std::optional<Section> section_;
  size_t objectAt_ = 0;
  size_t dropped_ = 0;
};

// A linear search that returns the first match, or nullptr.
const std::string* compactText(const std::vector<CanOpenFile::Compact>& list, uint16_t index, uint8_t sub) {
  for (const auto& c : list)
    if (c.index == index && c.sub == sub) return &c.text;
  return nullptr;
}

// The value the device runs with: a DCF's ParameterValue wins over the DefaultValue.
const std::string& valueText(const CoObject& o) {
  // A ParameterValue that is blank after trimming falls back to the DefaultValue.
  return o.parameterValue && !trim(*o.parameterValue).empty() ? *o.parameterValue : o.defaultValue;
}

struct ValueRead {
  std::optional<int64_t> value;
  std::optional<Note> problem;
};

// Three outcomes: nothing (no object, or blank text), a problem note (needs a node, or unreadable
// text), or a value.
ValueRead readValue(const CanOpenFile& file, uint16_t index, uint8_t sub, std::optional<int> node) {
  const auto o = file.find(index, sub);
  if (!o) return {};
  const std::string& text = valueText(*o);
  if (trim(text).empty()) return {};
  bool needsNode = false;
  const auto v = coValue(text, node, &needsNode);
  if (needsNode) return {std::nullopt, Note{msg::kCoNeedsNode, {coObjectText(index, sub)}}};
  if (!v) return {std::nullopt, Note{msg::kCoBadValue, {coObjectText(index, sub), text}}};
  return {v, std::nullopt};
}

// The PDO's transmission type, or 255 when the file gives none.
int rtrOnlyOrSync(const CoPdo& pdo) {
  return pdo.transmissionType.value_or(255);
}

}  // namespace

// Relies on objects being sorted by keyOf, as run() leaves them. The first non-header at the exact
// key is returned; otherwise a header is taken, either at that key or at sub 0. Example: [2000]
// with CompactSubObj=3 gives find(0x2000,0) as "Number of entries" with default "3".
// find(0x2000,2) takes its name from [2000Name] entry 2, or "<name> 2", and its value from
// [2000Value] or the header's default. find(0x2000,4) is nullopt.
std::optional<CoObject> CanOpenFile::find(uint16_t index, uint8_t sub) const {
  const auto at = [&](uint8_t s) {
    return std::lower_bound(objects.begin(), objects.end(), keyOf(index, s),
                            [](const CoObject& o, uint32_t k) { return keyOf(o.index, o.sub) < k; });
  };
  const CoObject* header = nullptr;
  for (auto it = at(sub); it != objects.end() && it->index == index && it->sub == sub; ++it) {
    if (!isObjectHeader(*it)) return *it;
    header = &*it;
  }
  if (!header && sub != 0) {
    const auto h = at(0);
    if (h != objects.end() && h->index == index && h->sub == 0 && isObjectHeader(*h)) header = &*h;
  }
  // A CompactSubObj array: sub-index 0 holds the count, 1..N take the header's type and default.
  if (!header || header->compactSubObj == 0 || sub > header->compactSubObj) return std::nullopt;
  CoObject o = *header;
  o.sub = sub;
  o.objectType = 7;
  o.subNumber = 0;
  o.compactSubObj = 0;
  // The header's own DCF value must not become each entry's value; only a [XXXXValue] entry sets
  // one below.
  o.parameterValue.reset();
  if (sub == 0) {
    o.name = "Number of entries";
    o.dataType = 5;
    o.defaultValue = std::to_string(header->compactSubObj);
    return o;
  }
  const std::string* name = compactText(compactNames, index, sub);
  o.name = name ? *name : header->name + " " + std::to_string(sub);
  if (const std::string* value = compactText(compactValues, index, sub)) o.parameterValue = *value;
  return o;
}

// When a text has sections of both kinds, CANopen wins. A CRLF pair steps over its LF as an empty
// line, which changes nothing here.
DescriptionKind descriptionKind(std::string_view text) {
  // The EtherNet/IP sections that a CANopen file never has, and the CANopen sections in return.
  bool canOpen = false;
  bool enip = false;
  LineEndFinder ends(text);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = ends.next(pos);
    const std::string_view s = trim(text.substr(pos, end - pos));
    if (s.starts_with('[')) {
      // Without a closing bracket the name is empty and matches nothing.
      const std::string_view name = trim(s.substr(1, s.find(']') == std::string_view::npos ? 0 : s.find(']') - 1));
      if (equalsNoCase(name, "DeviceInfo") || equalsNoCase(name, "FileInfo") || equalsNoCase(name, "DummyUsage") ||
          equalsNoCase(name, "MandatoryObjects") || equalsNoCase(name, "1000"))
        canOpen = true;
      if (equalsNoCase(name, "File") || equalsNoCase(name, "Device") || equalsNoCase(name, "Connection Manager") ||
          equalsNoCase(name, "Params") || equalsNoCase(name, "Assembly"))
        enip = true;
    }
    pos = end + 1;
  }
  if (canOpen) return DescriptionKind::CanOpen;
  return enip ? DescriptionKind::EtherNetIp : DescriptionKind::Unknown;
}

CanOpenFile readCanOpen(std::string_view decodedText) {
  return Reader(decodedText).run();
}

CanOpenFile readCanOpenBytes(std::string_view bytes, const std::filesystem::path& name) {
  const std::string text = decodeTextFile(bytes);
  // The EtherNet/IP check runs before parsing, so such a file is refused by name rather than
  // parsed into warnings.
  const DescriptionKind kind = descriptionKind(text);
  if (kind == DescriptionKind::EtherNetIp) throw CanOpenRefusal(name, msg::kCoIsEnipEds);
  CanOpenFile file = readCanOpen(text);
  // A text with no object or sub-object section at all is refused.
  if (file.objects.empty()) throw CanOpenRefusal(name, msg::kCoNotCanOpen);
  return file;
}

CanOpenFile readCanOpenFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) throw FileError(file, "is a folder, not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FileError(file, "cannot open for reading");
  // At most one byte past the limit is read, so that no device or endless file is read without end.
  std::string bytes;
  char block[65536];
  // Reads 64 KiB blocks while the text is within the limit; when the final read hits end of file,
  // gcount still carries its partial block. The loop stops once the size passes the limit, and the
  // check below throws.
  while (bytes.size() <= kCanOpenMaxFileBytes && (in.read(block, sizeof block) || in.gcount() > 0))
    bytes.append(block, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw FileError(file, "read failed");
  if (bytes.size() > kCanOpenMaxFileBytes)
    throw FileError(file, "larger than " + std::to_string(kCanOpenMaxFileBytes >> 20) +
                              " MB: not read as a CANopen device description");
  return readCanOpenBytes(bytes, file);
}

// Matching is case-insensitive and uses the first $NODEID only. With node 5, "$NODEID+0x180" and
// "0x180+$NODEID" both give 0x185. "2*$NODEID" and a bad added number give nullopt with needsNode
// left false; needsNode is set only when the form is right but no node is given.
std::optional<int64_t> coValue(std::string_view text, std::optional<int> node, bool* needsNode) {
  if (needsNode) *needsNode = false;
  text = trim(text);
  const size_t at = findNoCase(text, kNodeId);
  if (at == std::string_view::npos) return plainInteger(text);
  // "$NODEID", "$NODEID+X" or "X+$NODEID", blanks allowed around the plus.
  std::string_view before = trim(text.substr(0, at));
  std::string_view after = trim(text.substr(at + kNodeId.size()));
  // A bare $NODEID adds nothing.
  std::optional<int64_t> added = 0;
  if (!before.empty() && after.empty() && before.back() == '+') {
    added = plainInteger(before.substr(0, before.size() - 1));
  } else if (before.empty() && !after.empty() && after.front() == '+') {
    added = plainInteger(after.substr(1));
  } else if (!before.empty() || !after.empty()) {
    return std::nullopt;
  }
  if (!added) return std::nullopt;
  if (!node) {
    if (needsNode) *needsNode = true;
    return std::nullopt;
  }
  return *added + *node;
}

bool coSignedType(int t) {
  return t == 0x02 || t == 0x03 || t == 0x04 || t == 0x10 || (t >= 0x12 && t <= 0x15);
}

bool coFloatType(int t) {
  return t == 0x08 || t == 0x11;
}

std::vector<CoPdo> canOpenPdos(const CanOpenFile& file, std::optional<int> node) {
  std::vector<CoPdo> pdos;
  // TPDOs first, then RPDOs, numbers 1..512 each. Communication at 0x1800/0x1400 + n, mapping at
  // 0x1A00/0x1600 + n.
  for (const bool transmit : {true, false}) {
    const uint16_t commBase = transmit ? 0x1800 : 0x1400;
    const uint16_t mapBase = transmit ? 0x1A00 : 0x1600;
    for (uint16_t n = 0; n < 0x200; ++n) {
      const auto comm = static_cast<uint16_t>(commBase + n);
      // A PDO is set up when its communication parameter is in the file.
      const auto first = std::lower_bound(file.objects.begin(), file.objects.end(), keyOf(comm, 0),
                                          [](const CoObject& o, uint32_t k) { return keyOf(o.index, o.sub) < k; });
      if (first == file.objects.end() || first->index != comm) continue;
      CoPdo pdo;
      pdo.transmit = transmit;
      pdo.number = n + 1;
      pdo.name = std::string(transmit ? "TPDO" : "RPDO") + std::to_string(n + 1);
      pdo.commIndex = comm;
      std::optional<Note> reason;
      // Only the first reason is kept, so the order of the checks below decides which problem the
      // PDO reports.
      const auto note = [&](Note why) {
        if (!reason) reason = std::move(why);
      };

      const ValueRead cobId = readValue(file, comm, 1, node);
      if (cobId.problem) {
        note(*cobId.problem);
      } else if (!cobId.value) {
        note(Note{msg::kCoNoCobId, {}});
      } else if (*cobId.value < 0 || *cobId.value > 0xFFFFFFFF) {
        note(Note{msg::kCoCobIdRange, {valueText(*file.find(comm, 1))}});
      } else {
        const auto raw = static_cast<uint32_t>(*cobId.value);
        // Bit 29 marks an extended identifier, and bit 31 notes "not valid" while keeping the id.
        // Example: raw 0x985 is standard with bits above 0x7FF set, so it gets a range note and id
        // 0x185.
        pdo.extended = (raw & 0x20000000u) != 0;
        pdo.id = raw & (pdo.extended ? 0x1FFFFFFFu : 0x7FFu);
        pdo.idKnown = true;
        if (raw & 0x80000000u)
          note(Note{msg::kCoNotValid, {}});
        else if (!pdo.extended && (raw & 0x1FFFF800u) != 0)
          note(Note{msg::kCoCobIdRange, {hexText(raw, 4)}});
      }
      const ValueRead type = readValue(file, comm, 2, node);
      // A transmission type outside 0..255 and an event timer outside 1..65535 are left unset; a
      // timer of 0 means none.
      if (type.value && *type.value >= 0 && *type.value <= 255) pdo.transmissionType = static_cast<int>(*type.value);
      const ValueRead timer = readValue(file, comm, 5, node);
      if (timer.value && *timer.value > 0 && *timer.value <= 0xFFFF) pdo.eventTimerMs = *timer.value;
      const int tt = rtrOnlyOrSync(pdo);
      if (transmit && (tt == 252 || tt == 253)) note(Note{msg::kCoRtrOnly, {std::to_string(tt)}});
      // With no transmission type, tt is 255 and no SYNC is needed.
      pdo.needsSync = tt <= 240;

      // The mapping: sub-index 0 counts the entries 1..N, each index << 16 | sub << 8 | bits.
      const auto map = static_cast<uint16_t>(mapBase + n);
      const ValueRead count = readValue(file, map, 0, node);
      int entries = 0;
      // A missing, unreadable or out-of-range count, including one that needs a node, falls back
      // to counting contiguous sub-objects 1, 2, … up to 254.
      if (count.value && *count.value >= 0 && *count.value <= 0xFF) {
        entries = static_cast<int>(*count.value);
      } else {
        // Without a count, the sub-objects that are there.
        while (entries < 0xFE && file.find(map, static_cast<uint8_t>(entries + 1))) ++entries;
      }
      int held = 0;
      for (int k = 1; k <= entries; ++k) {
        const auto sub = static_cast<uint8_t>(k);
        const ValueRead entry = readValue(file, map, sub, node);
        // A blank entry is skipped without its own note, but it leaves held below entries, which
        // the count check reports.
        if (!entry.value) {
          if (entry.problem) note(*entry.problem);
          continue;
        }
        ++held;
        // Example: 0x60410010 maps object 0x6041 sub 0 with 16 bits.
        const auto v = static_cast<uint32_t>(*entry.value);
        CoMapped m;
        m.index = static_cast<uint16_t>(v >> 16);
        m.sub = static_cast<uint8_t>((v >> 8) & 0xFF);
        m.bits = static_cast<int>(v & 0xFF);
        // Entries are packed in mapping order; dummies and objects missing from the file still
        // take their bits.
        m.bitOffset = pdo.bits;
        m.dummy = m.index >= 0x0001 && m.index <= 0x0007;
        if (m.dummy) {
          m.dataType = m.index;
        } else if (const auto o = file.find(m.index, m.sub)) {
          m.name = o->name;
          m.dataType = o->dataType;
        } else {
          note(Note{msg::kCoMissingObject, {coObjectText(m.index, m.sub)}});
        }
        pdo.bits += m.bits;
        pdo.mapped.push_back(std::move(m));
      }
      if (held != entries) note(Note{msg::kCoCountMismatch, {std::to_string(entries), std::to_string(held)}});
      // Rounded up to whole bytes: 12 bits give 2.
      pdo.length = (pdo.bits + 7) / 8;
      if (pdo.bits > 64)
        note(Note{msg::kCoTooManyBits, {std::to_string(pdo.bits)}});
      else if (pdo.bits == 0)
        note(Note{msg::kCoNothingMapped, {}});
      pdo.reason = std::move(reason);
      // A PDO is usable exactly when no reason was noted.
      pdo.usable = !pdo.reason;
      pdos.push_back(std::move(pdo));
    }
  }
  return pdos;
}

std::optional<int64_t> heartbeatTimeMs(const CanOpenFile& file, std::optional<int> node) {
  const ValueRead v = readValue(file, 0x1017, 0, node);
  // Only 1..65535 is returned; 0, blank or unreadable values give nullopt.
  if (!v.value || *v.value <= 0 || *v.value > 0xFFFF) return std::nullopt;
  return v.value;
}

std::string coObjectText(uint16_t index, uint8_t sub) {
  return hexDigits(index, 4) + ":" + hexDigits(sub, 2);
}

std::string pdoFrameName(const CoPdo& pdo, const CanOpenFile& file) {
  return file.productName.empty() ? pdo.name : file.productName + " " + pdo.name;
}

NewFrame frameFromPdo(const CoPdo& pdo, const CanOpenFile& file, bool allBytes) {
  NewFrame f;
  f.id = pdo.id;
  f.extended = pdo.extended;
  f.length = pdo.length;
  f.name = pdoFrameName(pdo, file);
  if (!pdo.usable) f.unusable = pdo.reason;
  if (allBytes) {
    // With allBytes, bytes 1..length, capped at 8.
    for (int b = 1; b <= std::min(pdo.length, 8); ++b) f.mappedBytes.push_back(b);
  } else {
    // Slots 1..8 are used, slot 0 never. Example: an object at bit 4 with 12 bits covers bytes 1
    // (4/8+1) through 2 ((4+12-1)/8+1).
    std::vector<bool> covered(9, false);
    for (const CoMapped& m : pdo.mapped) {
      if (m.dummy || m.bits <= 0) continue;
      for (int b = m.bitOffset / 8 + 1; b <= std::min((m.bitOffset + m.bits - 1) / 8 + 1, 8); ++b)
        covered[static_cast<size_t>(b)] = true;
    }
    for (int b = 1; b <= 8; ++b)
      if (covered[static_cast<size_t>(b)]) f.mappedBytes.push_back(b);
  }
  if (pdo.transmit) {
    // The device's event timer is its longest silence; three of them make the time-out.
    f.timeoutMs = pdo.eventTimerMs ? (3 * *pdo.eventTimerMs + 9) / 10 * 10 : 0;
  } else {
    // The event timer of an RPDO is the device's deadline: sending at half of it keeps the device content.
    f.alsoOnChange = true;
    // Halved, then rounded down to 10 ms: 25 ms gives 10, and any timer below 20 ms gives 0.
    if (pdo.eventTimerMs) f.cycleMs = *pdo.eventTimerMs / 2 / 10 * 10;
  }
  return f;
}

NewFrame heartbeatFrame(const CanOpenFile& file, int node) {
  NewFrame f;
  // Node 5 gives identifier 0x705; the time-out is three heartbeat times, not rounded.
  f.id = static_cast<uint32_t>(0x700 + node);
  f.length = 1;
  f.mappedBytes = {1};
  f.name = (file.productName.empty() ? std::string() : file.productName + " ") + "Heartbeat";
  const auto time = heartbeatTimeMs(file, node);
  if (!time)
    f.unusable = Note{msg::kCoNoHeartbeat, {}};
  else
    f.timeoutMs = 3 * *time;
  return f;
}

DbcMessage pdoMessage(const CoPdo& pdo, const CanOpenFile& file) {
  DbcMessage m;
  m.name = pdoFrameName(pdo, file);
  m.id = pdo.id;
  // Extended identifiers carry bit 31 in rawId, as DBC files write them.
  m.rawId = pdo.id | (pdo.extended ? 0x80000000u : 0u);
  m.extended = pdo.extended;
  m.dlc = pdo.length;
  // Only a TPDO names a transmitter; an RPDO's signals list the product as receiver instead (see
  // below).
  m.transmitter = pdo.transmit ? (file.productName.empty() ? "device" : file.productName) : std::string();
  if (pdo.eventTimerMs) m.cycleTimeMs = pdo.eventTimerMs;
  m.usable = pdo.usable;
  m.reason = pdo.reason;
  for (const CoMapped& c : pdo.mapped) {
    if (c.dummy || c.bits <= 0) continue;
    DbcSignal s;
    s.name = c.name.empty() ? coObjectText(c.index, c.sub) : c.name;
    s.startBit = c.bitOffset;
    s.length = c.bits;
    s.isSigned = coSignedType(c.dataType);
    // Float only at 32 or 64 bits; a float type of any other width stays an integer signal.
    s.isFloat = coFloatType(c.dataType) && (c.bits == 32 || c.bits == 64);
    s.minimum = 0;
    s.maximum = 0;
    if (!pdo.transmit && !file.productName.empty()) s.receivers.push_back(file.productName);
    // Byte numbers are 1-based, with the end capped at 64.
    s.bytes = ByteRun(c.bitOffset / 8 + 1, std::min((c.bitOffset + c.bits - 1) / 8 + 1, 64));
    m.signalList.push_back(std::move(s));
  }
  return m;
}

DbcFile canOpenSignals(const CanOpenFile& file, std::optional<int> node) {
  DbcFile out;
  // The file's warnings come first, then one per PDO reason in PDO order.
  out.warnings = file.warnings;
  if (!file.productName.empty()) out.nodes.push_back(file.productName);
  for (const CoPdo& pdo : canOpenPdos(file, node)) {
    if (pdo.reason) out.warnings.push_back({msg::kCoPdoReason, {pdo.name, noteText(*pdo.reason)}});
    // A PDO whose COB-ID was not read gives a warning but no message.
    if (pdo.idKnown) out.messages.push_back(pdoMessage(pdo, file));
  }
  return out;
}

bool needsNodeId(const CanOpenFile& file) {
  if (file.nodeId) return false;
  // Reads the PDOs without a node and looks only at each PDO's kept (first) reason.
  const std::vector<CoPdo> pdos = canOpenPdos(file, std::nullopt);
  return std::any_of(pdos.begin(), pdos.end(),
                     [](const CoPdo& pdo) { return pdo.reason && pdo.reason->key == msg::kCoNeedsNode; });
}

bool looksLikeCanOpenName(const std::filesystem::path& file) {
  // The extension is upper-cased, so ".eds" and ".Dcf" match as well.
  const std::string ext = toUpperAscii(utf8String(file.extension()));
  return ext == ".EDS" || ext == ".DCF";
}

DbcFile readSignalFile(const std::filesystem::path& file, std::optional<int> node) {
  if (!looksLikeCanOpenName(file)) return readDbcFile(file);
  const CanOpenFile co = readCanOpenFile(file);
  // A node given by the caller wins over the file's own NodeID.
  return canOpenSignals(co, node ? node : co.nodeId);
}

}  // namespace konfex
